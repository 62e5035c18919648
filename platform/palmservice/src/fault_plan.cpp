#include "fault_plan.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace xvirpalm {
namespace {

std::string without_spaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

bool parse_int(const std::string& text, long long low, long long high, int& out) {
    if (text.empty()) return false;
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    if (text.size() - i > 10) return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = int(v);
    return true;
}

bool is_name(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

}  // namespace

std::optional<std::vector<FaultRule>> parse_fault_plan(const std::string& plan) {
    const std::string text = without_spaces(plan);
    std::vector<FaultRule> rules;
    if (text.empty() || text == "off") return rules;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string rule = text.substr(start, end - start);
        start = end + 1;
        if (rule.empty()) {
            if (end == text.size()) break;  // a trailing ';'
            return std::nullopt;
        }
        const std::size_t eq = rule.find('=');
        if (eq == std::string::npos) return std::nullopt;
        FaultRule r;
        r.function = rule.substr(0, eq);
        if (!is_name(r.function)) return std::nullopt;
        std::string action = rule.substr(eq + 1);
        const std::size_t star = action.find('*');
        if (star != std::string::npos) {
            if (!parse_int(action.substr(star + 1), 1, INT_MAX, r.remaining)) return std::nullopt;
            action.resize(star);
        }
        if (action.rfind("block:", 0) == 0) {
            r.block = true;
            if (!parse_int(action.substr(6), 0, 3600000, r.value)) return std::nullopt;
        } else if (!parse_int(action, INT_MIN, INT_MAX, r.value)) {
            return std::nullopt;
        }
        rules.push_back(r);
        if (end == text.size()) break;
    }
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
        for (auto& rule : rules_) {
            if (rule.function != function || rule.remaining == 0) continue;
            if (rule.remaining > 0) --rule.remaining;
            if (!rule.block) return rule.value;
            block_ms = rule.value;
            break;
        }
    }
    // Sleep without the lock: other calls keep their own faults meanwhile.
    if (block_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(block_ms));
    return std::nullopt;
}

}  // namespace xvirpalm
