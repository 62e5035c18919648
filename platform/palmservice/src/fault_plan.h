// The fault plan: chosen service calls return a chosen value or block for a while, so every
// message of the program can be shown and tested.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xvirpalm {

struct FaultRule {
    std::string function;
    bool block = false;  // sleep `value` ms, then run normally; else return `value`
    int value = 0;
    int remaining = -1;  // calls left; -1 = always
};

// Parses the grammar of xvirpalm_engine.h (the shared one of xvpalm/fault_rules.h, with no
// '@code' and a trailing ';' allowed); nullopt when malformed.
std::optional<std::vector<FaultRule>> parse_fault_plan(const std::string& plan);

class FaultPlan {
public:
    bool set(const std::string& plan);  // false (old plan kept) when malformed
    void clear();
    // For one call of `function`: sleeps for a block rule and returns nullopt; returns the
    // value for a return rule; nullopt when no unspent rule matches.
    std::optional<int> apply(const std::string& function);

private:
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

}  // namespace xvirpalm
