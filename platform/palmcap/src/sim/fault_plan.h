// Fault plans: which driver calls misbehave, how, and how often. The grammar is the shared one
// of xvpalm/fault_rules.h (no trailing ';'); the driver's actions:
//
//   action := INT | 'null' | 'block:' MS | 'nonul'
//
// The first matching rule that is not spent applies to a call; a rule with a count is spent
// after that many calls.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver_function.h"

namespace xvpalm::sim {

struct FaultAction {
    enum class Kind { Return, Null, Block, NoNul };
    Kind kind = Kind::Return;
    int value = 0;  // Return: the result; Block: milliseconds
};

struct FaultRule {
    DriverFunction function = DriverFunction::Init;
    std::optional<int> code;       // only calls with this parameter code
    FaultAction action;
    std::optional<int> remaining;  // calls left; none = always
};

struct ParsedPlan {
    std::vector<FaultRule> rules;
    std::string error;  // empty when the plan parsed
    bool ok() const { return error.empty(); }
};

ParsedPlan parse_fault_plan(std::string_view text);

// The active plan; safe to use from any thread.
class FaultPlan {
public:
    void replace(std::vector<FaultRule> rules);
    void clear();
    // The action for this call, if a rule applies; spends one of the rule's calls.
    std::optional<FaultAction> take(DriverFunction function, int code = 0);

private:
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

}  // namespace xvpalm::sim
