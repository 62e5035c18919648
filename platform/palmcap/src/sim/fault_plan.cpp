#include "fault_plan.h"

#include "xvpalm/fault_rules.h"

namespace xvpalm::sim {
namespace {

constexpr int kMaxBlockMs = 3'600'000;

// The rule as the driver understands it, or what is wrong with it.
std::string to_driver_rule(const faults::WrittenRule& w, FaultRule& r) {
    const auto f = driver_function_named(w.function);
    if (!f) return "unknown driver function '" + w.function + "'";
    r.function = *f;
    if (w.code && !takes_parameter_code(r.function))
        return "'@code' applies to the parameter functions only";
    r.code = w.code;
    r.remaining = w.count;
    FaultAction& a = r.action;
    if (w.word.empty()) {
        if (r.function == DriverFunction::Open) return "palmSensorOpen returns a handle: use 'null'";
        a.kind = FaultAction::Kind::Return;
        a.value = *w.number;
    } else if (w.word == "null" && !w.number) {
        if (r.function != DriverFunction::Open) return "'null' applies to palmSensorOpen only";
        a.kind = FaultAction::Kind::Null;
    } else if (w.word == "nonul" && !w.number) {
        if (r.function != DriverFunction::GetVersion && r.function != DriverFunction::GetParameterEx)
            return "'nonul' applies to palmSensorGetVersion and palmSensorGetParameterEx only";
        a.kind = FaultAction::Kind::NoNul;
    } else if (w.word == "block" && w.number) {
        if (*w.number < 0 || *w.number > kMaxBlockMs) return "block time must be 0 to 3600000 ms";
        a.kind = FaultAction::Kind::Block;
        a.value = *w.number;
    } else {
        return "expected a result, 'null', 'block:MS' or 'nonul'";
    }
    return {};
}

}  // namespace

ParsedPlan parse_fault_plan(std::string_view text) {
    ParsedPlan out;
    const faults::WrittenPlan written = faults::parse_fault_rules(
        text, faults::TrailingSemicolon::refused, [&out](const faults::WrittenRule& w) {
            FaultRule r;
            std::string refused = to_driver_rule(w, r);
            if (refused.empty()) out.rules.push_back(r);
            return refused;
        });
    out.error = written.error;
    if (!out.ok()) out.rules.clear();
    return out;
}

void FaultPlan::replace(std::vector<FaultRule> rules) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = std::move(rules);
}

void FaultPlan::clear() { replace({}); }

std::optional<FaultAction> FaultPlan::take(DriverFunction function, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FaultRule& r : rules_) {
        if (r.function != function) continue;
        if (r.code && *r.code != code) continue;
        if (r.remaining) {
            if (*r.remaining == 0) continue;
            --*r.remaining;
        }
        return r.action;
    }
    return std::nullopt;
}

}  // namespace xvpalm::sim
