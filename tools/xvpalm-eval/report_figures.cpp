#include "report_figures.h"

namespace xvpalm::eval {

CurveFigures curve_figures(const ScoreHistogram& genuine, const ScoreHistogram& impostor) {
    CurveFigures f;
    f.defined = genuine.total() > 0 && impostor.total() > 0;
    f.eer = equal_error_rate(genuine, impostor);
    for (std::size_t k = 0; k < kTargetFars.size(); ++k)
        f.frr_at_far[k] = frr_at_far(genuine, impostor, kTargetFars[k]);
    f.decidability = decidability(genuine, impostor);
    return f;
}

ReportFigures report_figures(const EvaluationResult& r) {
    ReportFigures f;
    f.fte = {std::uint64_t(r.enrolment_attempts - r.enrolled), std::uint64_t(r.enrolment_attempts)};
    f.fta = {r.probe_captures - r.probes_acquired, r.probe_captures};
    f.engine = curve_figures(r.genuine, r.impostor);
    f.at_threshold = rates_at(r.genuine, r.impostor, kMatchThreshold);
    const auto& id = r.identification;
    f.rank1 = {id.rank1_hits, id.mated};
    f.open_true_accepts = {id.true_accepts, id.mated};
    f.open_false_rejects = {id.false_rejects, id.mated};
    f.open_false_accepts = {id.non_mated_accepts, id.non_mated};
    if (r.reference.enabled) {
        f.reference = curve_figures(r.reference.genuine, r.reference.impostor);
        f.reference_coded = curve_figures(r.reference.coded_genuine, r.reference.coded_impostor);
    }
    return f;
}

}  // namespace xvpalm::eval
