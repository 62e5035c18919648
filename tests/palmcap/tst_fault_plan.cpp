// Fault plans: the grammar, and which call a rule hits and for how long.
#include <gtest/gtest.h>

#include "fault_plan.h"

using namespace xvpalm::sim;

namespace {

struct PlanCase {
    const char* plan;
    int rules;  // -1: must be rejected
};

// The plan's text, quoted so that its spaces show, instead of a dump of the pointer.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << '"' << c.plan << '"'; }

class FaultPlanGrammar : public testing::TestWithParam<PlanCase> {};

TEST_P(FaultPlanGrammar, ParsesOrRejects) {
    const auto [text, rules] = GetParam();
    const ParsedPlan plan = parse_fault_plan(text);
    if (rules < 0) {
        EXPECT_FALSE(plan.ok()) << text;
        EXPECT_TRUE(plan.rules.empty());
    } else {
        EXPECT_TRUE(plan.ok()) << text << ": " << plan.error;
        EXPECT_EQ(static_cast<int>(plan.rules.size()), rules) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, FaultPlanGrammar,
    testing::Values(
        PlanCase{"", 0}, PlanCase{"   ", 0}, PlanCase{"off", 0}, PlanCase{" off ", 0},
        PlanCase{"palmSensorInit=-3", 1}, PlanCase{"palmSensorOpen=null*1", 1},
        PlanCase{"palmSensorCapture=block:2000*1", 1}, PlanCase{"palmSensorGetVersion=nonul", 1},
        PlanCase{"palmSensorGetParameterEx=nonul*2", 1}, PlanCase{"palmSensorGetCount=0", 1},
        PlanCase{"palmSensorGetParameter@10010=0", 1}, PlanCase{"palmSensorGetParameter@1=2000", 1},
        PlanCase{"palmSensorSetParameter@2010=-5*3", 1}, PlanCase{"palmSensorSetParameterEx@1103=7", 1},
        PlanCase{"palmSensorCapture=+12", 1}, PlanCase{"palmSensorClose=-2147483648", 1},
        PlanCase{" palmSensorInit = -3 * 2 ; palmSensorOpen = null ", 2},
        PlanCase{"palmSensorCapture = block : 5 ; palmSensorCapture=0;palmSensorFree=1", 3},
        // Rejected:
        PlanCase{"on", -1}, PlanCase{"palmSensorInit", -1}, PlanCase{"palmSensorInit=", -1},
        PlanCase{"palmSensorinit=-3", -1}, PlanCase{"palmSensorStart=-3", -1},
        PlanCase{"palmSensorInit=-3;", -1}, PlanCase{";palmSensorInit=-3", -1},
        PlanCase{"palmSensorInit=-3;;palmSensorFree=0", -1}, PlanCase{"palmSensorInit=-3 palmSensorFree=0", -1},
        PlanCase{"palmSensorInit=null", -1}, PlanCase{"palmSensorOpen=0", -1},
        PlanCase{"palmSensorCapture=nonul", -1}, PlanCase{"palmSensorInit@1=0", -1},
        PlanCase{"palmSensorCapture@1=0", -1}, PlanCase{"palmSensorGetParameter@=0", -1},
        PlanCase{"palmSensorInit=-3*0", -1}, PlanCase{"palmSensorInit=-3*-1", -1},
        PlanCase{"palmSensorInit=-3*", -1}, PlanCase{"palmSensorInit=2147483648", -1},
        PlanCase{"palmSensorInit=3x", -1}, PlanCase{"palmSensorCapture=block", -1},
        PlanCase{"palmSensorCapture=block:", -1}, PlanCase{"palmSensorCapture=block:-1", -1},
        PlanCase{"palmSensorCapture=block:3600001", -1}, PlanCase{"palmSensorCapture=sleep:5", -1},
        PlanCase{"palmSensorInit=-3 # comment", -1}, PlanCase{"off;palmSensorInit=1", -1}),
    [](const auto& info) {
        return (info.param.rules < 0 ? "rejected" : "accepted") + std::to_string(info.index);
    });

TEST(FaultPlanRules, ActionValuesAreKept) {
    const ParsedPlan plan = parse_fault_plan(
        "palmSensorGetParameter@10010=258*2; palmSensorCapture=block:150; palmSensorOpen=null");
    ASSERT_TRUE(plan.ok()) << plan.error;
    ASSERT_EQ(plan.rules.size(), 3u);
    EXPECT_EQ(plan.rules[0].function, DriverFunction::GetParameter);
    EXPECT_EQ(plan.rules[0].code, 10010);
    EXPECT_EQ(plan.rules[0].action.kind, FaultAction::Kind::Return);
    EXPECT_EQ(plan.rules[0].action.value, 258);
    EXPECT_EQ(plan.rules[0].remaining, 2);
    EXPECT_EQ(plan.rules[1].action.kind, FaultAction::Kind::Block);
    EXPECT_EQ(plan.rules[1].action.value, 150);
    EXPECT_FALSE(plan.rules[1].remaining.has_value());
    EXPECT_EQ(plan.rules[2].action.kind, FaultAction::Kind::Null);
}

TEST(FaultPlanRules, RejectionSaysWhichRuleAndWhy) {
    const ParsedPlan plan = parse_fault_plan("palmSensorInit=-3; palmSensorCapture=null");
    ASSERT_FALSE(plan.ok());
    EXPECT_NE(plan.error.find("rule 2"), std::string::npos) << plan.error;
    EXPECT_NE(plan.error.find("palmSensorOpen"), std::string::npos) << plan.error;
}

TEST(FaultPlanRules, CountedRuleIsSpentThenTheNextMatchingRuleApplies) {
    FaultPlan plan;
    plan.replace(parse_fault_plan("palmSensorInit=-3*2; palmSensorInit=-4*1").rules);
    EXPECT_EQ(plan.take(DriverFunction::Init)->value, -3);
    EXPECT_EQ(plan.take(DriverFunction::Init)->value, -3);
    EXPECT_EQ(plan.take(DriverFunction::Init)->value, -4);
    EXPECT_FALSE(plan.take(DriverFunction::Init).has_value());
    // Other functions were never affected.
    EXPECT_FALSE(plan.take(DriverFunction::Free).has_value());
}

TEST(FaultPlanRules, RuleWithoutCountAppliesAlwaysAndShadowsLaterRules) {
    FaultPlan plan;
    plan.replace(parse_fault_plan("palmSensorCapture=0; palmSensorCapture=-1*1").rules);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plan.take(DriverFunction::Capture)->value, 0);
}

TEST(FaultPlanRules, CodeSelectsOnlyThatParameter) {
    FaultPlan plan;
    plan.replace(parse_fault_plan("palmSensorGetParameter@1=2000*1; palmSensorGetParameter=-7").rules);
    EXPECT_EQ(plan.take(DriverFunction::GetParameter, 2)->value, -7);
    EXPECT_EQ(plan.take(DriverFunction::GetParameter, 1)->value, 2000);
    EXPECT_EQ(plan.take(DriverFunction::GetParameter, 1)->value, -7);
    EXPECT_FALSE(plan.take(DriverFunction::SetParameter, 1).has_value());
}

TEST(FaultPlanRules, ClearTurnsEverythingOff) {
    FaultPlan plan;
    plan.replace(parse_fault_plan("palmSensorInit=-3; palmSensorFree=-3").rules);
    plan.clear();
    EXPECT_FALSE(plan.take(DriverFunction::Init).has_value());
    EXPECT_FALSE(plan.take(DriverFunction::Free).has_value());
}

}  // namespace
