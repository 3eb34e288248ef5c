// A text enclosed in double quotes with quotes, backslashes and control
// characters escaped, the form error messages use to show a value exactly:
// \n, \t and the like for the usual controls, \xNN for other control bytes and
// bytes that are not UTF-8, \uNNNN for other characters that do not print.
#pragma once

#include <string>
#include <string_view>

namespace auralcrate::support {

std::string quoteText(std::string_view text);

}  // namespace auralcrate::support
