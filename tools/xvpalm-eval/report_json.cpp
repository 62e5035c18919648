#include "report_json.h"

#include <cmath>
#include <cstdio>

#include "error_names.h"
#include "report_text.h"

namespace xvpalm::eval {
namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A JSON object written member by member.
class Object {
public:
    Object& add(const std::string& key, const std::string& raw) {
        text_ += (text_.empty() ? "{" : ",") + quoted(key) + ":" + raw;
        return *this;
    }
    Object& num(const std::string& key, double v) { return add(key, number(v)); }
    Object& count(const std::string& key, std::uint64_t v) { return add(key, std::to_string(v)); }
    Object& str(const std::string& key, const std::string& v) { return add(key, quoted(v)); }
    std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

template <typename Map>
std::string by_code(const Map& m) {
    Object o;
    for (const auto& [code, n] : m) o.count(tools::error_name(code), std::uint64_t(n));
    return o.done();
}

std::string rate(const Rate& r) {
    return Object().num("rate", r.value()).count("count", r.count).count("of", r.of).done();
}

std::string rates(const ErrorRates& e) {
    return Object()
        .num("far", e.far)
        .count("false_accepts", e.false_accepts)
        .num("frr", e.frr)
        .count("false_rejects", e.false_rejects)
        .done();
}

std::string times(const CallTimes& t) {
    return Object().count("calls", t.calls).num("median_ms", t.median_ms).num("p90_ms", t.p90_ms).done();
}

std::string scores(const ScoreHistogram& h) {
    return Object()
        .count("count", h.total())
        .count("min", std::uint64_t(h.min()))
        .count("median", std::uint64_t(h.quantile(0.5)))
        .num("mean", h.mean())
        .num("stddev", h.stddev())
        .count("max", std::uint64_t(h.max()))
        .done();
}

// The reference method's distances (its histograms hold reference::similarity of them).
std::string distances(const ScoreHistogram& h) {
    using reference::distance_at_similarity;
    if (h.total() == 0) return Object().count("count", 0).done();
    return Object()
        .count("count", h.total())
        .num("min", distance_at_similarity(h.max()))
        .num("median", distance_at_similarity(h.quantile(0.5)))
        .num("mean", 1.0 - h.mean() / reference::kSimilarityScale)
        .num("stddev", h.stddev() / reference::kSimilarityScale)
        .num("max", distance_at_similarity(h.min()))
        .done();
}

// The FRR at each target FAR; `threshold` writes the member that says where the curve was cut.
template <typename Threshold>
std::string far_points(const CurveFigures& c, Threshold threshold) {
    std::string out = "[";
    for (std::size_t k = 0; k < kTargetFars.size(); ++k) {
        const OperatingPoint& p = c.frr_at_far[k];
        if (k) out += ",";
        Object point;
        point.num("target_far", kTargetFars[k]);
        threshold(point, p.threshold);
        out += point.add("rates", rates(p.rates)).add("resolved", p.resolved ? "true" : "false").done();
    }
    return out + "]";
}

void reference_threshold(Object& o, int t) {
    // Accepted up to this distance; null where nothing is accepted.
    o.num("distance", t > reference::kSimilarityScale ? NAN : reference::distance_at_similarity(t));
}

std::string reference_curve(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                            const CurveFigures& c) {
    Object o;
    o.add("genuine", distances(genuine)).add("impostor", distances(impostor));
    if (!c.defined) return o.add("decidability", "null").add("eer", "null").add("frr_at_far", "null").done();
    Object eer;
    eer.num("rate", c.eer.rate);
    reference_threshold(eer, c.eer.threshold);
    return o.num("decidability", c.decidability)
        .add("eer", eer.done())
        .add("frr_at_far", far_points(c, reference_threshold))
        .done();
}

std::string reference_report(const EvaluationResult& r, const ReportFigures& f) {
    const ReferenceResult& ref = r.reference;
    if (!ref.enabled) return "null";
    return Object()
        .str("method", reference_description(r))
        .count("captures", ref.captures)
        .count("coded", ref.coded)
        .count("enrolled", std::uint64_t(ref.enrolled))
        .add("engine_pairs", reference_curve(ref.genuine, ref.impostor, f.reference))
        .add("coded_pairs", reference_curve(ref.coded_genuine, ref.coded_impostor, f.reference_coded))
        .count("coded_impostor_pairs_possible", ref.impostor_pairs)
        .add("timing", Object()
                           .add("coding", times(ref.coding_times))
                           .add("comparison", times(ref.comparison_times))
                           .done())
        .done();
}

}  // namespace

std::string json_report(const EvaluationResult& r, const ReportFigures& f) {
    const auto& id = r.identification;
    // EER and FRR at a FAR need both kinds of comparison; JSON says null, not a made-up 0.
    const bool both = f.engine.defined;
    const std::string acquisition =
        Object()
            .count("subjects", std::uint64_t(r.subjects))
            .count("too_few_captures", std::uint64_t(r.too_few_samples))
            .count("enrolled", std::uint64_t(r.enrolled))
            .add("fte", rate(f.fte))
            .add("fte_causes", by_code(r.enrolment_failures))
            .add("fta", rate(f.fta))
            .add("fta_causes", by_code(r.probe_failures))
            .count("extraction_calls", r.extraction_calls)
            .add("extraction_errors", by_code(r.extraction_errors))
            .count("median_quality", std::uint64_t(r.median_quality))
            .done();
    const std::string verification =
        Object()
            .add("genuine", scores(r.genuine))
            .add("impostor", scores(r.impostor))
            .count("impostor_pairs_possible", r.impostor_pairs)
            .add("comparison_errors", by_code(r.comparison_errors))
            .num("decidability", both ? f.engine.decidability : NAN)
            .add("eer", both ? Object()
                                   .num("rate", f.engine.eer.rate)
                                   .count("threshold", std::uint64_t(f.engine.eer.threshold))
                                   .done()
                             : "null")
            .add("frr_at_far", both ? far_points(f.engine,
                                                 [](Object& o, int t) {
                                                     o.count("threshold", std::uint64_t(t));
                                                 })
                                    : "null")
            .add("at_576", rates(f.at_threshold))
            .done();
    const std::string identification =
        Object()
            .count("store_size", std::uint64_t(id.store_size))
            .count("left_out", std::uint64_t(id.left_out))
            .count("threshold", kMatchThreshold)
            .count("shortlist", 1000)
            .add("closed_set_rank1", rate(f.rank1))
            .add("open_set_true_accepts", rate(f.open_true_accepts))
            .add("open_set_false_rejects", rate(f.open_false_rejects))
            .count("misidentified", id.misidentified)
            .add("open_set_false_accepts", rate(f.open_false_accepts))
            .count("skipped", id.skipped)
            .add("errors", by_code(id.errors))
            .done();
    const std::string timing = Object()
                                   .add("extraction", times(r.extraction_times))
                                   .add("comparison", times(r.comparison_times))
                                   .add("identification", times(id.times))
                                   .num("seconds_extraction", r.seconds_extraction)
                                   .num("seconds_comparison", r.seconds_comparison)
                                   .num("seconds_identification", r.seconds_identification)
                                   .num("seconds_total", r.seconds_total)
                                   .done();
    return Object()
               .str("engine", r.engine_version)
               .str("data", r.source)
               .str("pairs", r.pairs == PairProtocol::all_pairs ? "all_pairs" : "enrolment")
               .str("pairs_description", pairs_description(r))
               .count("enrolment_size", std::uint64_t(r.enrolment_size))
               .count("threads", std::uint64_t(r.threads))
               .add("acquisition", acquisition)
               .add("verification", verification)
               .add("identification", identification)
               .add("reference", reference_report(r, f))
               .add("timing", timing)
               .done() +
           "\n";
}

}  // namespace xvpalm::eval
