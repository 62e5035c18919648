// Values on the tools' command lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xvpalm::tools {

// A whole decimal integer within low..high; false for anything else ("", "12x", overflow).
bool to_integer(const std::string& text, long long low, long long high, long long& out);

// Walks a command line option by option, handing an option the argument after it as its value.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
    // The next option; false when the line is done.
    bool next(std::string& option) {
        if (at_ >= args_.size()) return false;
        option = args_[at_++];
        return true;
    }
    // The current option's value; false when the line ended before it.
    bool value(std::string& out) {
        if (at_ >= args_.size()) return false;
        out = args_[at_++];
        return true;
    }

private:
    const std::vector<std::string>& args_;
    std::size_t at_ = 0;
};

}  // namespace xvpalm::tools
