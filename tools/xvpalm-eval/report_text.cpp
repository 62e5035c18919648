#include "report_text.h"

#include <cmath>
#include <functional>

#include "error_names.h"

namespace xvpalm::eval {
namespace {

using tools::clock_time;
using tools::format;
using tools::grouped;
using tools::percent;

template <typename Map>
std::string causes(const Map& by_code) {
    std::string out;
    for (const auto& [code, n] : by_code) {
        if (!out.empty()) out += ", ";
        out += tools::short_error_name(code) + " " + grouped(std::uint64_t(n));
    }
    return out;
}

std::string rate_line(const Rate& r, const char* what) {
    std::string line = percent(r.value()) + "  (" + grouped(r.count) + " of " + grouped(r.of) + " " + what + ")";
    if (r.count == 0 && r.of > 0)
        line += format("  [below %.2g at 95 %% confidence]", zero_error_upper_bound(r.of));
    return line;
}

std::string error_rates(const ErrorRates& e, std::uint64_t genuine, std::uint64_t impostor) {
    std::string line = "FAR " + percent(e.far) + " (" + grouped(e.false_accepts) + " of " +
                       grouped(impostor) + ")";
    if (e.false_accepts == 0 && impostor > 0)
        line += format(" [< %.2g at 95 %%]", zero_error_upper_bound(impostor));
    line += "   FRR " + percent(e.frr) + " (" + grouped(e.false_rejects) + " of " + grouped(genuine) + ")";
    return line;
}

std::string times(const CallTimes& t) {
    if (t.calls == 0) return "-";
    const int digits = t.median_ms < 0.1 ? 4 : t.median_ms < 10 ? 2 : 1;
    return format("%.*f ms median, %.*f ms at the 90th percentile  (%s calls)", digits,
                  t.median_ms, digits, t.p90_ms, grouped(t.calls).c_str());
}

using Field = std::function<void(const std::string& name, const std::string& value)>;
// How a threshold of the curve's scale reads: "from score 576", "up to distance 0.3120".
using ThresholdText = std::function<std::string(int threshold)>;

// EER, FRR at each target FAR and d' of one DET curve.
void curve_fields(const Field& field, const CurveFigures& c, const ScoreHistogram& genuine,
                  const ScoreHistogram& impostor, const ThresholdText& at) {
    if (!c.defined) {
        field("EER, FRR at FAR", "not defined without both genuine and impostor comparisons");
        return;
    }
    field("decidability d'", format("%.2f", c.decidability));
    field("EER", percent(c.eer.rate) + "   (FAR <= FRR " + at(c.eer.threshold) + ")");
    for (std::size_t k = 0; k < kTargetFars.size(); ++k) {
        const OperatingPoint& p = c.frr_at_far[k];
        std::string value = percent(p.rates.frr) + "   (" + at(p.threshold) + ": " +
                            error_rates(p.rates, genuine.total(), impostor.total()) + ")";
        if (!p.resolved)
            value += format("  [not resolved: needs %s impostor comparisons]",
                            grouped(std::uint64_t(std::ceil(1.0 / kTargetFars[k]))).c_str());
        field(format("FRR at FAR %.0e", kTargetFars[k]), value);
    }
}

std::string reference_threshold(int t) {
    if (t > reference::kSimilarityScale) return "accepting no distance";
    return format("up to distance %.4f", reference::distance_at_similarity(t));
}

// The reference method's comparisons of one set of pairs: counts, distances, the curve.
void reference_fields(const Field& field, const char* pairs, const ScoreHistogram& genuine,
                      const ScoreHistogram& impostor, const CurveFigures& c,
                      std::uint64_t possible_impostors) {
    using reference::distance_at_similarity;
    std::string counts = "genuine " + grouped(genuine.total()) + ", impostor " + grouped(impostor.total());
    if (possible_impostors > impostor.total())
        counts += " (sampled from " + grouped(possible_impostors) + ")";
    field(pairs, counts);
    auto indented = [&](const std::string& name, const std::string& value) { field("  " + name, value); };
    if (genuine.total() > 0)
        indented("genuine distances", format("median %.4f, max %.4f",
                                             distance_at_similarity(genuine.quantile(0.5)),
                                             distance_at_similarity(genuine.min())));
    if (impostor.total() > 0)
        indented("impostor distances", format("min %.4f, median %.4f",
                                              distance_at_similarity(impostor.max()),
                                              distance_at_similarity(impostor.quantile(0.5))));
    curve_fields(indented, c, genuine, impostor, reference_threshold);
}

}  // namespace

std::string pairs_description(const EvaluationResult& r) {
    if (r.pairs == PairProtocol::all_pairs)
        return "all pairs: every capture against every other (the first's registration template "
               "against the second's comparison template)";
    return "enrolment: every enrolled template (" +
           (r.enrolment_size == 1 ? std::string("one capture") :
                                    std::to_string(r.enrolment_size) + " captures merged") +
           ") against every probe capture";
}

std::string reference_description(const EvaluationResult& r) {
    const std::string enrolment =
        r.pairs == PairProtocol::all_pairs || r.enrolment_size == 1
            ? "one image against one"
            : "the best distance over the " + std::to_string(r.enrolment_size) + " enrolment images";
    return format("Competitive Code: %d even Gabor filters on the region at %d x %d, the most "
                  "negative answer per %d x %d cell (%d x %d), angular distance over shifts of up "
                  "to %d cells; ",
                  reference::kOrientations, reference::kRegionSide, reference::kRegionSide,
                  reference::kCellSide, reference::kCellSide, reference::kGrid, reference::kGrid,
                  reference::kMaxShift) +
           enrolment;
}

std::string text_report(const EvaluationResult& r, const ReportFigures& f) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    const Field field = [&](const std::string& name, const std::string& value) {
        line(format("  %-28s %s", name.c_str(), value.c_str()));
    };
    line("xvpalm-eval: accuracy of the palm-vein engine");
    field("engine", r.engine_version);
    field("data", r.source);
    field("1:1 pairs", pairs_description(r));
    field("threads", std::to_string(r.threads));
    field("run time", clock_time(r.seconds_total) + "  (extraction " +
                          clock_time(r.seconds_extraction) + ", 1:1 " +
                          clock_time(r.seconds_comparison) + ", 1:N " +
                          clock_time(r.seconds_identification) + ")");

    line("");
    line("Acquisition");
    std::uint64_t failed_calls = 0;
    for (const auto& [code, n] : r.extraction_errors) failed_calls += n;
    field("extraction calls", grouped(r.extraction_calls) + ", failed " + grouped(failed_calls) +
                                  (failed_calls ? "  (" + causes(r.extraction_errors) + ")" : ""));
    field("subjects", grouped(std::uint64_t(r.subjects)) + ", enrolled " +
                          grouped(std::uint64_t(r.enrolled)) +
                          (r.too_few_samples ? ", too few captures to enrol " +
                                                   grouped(std::uint64_t(r.too_few_samples))
                                             : ""));
    field("failure to enrol (FTE)", rate_line(f.fte, "subjects"));
    if (!r.enrolment_failures.empty()) field("  causes", causes(r.enrolment_failures));
    field("failure to acquire (FTA)", rate_line(f.fta, "probe captures"));
    if (!r.probe_failures.empty()) field("  causes", causes(r.probe_failures));
    field("median template quality", std::to_string(r.median_quality));

    line("");
    line("1:1 verification (accept from score " + std::to_string(kMatchThreshold) + ")");
    const bool genuine = r.genuine.total() > 0, impostor = r.impostor.total() > 0;
    field("genuine comparisons",
          grouped(r.genuine.total()) +
              (genuine ? format("   scores: min %d, median %d, mean %.1f", r.genuine.min(),
                                r.genuine.quantile(0.5), r.genuine.mean())
                       : ""));
    std::string impostors = grouped(r.impostor.total());
    if (r.impostor.total() < r.impostor_pairs)
        impostors += " (sampled from " + grouped(r.impostor_pairs) + ")";
    field("impostor comparisons",
          impostors + (impostor ? format("   scores: median %d, mean %.1f, max %d",
                                         r.impostor.quantile(0.5), r.impostor.mean(),
                                         r.impostor.max())
                                : ""));
    if (!r.comparison_errors.empty()) field("comparison errors", causes(r.comparison_errors));
    curve_fields(field, f.engine, r.genuine, r.impostor,
                 [](int t) { return format("from score %d", t); });
    field("at the score 576", error_rates(f.at_threshold, r.genuine.total(), r.impostor.total()));

    const ReferenceResult& ref = r.reference;
    if (ref.enabled) {
        line("");
        line("Reference method (its own distance scale: accepted up to a distance)");
        field("method", reference_description(r));
        field("regions coded", grouped(ref.coded) + " of " + grouped(ref.captures) + " captures" +
                                   (r.regions_of_interest ? " (each region as given)"
                                                          : " (cut at the engine's outline; a "
                                                            "frame it did not place has none)"));
        reference_fields(field, "on the engine's pairs", ref.genuine, ref.impostor, f.reference,
                         r.impostor_pairs);
        if (ref.engine_pairs_differ())
            reference_fields(field, "on every pair it coded", ref.coded_genuine, ref.coded_impostor,
                             f.reference_coded, ref.impostor_pairs);
    }

    line("");
    const auto& id = r.identification;
    line(format("1:N identification (store of %d, %d subjects left out as strangers; "
                "the program's search: threshold %d, shortlist 1000)",
                id.store_size, id.left_out, kMatchThreshold));
    if (id.store_size == 0) {
        line("  nothing enrolled: no searches");
    } else {
        field("closed-set rank-1", rate_line(f.rank1, "mated searches"));
        field("open-set true accepts", rate_line(f.open_true_accepts, "mated searches"));
        field("open-set false rejects",
              rate_line(f.open_false_rejects, "mated searches") + "; misidentified " +
                  grouped(id.misidentified));
        field("open-set false accepts", rate_line(f.open_false_accepts, "non-mated searches"));
        if (id.skipped) field("skipped", grouped(id.skipped) + " probes of subjects that failed to enrol");
        if (!id.errors.empty()) field("search errors", causes(id.errors));
    }

    line("");
    line("Timing (one call, as seen by the caller, with " + std::to_string(r.threads) +
         " threads at work)");
    field("extraction", times(r.extraction_times));
    field("1:1 comparison", times(r.comparison_times));
    field("1:N search", times(id.times));
    if (ref.enabled) {
        field("reference: one region coded", times(ref.coding_times));
        field("reference: one comparison", times(ref.comparison_times));
    }
    return out;
}

}  // namespace xvpalm::eval
