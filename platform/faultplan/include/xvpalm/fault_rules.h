// The grammar both stand-in libraries read their fault plans in; what a function name or an
// action means is each library's own (its check below).
//
//   plan   := rule { ';' rule }        whitespace between tokens ignored; "" or "off" = no rules
//   rule   := function [ '@' code ] '=' action [ '*' count ]
//   action := INT | WORD [ ':' INT ]   e.g. -3, null, block:50
//   count  := INT, at least 1          the next count calls, then spent; without: always
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xvpalm::faults {

// One rule as written.
struct WrittenRule {
    std::string function;
    std::optional<int> code;
    std::string word;           // the action's word; empty for a bare number
    std::optional<int> number;  // the bare number, or the one after "word:"
    std::optional<int> count;
};

struct WrittenPlan {
    std::vector<WrittenRule> rules;
    std::string error;  // "rule N: what", empty when the plan parsed
    bool ok() const { return error.empty(); }
};

enum class TrailingSemicolon { refused, allowed };

// Says what is wrong with a rule for the library at hand, empty when nothing is.
using RuleCheck = std::function<std::string(const WrittenRule&)>;

// Parses `text`; the first rule that is malformed or that `check` refuses makes the plan
// malformed, with no rules.
WrittenPlan parse_fault_rules(std::string_view text, TrailingSemicolon trailing,
                              const RuleCheck& check);

}  // namespace xvpalm::faults
