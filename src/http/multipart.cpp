/*
 * Splits a multipart/form-data body into its parts in one forward pass. The boundary comes from
 * the Content-Type value; firstDelimiter skips the preamble, and each round then reads one part's
 * headers, searches for the next delimiter and continues where that one ended. delimiterEnd
 * decides both whether a match is a real delimiter and whether it closes the body; what follows
 * the closing one is not looked at. Malformed structure is returned as an error, while an
 * unreadable Content-Disposition only leaves its part without a name.
 */
#include "http/multipart.h"

#include <map>

#include "http/text_util.h"

namespace auralcrate::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kMalformed = "malformed multipart body: ";

Error malformed(std::string_view what) {
    return invalid(std::string(kMalformed) + std::string(what));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A value "type/subtype; name=value; name="quoted value"" split into its
// lower-cased type and its parameters (names lower-cased, the first of a
// repeated name kept). nullopt when the text does not have that shape.
struct HeaderValue {
    std::string type;
    std::map<std::string, std::string> params;
};

// Refuses blanks, control characters and separators. Bytes from 0x80 up pass, which the cast
// ensures where char is signed.
bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Cuts the token off the front of text. An empty result means no token stood there, which the
// callers treat as an error.
std::string_view takeToken(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isTokenChar(text[n])) ++n;
    const std::string_view token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

// A quoted string after its opening quote; a backslash escapes the next byte.
std::optional<std::string> takeQuoted(std::string_view& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        }
        // A backslash as the very last byte has nothing to escape and is kept, but the text then
        // ends without a closing quote and gives nullopt.
        if (c == '\\' && i + 1 < text.size()) c = text[++i];
        out.push_back(c);
    }
    return std::nullopt;
}

std::optional<HeaderValue> parseHeaderValue(std::string_view text) {
    HeaderValue value;
    text = trimOws(text);
    const auto semicolon = text.find(';');
    // Without a semicolon the position is npos, and substr takes the whole text as the type.
    value.type = asciiLower(trimOws(text.substr(0, semicolon)));
    if (value.type.empty()) return std::nullopt;
    if (semicolon == std::string_view::npos) return value;
    // The semicolon itself stays, so the first parameter meets the same check in the loop as later
    // ones.
    text.remove_prefix(semicolon);
    while (true) {
        text = trimOws(text);
        if (text.empty()) return value;
        if (text.front() != ';') return std::nullopt;
        text.remove_prefix(1);
        text = trimOws(text);
        if (text.empty()) return value;  // a trailing ";" is tolerated
        const std::string name = asciiLower(takeToken(text));
        text = trimOws(text);
        if (name.empty() || text.empty() || text.front() != '=') return std::nullopt;
        text.remove_prefix(1);
        text = trimOws(text);
        std::string parameter;
        if (!text.empty() && text.front() == '"') {
            text.remove_prefix(1);
            auto quoted = takeQuoted(text);
            if (!quoted) return std::nullopt;
            parameter = std::move(*quoted);
        } else {
            parameter = std::string(takeToken(text));
            if (parameter.empty()) return std::nullopt;
        }
        value.params.emplace(name, std::move(parameter));
    }
}

// After a delimiter: "--" closes the body, otherwise blanks and a line break
// end the delimiter line. Returns the rest after the line (or after "--"),
// and whether it was the closing one; nullopt when neither follows, so the
// delimiter text was part of the content.
struct DelimiterEnd {
    std::size_t next = 0;
    bool closing = false;
};

std::optional<DelimiterEnd> delimiterEnd(std::string_view body, std::size_t at) {
    // At the end of the body substr is empty, so neither this test nor the line break test
    // matches.
    if (body.substr(at, 2) == "--") return DelimiterEnd{at + 2, true};
    std::size_t i = at;
    while (i < body.size() && isBlank(body[i])) ++i;
    if (body.substr(i, 2) == kCrlf) return DelimiterEnd{i + 2, false};
    return std::nullopt;
}

// The end of the first delimiter: at the very start of the body or after a
// line break of the preamble.
Result<DelimiterEnd> firstDelimiter(std::string_view body, std::string_view dashBoundary) {
    std::size_t from = 0;
    while (true) {
        const std::size_t found = body.find(dashBoundary, from);
        if (found == std::string_view::npos) return malformed("no opening boundary");
        const bool lineStart = found == 0 || (found >= 2 && body.substr(found - 2, 2) == kCrlf);
        if (lineStart) {
            if (auto end = delimiterEnd(body, found + dashBoundary.size())) return *end;
        }
        // Moves on by one byte, not past the match, so an overlapping occurrence is not missed.
        from = found + 1;
    }
}

Status readHeaders(std::string_view block, MultipartPart& part) {
    while (!block.empty()) {
        const auto lineEnd = block.find(kCrlf);
        const std::string_view line = block.substr(0, lineEnd);
        // The block comes without the line break of its last header, so a missing break means the
        // last line, not an error.
        block.remove_prefix(lineEnd == std::string_view::npos ? block.size() : lineEnd + 2);
        const auto colon = line.find(':');
        // A line that starts with a blank would continue the header before it; such folding is
        // refused. An empty line fails on the missing colon before front() is reached.
        if (colon == std::string_view::npos || colon == 0 || isBlank(line.front()))
            return malformed("bad part header line");
        const std::string_view name = line.substr(0, colon);
        for (char c : name) {
            if (!isTokenChar(c)) return malformed("bad part header name");
        }
        part.headers.emplace_back(name, trimOws(line.substr(colon + 1)));
    }
    return {};
}

void readDisposition(MultipartPart& part) {
    auto disposition = parseHeaderValue(part.header("Content-Disposition"));
    if (!disposition || disposition->type != "form-data") return;
    if (auto name = disposition->params.find("name"); name != disposition->params.end())
        part.name = name->second;
    // A filename that is present but empty still sets the field, so formFiles counts that part as
    // a file.
    if (auto file = disposition->params.find("filename"); file != disposition->params.end())
        part.filename = file->second;
}

}  // namespace

// The first header of that name wins; an absent header and an empty one look the same to the
// caller.
std::string_view MultipartPart::header(std::string_view headerName) const {
    for (const auto& [name, value] : headers) {
        if (iequals(name, headerName)) return value;
    }
    return {};
}

Result<std::string> multipartBoundary(std::string_view contentType) {
    auto value = parseHeaderValue(contentType);
    if (!value || value->type != "multipart/form-data")
        return invalid("request Content-Type isn't multipart/form-data");
    auto boundary = value->params.find("boundary");
    if (boundary == value->params.end() || boundary->second.empty()) return invalid("no multipart boundary");
    const std::string& text = boundary->second;
    if (text.size() > kMaxBoundaryLength || isBlank(text.back())) return invalid("bad multipart boundary");
    // A quoted parameter can carry line breaks, so they have to be ruled out here.
    for (char c : text) {
        if (c == '\r' || c == '\n') return invalid("bad multipart boundary");
    }
    return text;
}

Result<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return invalid("no multipart boundary");
    const std::string dashBoundary = "--" + std::string(boundary);
    // The line break before a boundary belongs to the delimiter, so it does not end up in the
    // part's data.
    const std::string delimiter = "\r\n" + dashBoundary;

    auto first = firstDelimiter(body, dashBoundary);
    if (!first) return first.error();
    std::vector<MultipartPart> parts;
    DelimiterEnd at = *first;
    // at.next never lies past the end of the body, since delimiterEnd has matched the bytes before
    // it; the size subtraction below therefore cannot wrap.
    while (!at.closing) {
        // Checked before another part is read, so a body with exactly the limit still passes if
        // its closing delimiter comes next.
        if (parts.size() == kMaxMultipartParts) return malformed("too many parts");
        MultipartPart part;
        // The header block ends at the first empty line; a part without
        // headers starts with that empty line at once.
        std::size_t contentStart = 0;
        if (body.substr(at.next, 2) == kCrlf) {
            contentStart = at.next + 2;
        } else {
            // The search is bounded so that a huge header block is not scanned to its end. The 4
            // extra bytes hold the empty line after a block of exactly kMaxPartHeaderBytes.
            const std::size_t window = std::min(body.size() - at.next, kMaxPartHeaderBytes + 4);
            const auto blank = body.substr(at.next, window).find("\r\n\r\n");
            if (blank == std::string_view::npos) {
                // A window above the limit means enough bytes were there without an empty line; a
                // smaller one means the body ran out.
                return malformed(window > kMaxPartHeaderBytes ? "part headers too large"
                                                              : "part headers not ended");
            }
            if (auto read = readHeaders(body.substr(at.next, blank), part); !read) return read.error();
            contentStart = at.next + blank + 4;
        }
        // The content runs to the next delimiter that really is one.
        std::size_t from = contentStart;
        std::optional<DelimiterEnd> end;
        std::size_t contentEnd = 0;
        while (!end) {
            const std::size_t found = body.find(delimiter, from);
            if (found == std::string_view::npos) return malformed("body ends inside a part");
            // With boundary "ab", content holding a line "--abc" matches the search, but "c" ends
            // no delimiter, so end stays empty and the search goes on. "--ab--" would close the
            // body.
            end = delimiterEnd(body, found + delimiter.size());
            contentEnd = found;
            from = found + 1;
        }
        part.data = body.substr(contentStart, contentEnd - contentStart);
        readDisposition(part);
        parts.push_back(std::move(part));
        at = *end;
    }
    return parts;
}

Result<std::vector<MultipartPart>> parseMultipartForm(std::string_view contentType, std::string_view body) {
    auto boundary = multipartBoundary(contentType);
    if (!boundary) return boundary.error();
    return parseMultipart(body, *boundary);
}

// The pointers refer to elements of parts, so they hold only while that vector lives and is not
// changed. A part without a name is not returned even for an empty name.
std::vector<const MultipartPart*> formFiles(const std::vector<MultipartPart>& parts, std::string_view name) {
    std::vector<const MultipartPart*> files;
    for (const MultipartPart& part : parts) {
        if (!part.name.empty() && part.name == name && part.filename) files.push_back(&part);
    }
    return files;
}

}  // namespace auralcrate::http
