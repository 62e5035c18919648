#include "command_line.h"

#include <cerrno>
#include <cstdlib>

namespace xvpalm::tools {

bool to_integer(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace xvpalm::tools
