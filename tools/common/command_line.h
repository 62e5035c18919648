// Values on the tools' command lines.
#pragma once

#include <string>

namespace xvpalm::tools {

// A whole decimal integer within low..high; false for anything else ("", "12x", overflow).
bool to_integer(const std::string& text, long long low, long long high, long long& out);

}  // namespace xvpalm::tools
