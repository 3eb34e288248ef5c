// A text enclosed in double quotes with quotes, backslashes and control
// characters escaped, the form error messages use to show a value exactly.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate::processor {

std::string quoteText(std::string_view text);

}  // namespace auralcrate::processor
