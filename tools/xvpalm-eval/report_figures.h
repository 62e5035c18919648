// The figures a report states, worked out once from an evaluation, so the text and the JSON
// reports cannot disagree.
#pragma once

#include <array>
#include <cstdint>

#include "evaluation.h"
#include "score_metrics.h"

namespace xvpalm::eval {

struct Rate {
    std::uint64_t count = 0;
    std::uint64_t of = 0;
    double value() const { return of > 0 ? double(count) / double(of) : 0.0; }
};

inline constexpr std::array<double, 3> kTargetFars = {1e-3, 1e-4, 1e-5};

// What a DET curve says, on any scale: where it meets FAR = FRR, the FRR at each target FAR,
// and how far apart the two kinds of score lie.
struct CurveFigures {
    bool defined = false;  // both genuine and impostor comparisons
    EqualErrorRate eer;
    std::array<OperatingPoint, kTargetFars.size()> frr_at_far;
    double decidability = 0.0;
};
CurveFigures curve_figures(const ScoreHistogram& genuine, const ScoreHistogram& impostor);

struct ReportFigures {
    Rate fte;  // failed enrolments / subjects with enough captures
    Rate fta;  // probe captures without a template / probe captures
    CurveFigures engine;
    ErrorRates at_threshold;  // at the score 576
    Rate rank1;               // closed set
    Rate open_true_accepts;   // mated searches, right ID accepted at 576
    Rate open_false_rejects;  // mated searches without it
    Rate open_false_accepts;  // non-mated searches with any ID accepted
    CurveFigures reference;        // on the engine's pairs
    CurveFigures reference_coded;  // on every pair the reference coded
};

ReportFigures report_figures(const EvaluationResult& result);

}  // namespace xvpalm::eval
