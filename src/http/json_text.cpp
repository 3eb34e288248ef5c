/*
 * Appends pieces of JSON to a string the caller owns, adding no commas or braces between them.
 * Both writers scan for bytes to escape, copy the stretches between them whole and leave the
 * escapes to appendEscaped. Only a string value that is not valid UTF-8 takes another path,
 * through dumpJson.
 */
#include "http/json_text.h"

#include <nlohmann/json.hpp>

#include "http/response.h"
#include "http/text_util.h"

namespace auralcrate::http {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The cast keeps bytes from 0x80 up, negative where char is signed, from passing for control
// characters, so multi-byte UTF-8 is copied as it is.
bool needsEscape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

void appendEscaped(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '<':
            out += "\\u003c";
            return;
        case '>':
            out += "\\u003e";
            return;
        case '&':
            out += "\\u0026";
            return;
        default:
            break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0f]);
        return;
    }
    out.push_back(c);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view value) {
    // The replacement of broken sequences is the JSON library's own; such
    // texts are rare enough to take the slow road.
    if (!isValidUtf8(value)) {
        out += dumpJson(nlohmann::json(std::string(value)));
        return;
    }
    out.push_back('"');
    // Runs of bytes that need no escape are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!needsEscape(value[i])) continue;
        out.append(value.substr(run, i - run));
        appendEscaped(out, value[i]);
        // For "a<b" this skips the "<" already written, and the append after the loop adds "b".
        run = i + 1;
    }
    out.append(value.substr(run));
    out.push_back('"');
}

void appendJsonText(std::string& out, std::string_view json) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Quotes and backslashes are this text's own syntax here; escaping them again would break
        // it.
        if (c != '<' && c != '>' && c != '&') continue;
        out.append(json.substr(run, i - run));
        appendEscaped(out, c);
        run = i + 1;
    }
    out.append(json.substr(run));
}

void appendJsonKey(std::string& out, std::string_view key) {
    appendJsonString(out, key);
    out.push_back(':');
}

}  // namespace auralcrate::http
