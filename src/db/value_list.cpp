#include "db/value_list.h"

#include <cstdio>

namespace auralcrate::db {
namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendJsonValue(std::string& out, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendJsonString(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", *real);
        out += buf;
    } else {
        out += "null";
    }
}

}  // namespace

Value valueList(const Params& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonValue(out, values[i]);
    }
    out += ']';
    return out;
}

Value rowList(const std::vector<Params>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ',';
        out += std::get<std::string>(valueList(rows[i]));
    }
    out += ']';
    return out;
}

Value valueList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, texts[i]);
    }
    out += ']';
    return out;
}

}  // namespace auralcrate::db
