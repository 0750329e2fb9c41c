// Percent-decoding of URL path text.
#pragma once

#include <string>
#include <string_view>

namespace kelm::text {

// Each "%" followed by two hexadecimal digits becomes that byte; any other
// "%" stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace kelm::text
