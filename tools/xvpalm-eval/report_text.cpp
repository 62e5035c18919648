#include "report_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "error_names.h"

namespace xvpalm::eval {
namespace {

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string short_name(int code) {
    std::string name = error_name(code);
    const std::string prefix = "XVIRPALM_ERR_";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

template <typename Map>
std::string causes(const Map& by_code) {
    std::string out;
    for (const auto& [code, n] : by_code) {
        if (!out.empty()) out += ", ";
        out += short_name(code) + " " + grouped(std::uint64_t(n));
    }
    return out;
}

std::string rate_line(const Rate& r, const char* what) {
    std::string line = percent(r.value()) + "  (" + grouped(r.count) + " of " + grouped(r.of) + " " + what + ")";
    if (r.count == 0 && r.of > 0)
        line += format("  [below %.2g at 95 %% confidence]", zero_error_upper_bound(r.of));
    return line;
}

std::string error_rates(const ErrorRates& e, const EvaluationResult& r) {
    std::string line = "FAR " + percent(e.far) + " (" + grouped(e.false_accepts) + " of " +
                       grouped(r.impostor.total()) + ")";
    if (e.false_accepts == 0 && r.impostor.total() > 0)
        line += format(" [< %.2g at 95 %%]", zero_error_upper_bound(r.impostor.total()));
    line += "   FRR " + percent(e.frr) + " (" + grouped(e.false_rejects) + " of " +
            grouped(r.genuine.total()) + ")";
    return line;
}

std::string times(const CallTimes& t) {
    if (t.calls == 0) return "-";
    const int digits = t.median_ms < 0.1 ? 4 : t.median_ms < 10 ? 2 : 1;
    return format("%.*f ms median, %.*f ms at the 90th percentile  (%s calls)", digits,
                  t.median_ms, digits, t.p90_ms, grouped(t.calls).c_str());
}

std::string clock_time(double seconds) {
    const long s = long(std::lround(seconds));
    return seconds < 60 ? format("%.1f s", seconds) : format("%ld min %02ld s", s / 60, s % 60);
}

}  // namespace

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(std::size_t(i), ",");
    return digits;
}

std::string percent(double rate) {
    if (rate == 0.0) return "0 %";
    const double p = rate * 100.0;
    const int decimals = std::max(0, 2 - int(std::floor(std::log10(std::fabs(p)))));
    return format("%.*f %%", std::min(decimals, 8), p);
}

std::string text_report(const EvaluationResult& r, const ReportFigures& f) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    auto field = [&](const char* name, const std::string& value) {
        line(format("  %-28s %s", name, value.c_str()));
    };
    line("xvpalm-eval: accuracy of the palm-vein engine");
    field("engine", r.engine_version);
    field("data", r.source);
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
    if (genuine && impostor) {
        field("decidability d'", format("%.2f", f.decidability));
        field("EER", percent(f.eer.rate) + format("   (FAR <= FRR from score %d)", f.eer.threshold));
        for (std::size_t k = 0; k < f.kTargetFars.size(); ++k) {
            const OperatingPoint& p = f.frr_at_far[k];
            std::string value = percent(p.rates.frr) + format("   (from score %d: ", p.threshold) +
                                error_rates(p.rates, r) + ")";
            if (!p.resolved)
                value += format("  [not resolved: needs %s impostor comparisons]",
                                grouped(std::uint64_t(std::ceil(1.0 / f.kTargetFars[k]))).c_str());
            field(format("FRR at FAR %.0e", f.kTargetFars[k]).c_str(), value);
        }
    } else {
        field("EER, FRR at FAR", "not defined without both genuine and impostor comparisons");
    }
    field("at the score 576", error_rates(f.at_threshold, r));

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
    return out;
}

}  // namespace xvpalm::eval
