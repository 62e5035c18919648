#include "report_json.h"

#include <cmath>
#include <cstdio>

#include "error_names.h"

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
    for (const auto& [code, n] : m) o.count(error_name(code), std::uint64_t(n));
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

}  // namespace

std::string json_report(const EvaluationResult& r, const ReportFigures& f) {
    std::string far_points = "[";
    for (std::size_t k = 0; k < f.kTargetFars.size(); ++k) {
        const OperatingPoint& p = f.frr_at_far[k];
        if (k) far_points += ",";
        far_points += Object()
                          .num("target_far", f.kTargetFars[k])
                          .count("threshold", std::uint64_t(p.threshold))
                          .add("rates", rates(p.rates))
                          .add("resolved", p.resolved ? "true" : "false")
                          .done();
    }
    far_points += "]";
    const auto& id = r.identification;
    // EER and FRR at a FAR need both kinds of comparison; JSON says null, not a made-up 0.
    const bool both = r.genuine.total() > 0 && r.impostor.total() > 0;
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
            .num("decidability", both ? f.decidability : NAN)
            .add("eer", both ? Object()
                                   .num("rate", f.eer.rate)
                                   .count("threshold", std::uint64_t(f.eer.threshold))
                                   .done()
                             : "null")
            .add("frr_at_far", both ? far_points : "null")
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
               .count("threads", std::uint64_t(r.threads))
               .add("acquisition", acquisition)
               .add("verification", verification)
               .add("identification", identification)
               .add("timing", timing)
               .done() +
           "\n";
}

}  // namespace xvpalm::eval
