/*
 * Turns a plan text into rules and matches them against service calls by function name. Parsing
 * finishes before the lock is taken, so a malformed plan leaves the active rules alone. One mutex
 * guards the rule list, whose countdowns are shared by all calling threads.
 */
#include "fault_plan.h"

#include <chrono>
#include <thread>

#include "xvpalm/fault_rules.h"

namespace xvirpalm {

std::optional<std::vector<FaultRule>> parse_fault_plan(const std::string& plan) {
    std::vector<FaultRule> rules;
    const xvpalm::faults::WrittenPlan written = xvpalm::faults::parse_fault_rules(
        plan, xvpalm::faults::TrailingSemicolon::allowed,
        [&rules](const xvpalm::faults::WrittenRule& w) -> std::string {
            // Any function name: one the service lacks is simply never called.
            if (w.code) return "the service's functions take no '@code'";
            FaultRule r;
            r.function = w.function;
            // Without a count the rule gets -1, which apply() never decrements, so it does not run
            // out.
            r.remaining = w.count.value_or(-1);
            if (w.word == "block" && w.number) {
                if (*w.number < 0 || *w.number > 3600000) return "block time must be 0 to 3600000 ms";
                r.block = true;
            } else if (!w.word.empty()) {
                return "expected a result or 'block:MS'";
            }
            r.value = *w.number;
            rules.push_back(r);
            return {};
        });
    if (!written.ok()) return std::nullopt;
    return rules;
}

bool FaultPlan::set(const std::string& plan) {
    auto rules = parse_fault_plan(plan);
    if (!rules) return false;
    std::lock_guard lock(mutex_);
    rules_ = std::move(*rules);
    return true;
}

void FaultPlan::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<int> FaultPlan::apply(const std::string& function) {
    int block_ms = -1;
    {
        std::lock_guard lock(mutex_);
        // The first unspent match in plan order wins: given counts 2 and then -1 for one function,
        // the first rule takes two calls, the second the rest.
        for (auto& rule : rules_) {
            if (rule.function != function || rule.remaining == 0) continue;
            if (rule.remaining > 0) --rule.remaining;
            if (!rule.block) return rule.value;
            // Copied out because set() or clear() may replace the rules once the lock is released.
            block_ms = rule.value;
            break;
        }
    }
    // Sleep without the lock: other calls keep their own faults meanwhile.
    if (block_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(block_ms));
    return std::nullopt;
}

}  // namespace xvirpalm
