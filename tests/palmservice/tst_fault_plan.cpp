/*
 * Checks how a text plan of faults is parsed, then spent call by call. A successful set() loads
 * the rules, and apply() answers from the first rule for that name with uses left, or nullopt when
 * none supplies a result. Uses are spent inside the plan, so the order of apply() calls matters.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "fault_plan.h"

namespace xvirpalm {
namespace {

TEST(FaultPlanGrammar, acceptsAndRefuses) {
    struct Case { const char* plan; bool ok; std::size_t rules; };
    // Blank text and "off" are valid plans with zero rules; a trailing semicolon passes, but an
    // empty rule between two does not.
    const Case cases[] = {
        {"", true, 0}, {"off", true, 0}, {"  ", true, 0},
        {"XvPalmServiceVerify=575", true, 1},
        {" XvPalmServiceVerify = -301 * 2 ; XvPalmServiceInit=block:50 ", true, 2},
        {"XvPalmServiceDBAdd=0;", true, 1},
        {"XvPalmServiceVerify", false, 0}, {"XvPalmServiceVerify=", false, 0},
        {"XvPalmServiceVerify=abc", false, 0}, {"XvPalmServiceVerify=1*0", false, 0},
        {"XvPalmServiceVerify=1*", false, 0}, {"XvPalmServiceVerify=block:", false, 0},
        {"XvPalmServiceVerify=block:-5", false, 0}, {"=5", false, 0},
        {"a=1;;b=2", false, 0}, {"XvPalmServiceVerify=99999999999", false, 0},
    };
    for (const auto& c : cases) {
        const auto rules = parse_fault_plan(c.plan);
        EXPECT_EQ(rules.has_value(), c.ok) << c.plan;
        // A refused plan holds no value to dereference, so its rule count goes unchecked.
        if (rules) {
            EXPECT_EQ(rules->size(), c.rules) << c.plan;
        }
    }
}

TEST(FaultPlan, countedRuleIsSpentThenTheNextApplies) {
    FaultPlan plan;
    ASSERT_TRUE(plan.set("F=-1*2; F=7; G=3*1"));
    EXPECT_EQ(plan.apply("F"), -1);
    EXPECT_EQ(plan.apply("F"), -1);
    EXPECT_EQ(plan.apply("F"), 7);
    EXPECT_EQ(plan.apply("F"), 7);
    // G=3*1 answers once, then has nothing left.
    EXPECT_EQ(plan.apply("G"), 3);
    EXPECT_EQ(plan.apply("G"), std::nullopt);
    EXPECT_EQ(plan.apply("H"), std::nullopt);
}

TEST(FaultPlan, malformedPlanKeepsTheOldOne) {
    FaultPlan plan;
    ASSERT_TRUE(plan.set("F=5"));
    EXPECT_FALSE(plan.set("F=oops"));
    EXPECT_EQ(plan.apply("F"), 5);
    plan.clear();
    EXPECT_EQ(plan.apply("F"), std::nullopt);
}

TEST(FaultPlan, blockSleepsThenLetsTheCallRun) {
    FaultPlan plan;
    ASSERT_TRUE(plan.set("F=block:60*1"));
    const auto start = std::chrono::steady_clock::now();
    // A block also returns nullopt, so only the elapsed time shows that it ran.
    EXPECT_EQ(plan.apply("F"), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(plan.apply("F"), std::nullopt);
}

}  // namespace
}  // namespace xvirpalm
