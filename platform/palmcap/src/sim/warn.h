// The simulator's warnings: one line on standard error each, prefixed with the library's name.
#pragma once

#include <string>

namespace xvpalm::sim {

void warn(const std::string& message);

}  // namespace xvpalm::sim
