// Any text as a fault plan. xvirpalm_set_faults must take exactly what the parser takes, keep
// the old plan when it refuses one, and replace it when it takes one.
#include <string>

#include "fault_plan.h"
#include "fuzz_support.h"

using namespace xvpalm_fuzz;

namespace {

// A plan the text must either replace or leave in force; 7 is no answer DBCount gives unfaulted.
constexpr const char* kOldPlan = "XvPalmServiceDBCount = 7";
constexpr int kOldAnswer = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The C++ parser sees every byte, NULs included; the C call sees the text up to the first.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)xvirpalm::parse_fault_plan(bytes);
    const std::string text(bytes.c_str());
    const auto rules = xvirpalm::parse_fault_plan(text);

    FUZZ_CHECK(xvirpalm_set_faults(kOldPlan) == XVIRPALM_OK, 0);
    const int rc = xvirpalm_set_faults(text.c_str());
    FUZZ_CHECK(rc == (rules ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT), rc);
    if (!rules) {
        FUZZ_CHECK(XvPalmServiceDBCount(nullptr) == kOldAnswer, 0);
    } else {
        bool names_dbcount = false;
        for (const auto& rule : *rules) {
            FUZZ_CHECK(!rule.function.empty(), 0);
            FUZZ_CHECK(rule.remaining == -1 || rule.remaining >= 1, rule.remaining);
            FUZZ_CHECK(!rule.block || (rule.value >= 0 && rule.value <= 3600000), rule.value);
            names_dbcount = names_dbcount || rule.function == "XvPalmServiceDBCount";
        }
        // Without a rule of its own (which might block for an hour) DBCount runs unfaulted:
        // the engine was never started.
        if (!names_dbcount)
            FUZZ_CHECK(XvPalmServiceDBCount(nullptr) == XVIRPALM_ERR_NOT_STARTED, 0);
    }
    xvirpalm_clear_faults();
    return 0;
}
