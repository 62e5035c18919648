#include "report_figures.h"

namespace xvpalm::eval {

ReportFigures report_figures(const EvaluationResult& r) {
    ReportFigures f;
    f.fte = {std::uint64_t(r.enrolment_attempts - r.enrolled), std::uint64_t(r.enrolment_attempts)};
    f.fta = {r.probe_captures - r.probes_acquired, r.probe_captures};
    f.eer = equal_error_rate(r.genuine, r.impostor);
    for (std::size_t k = 0; k < f.kTargetFars.size(); ++k)
        f.frr_at_far[k] = frr_at_far(r.genuine, r.impostor, f.kTargetFars[k]);
    f.at_threshold = rates_at(r.genuine, r.impostor, kMatchThreshold);
    f.decidability = decidability(r.genuine, r.impostor);
    const auto& id = r.identification;
    f.rank1 = {id.rank1_hits, id.mated};
    f.open_true_accepts = {id.true_accepts, id.mated};
    f.open_false_rejects = {id.false_rejects, id.mated};
    f.open_false_accepts = {id.non_mated_accepts, id.non_mated};
    return f;
}

}  // namespace xvpalm::eval
