/*
 * Sends one request with a cap on the body and turns the answer into JSON; base64 encodes raw
 * bytes as text.
 */
#include "metadata/spotify/exchange.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include "metadata/spotify/client.h"
#include "support/json_fields.h"

namespace auralcrate::metadata::spotify {

Result<Answer> exchange(const net::HttpClient& http, const net::HttpRequest& request) {
    net::CappedBodySink sink(kMaxAnswerBytes);
    net::HttpOutcome outcome = http.send(request, sink);
    if (!outcome.ok()) return outcome.failure->error;
    // An oversized body stops the transfer without a failure, so the flag travels with the answer
    // and parseAnswer turns it into an error.
    return Answer{outcome.head, sink.body(), sink.overflowed()};
}

Result<nlohmann::json> parseAnswer(const Answer& answer) {
    if (answer.overflowed) return invalid(fmt::format("response larger than {} bytes", kMaxAnswerBytes));
    return jsonread::parseObject(answer.body);
}

std::string base64(std::string_view bytes) {
    // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a NUL: 4 bytes
    // need 9, cut back to 8 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

}  // namespace auralcrate::metadata::spotify
