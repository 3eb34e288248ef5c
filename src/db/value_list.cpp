/*
 * Writes lists and rows as JSON text, appended piece by piece to one string, for a statement to
 * unpack from a single parameter. A value that cannot be written ends the whole list with an
 * error, so no partial array is returned; a list of texts has no such case and returns a plain
 * Value.
 */
#include "db/value_list.h"

#include <cmath>
#include <cstdio>

namespace auralcrate::db {
namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        // Unsigned, because the bytes of non-ASCII UTF-8 could be negative as char and would pass
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte == 0) {
            out += "\xC0\x80";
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

Status appendJsonValue(std::string& out, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendJsonString(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) return invalid("a list cannot hold a number that is not finite");
        char buf[32];
        // Seventeen significant digits identify a double exactly: 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *real);
        out += buf;
    } else {
        // Whatever is neither text, integer nor real ends up here.
        out += "null";
    }
    return {};
}

Result<std::string> jsonArray(const Params& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        if (auto appended = appendJsonValue(out, values[i]); !appended) return appended.error();
    }
    out += ']';
    return out;
}

}  // namespace

Result<Value> valueList(const Params& values) {
    auto array = jsonArray(values);
    if (!array) return array.error();
    return Value(std::move(*array));
}

Result<Value> rowList(const std::vector<Params>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ',';
        auto row = jsonArray(rows[i]);
        if (!row) return row.error();
        out += *row;
    }
    out += ']';
    return Value(std::move(out));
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
