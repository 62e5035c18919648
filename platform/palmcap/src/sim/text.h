// Small text helpers shared by the settings parsers.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace xvpalm::sim {

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Text from outside (a control file's line) fit for a one-line warning: in double quotes, at
// most `limit` bytes of it, every byte that is not printable ASCII (and the quote and backslash)
// written as \xNN, and the whole length named when it is cut. A file's first line may be up to
// 4 KiB of anything, terminal escapes included.
inline std::string quoted_excerpt(std::string_view text, std::size_t limit = 80) {
    std::string out = "\"";
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    out += '"';
    if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace xvpalm::sim
