/*
 * Feeds the events of nlohmann's SAX parser through a set of counters into the library's own tree
 * builder. parseBounded owns the result and lends it to a BoundedBuilder for the length of the
 * parse. It returns the tree only when the parse ran to its end, so callers need to test for a
 * discarded value and nothing else.
 */
#include "support/json_parse.h"

namespace auralcrate::jsonread {
namespace {

using nlohmann::json;

// Builds the tree as nlohmann's own reader does, counting as it goes: the
// first event past a bound returns false, which stops the parse there.
class BoundedBuilder {
public:
    // The false turns off exceptions in the tree builder: a syntax error makes parse_error return
    // false, which ends the parse.
    BoundedBuilder(json& result, Bounds bounds) : dom_(result, false), bounds_(bounds) {}

    // In this and the other events the counters stand left of the &&, so a refused event never
    // reaches dom_.
    bool null() { return value() && dom_.null(); }
    bool boolean(bool b) { return value() && dom_.boolean(b); }
    bool number_integer(json::number_integer_t n) { return value() && dom_.number_integer(n); }
    bool number_unsigned(json::number_unsigned_t n) { return value() && dom_.number_unsigned(n); }
    bool number_float(json::number_float_t n, const json::string_t& s) {
        return value() && dom_.number_float(n, s);
    }
    bool string(json::string_t& s) { return value() && text(s.size()) && dom_.string(s); }
    bool binary(json::binary_t& b) { return value() && dom_.binary(b); }
    bool start_object(std::size_t n) { return value() && deeper() && dom_.start_object(n); }
    // A key costs text bytes but no value, as the member's value has its own event: {"a":1} counts
    // two values and one text byte.
    bool key(json::string_t& s) { return text(s.size()) && dom_.key(s); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return value() && deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const json::exception& e) {
        return dom_.parse_error(position, token, e);
    }

private:
    bool value() { return ++values_ <= bounds_.values; }
    bool text(std::size_t bytes) {
        textBytes_ += bytes;
        return textBytes_ <= bounds_.textBytes;
    }
    // The 64th open level passes and the 65th is refused. The end events give their level back, so
    // "[[],[]]" reaches only depth 2.
    bool deeper() { return ++depth_ <= kMaxDepth; }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    const Bounds bounds_;
    std::uint64_t values_ = 0;
    std::uint64_t textBytes_ = 0;
    int depth_ = 0;
};

}  // namespace

json parseBounded(std::string_view text, Bounds bounds) {
    json result;
    bool complete;
    {
        BoundedBuilder builder(result, bounds);
        // The last two arguments make text after the value an error and refuse comments.
        complete = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    }
    // A refused text leaves a partial tree behind; it goes here.
    if (!complete) return json(json::value_t::discarded);
    return result;
}

}  // namespace auralcrate::jsonread
