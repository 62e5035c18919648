// Numbers as the tools' text reports write them.
#pragma once

#include <cstdint>
#include <string>

namespace xvpalm::tools {

// printf into a string (up to 511 characters).
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// 2235520 -> "2,235,520"
std::string grouped(std::uint64_t n);
// A rate as a percentage with three significant digits ("0.0447 %", "99.9 %", "0 %").
std::string percent(double rate);
// "12.3 s", or "4 min 05 s" from a minute up.
std::string clock_time(double seconds);

}  // namespace xvpalm::tools
