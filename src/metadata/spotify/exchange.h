// One bounded exchange with a Spotify service, shared by the client's calls.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "net/http_client.h"
#include "support/result.h"

namespace auralcrate::metadata::spotify {

struct Answer {
    net::ResponseHead head;
    std::string body;  // at most kMaxAnswerBytes + 1 bytes
    bool overflowed = false;
};

// Sends the request and reads the answer; a transport failure is the error.
Result<Answer> exchange(const net::HttpClient& http, const net::HttpRequest& request);

// The answer's body as one JSON object; an oversized body is an error too.
Result<nlohmann::json> parseAnswer(const Answer& answer);

// The standard Base64 encoding (with padding).
std::string base64(std::string_view bytes);

}  // namespace auralcrate::metadata::spotify
