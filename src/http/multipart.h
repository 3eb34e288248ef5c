// Reading multipart/form-data bodies (uploads). The reader works over one
// contiguous body, however the server stored it, and hands out views into it:
// a 50 MB file part is never copied, so it can go straight to a file.
//
// One pass over the body, left to right, with bounded look-ahead: the time is
// linear in the body's size, and the number of parts and the size of each
// part's header block are capped so a hostile body cannot make the reader
// collect without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace auralcrate::http {

// More parts than this make the body malformed.
inline constexpr std::size_t kMaxMultipartParts = 1000;
// A part's header block (all its header lines) may hold at most this many bytes.
inline constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;
// RFC 2046 allows boundaries of 1 to 70 characters.
inline constexpr std::size_t kMaxBoundaryLength = 70;

struct MultipartPart {
    // The part's header fields as sent (name, value without surrounding blanks).
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // The "name" of a "form-data" Content-Disposition; "" for parts without one,
    // which forms ignore.
    std::string name;
    // The "filename" parameter when the disposition has one (it may be empty);
    // unset for plain form values.
    std::optional<std::string> filename;
    // The part's content: a view into the body handed to the parser.
    std::string_view data;

    // The first value of a header ("" when absent); names compare without case.
    std::string_view header(std::string_view headerName) const;
};

// The boundary of a "multipart/form-data" Content-Type ("boundary" parameter,
// plain or quoted); an Invalid error when the type is another one, or the
// boundary is missing, empty, longer than 70 characters or ends in a blank.
Result<std::string> multipartBoundary(std::string_view contentType);

// Splits the body into its parts. An optional preamble before the first
// delimiter and anything after the closing one are ignored. Errors (kind
// Invalid): no first delimiter, a part without the blank line after its
// headers, a header line without ":", a header block over the cap, more than
// kMaxMultipartParts parts, or a body that ends before the closing delimiter.
// The views in the result point into body.
Result<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary);

// multipartBoundary and parseMultipart together.
Result<std::vector<MultipartPart>> parseMultipartForm(std::string_view contentType, std::string_view body);

// The file parts (those with a filename parameter) of the given form name, in
// body order.
std::vector<const MultipartPart*> formFiles(const std::vector<MultipartPart>& parts, std::string_view name);

}  // namespace auralcrate::http
