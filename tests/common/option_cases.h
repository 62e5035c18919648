// A table of command lines for a tool's option parser: each accepted, or refused with an error
// that names the problem. Shared by the tools' tests, whose parsers return different kinds that
// all carry an `error` text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace xvpalm::testing {

struct OptionCase {
    std::vector<std::string> args;
    const char* error_part;  // "" = accepted
};

// Test names that show the command line.
inline void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

// The parser's verdict on the case: no error when accepted, else one that holds `error_part`.
template <typename Parse>
void expect_accepted_or_named(const OptionCase& c, Parse parse) {
    const auto parsed = parse(c.args);
    const std::string part = c.error_part;
    if (part.empty()) {
        EXPECT_EQ(parsed.error, "");
    } else {
        EXPECT_NE(parsed.error.find(part), std::string::npos) << "error was: " << parsed.error;
    }
}

}  // namespace xvpalm::testing
