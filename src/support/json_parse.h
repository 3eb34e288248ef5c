// The one way JSON from outside the process is read: request bodies, stored
// payloads, the answers of outside services and the reports of outside tools.
//
// Copying, comparing and writing a JSON value recurse once per level of
// nesting, so a value nested deeply enough (a few hundred kilobytes of "[")
// would overflow a thread's stack long after it was read. Nesting is therefore
// refused as the text is read, by a plain loop over its brackets, before the
// parser (which keeps its own levels on the heap) builds anything: no value
// that passes here is deeper than kMaxDepth.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace auralcrate::jsonread {

// Arrays and objects nested in one another at most; far beyond anything the
// web client, the tools or the outside services send.
inline constexpr int kMaxDepth = 64;

// The parsed value, or a discarded value (is_discarded()) when the text is not
// JSON or nests arrays and objects deeper than kMaxDepth. Never throws.
nlohmann::json parseBounded(std::string_view text);

}  // namespace auralcrate::jsonread
