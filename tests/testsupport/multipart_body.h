// multipart/form-data bodies for upload tests, written the way browsers and
// curl write them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace auralcrate::testsupport {

struct FormPart {
    std::string field;
    std::optional<std::string> filename;  // unset: a plain form value
    std::string content;
};

struct MultipartBody {
    std::string contentType;  // "multipart/form-data; boundary=..."
    std::string body;
};

MultipartBody multipartBody(const std::vector<FormPart>& parts,
                            const std::string& boundary = "----auralcrate-test-7d3f9a");

}  // namespace auralcrate::testsupport
