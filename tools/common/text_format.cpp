#include "text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace xvpalm::tools {

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(std::size_t(i), ",");
    return digits;
}

std::string percent(double rate) {
    if (rate == 0.0) return "0 %";
    const double p = rate * 100.0;
    const int decimals = std::max(0, 2 - int(std::floor(std::log10(std::fabs(p)))));
    return format("%.*f %%", std::min(decimals, 8), p);
}

std::string clock_time(double seconds) {
    const long s = long(std::lround(seconds));
    return seconds < 60 ? format("%.1f s", seconds) : format("%ld min %02ld s", s / 60, s % 60);
}

}  // namespace xvpalm::tools
