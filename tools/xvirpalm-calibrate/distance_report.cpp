#include "distance_report.h"

#include <algorithm>
#include <cmath>

#include "engine_params.h"
#include "error_names.h"
#include "match_codes.h"
#include "text_format.h"

namespace xvpalm::calibrate {
namespace {

using tools::format;
using tools::grouped;

template <typename Map>
std::string causes(const Map& by_code) {
    std::string out;
    for (const auto& [code, n] : by_code)
        out += (out.empty() ? "" : ", ") + tools::short_error_name(code) + " " + grouped(std::uint64_t(n));
    return out;
}

// The distance with `share` of the sorted list below it; "-" where the list is too short to
// hold that share (fewer than 1 / share pairs on the side it lies on).
std::string quantile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return "-";
    const double tail = std::min(share, 1.0 - share);
    if (tail > 0.0 && double(sorted.size()) * tail < 1.0 - 1e-9) return "-";
    const std::size_t i = std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())));
    return format("%.4f", sorted[i]);
}

bool accepted(double distance) {
    return xvirpalm::score_from_distance(distance) >= XVIRPALM_SCORE_THRESHOLD;
}

// One-sided normal quantiles of 1e-5 and 1e-6: where a fitted tail would put them, for sets too
// small to see them.
constexpr double kNormal1e5 = 4.265, kNormal1e6 = 4.753;

}  // namespace

std::string distance_report(const std::string& heading, Distances& d, bool enrolment) {
    std::sort(d.genuine.begin(), d.genuine.end());
    std::sort(d.impostor.begin(), d.impostor.end());
    std::string out = heading + "\n";
    auto field = [&](const char* name, const std::string& value) {
        out += format("  %-24s %s\n", name, value.c_str());
    };
    std::uint64_t refused = 0;
    for (const auto& [code, n] : d.refusals) refused += std::uint64_t(n);
    field("captures refused", grouped(refused) + (refused ? "  (" + causes(d.refusals) + ")" : ""));
    if (enrolment)
        field("enrolled", grouped(std::uint64_t(d.enrolled)) + " of " +
                              grouped(std::uint64_t(d.enrolment_attempts)) + " subjects" +
                              (d.enrolment_failures.empty()
                                   ? ""
                                   : "  (refused: " + causes(d.enrolment_failures) + ")"));

    const auto& im = d.impostor;
    field("impostor pairs", grouped(im.size()));
    if (!im.empty()) {
        field("  distance", "min " + quantile(im, 0.0) + "  1e-6 " + quantile(im, 1e-6) + "  1e-5 " +
                                quantile(im, 1e-5) + "  1e-4 " + quantile(im, 1e-4) + "  1e-3 " +
                                quantile(im, 1e-3) + "  median " + quantile(im, 0.5));
        double mean = 0, var = 0;
        for (double v : im) mean += v;
        mean /= double(im.size());
        for (double v : im) var += (v - mean) * (v - mean);
        const double sd = std::sqrt(var / double(im.size()));
        field("  mean, sd", format("%.4f, %.4f  (a normal fit puts 1e-5 at %.4f, 1e-6 at %.4f)",
                                   mean, sd, mean - kNormal1e5 * sd, mean - kNormal1e6 * sd));
    }
    const auto& g = d.genuine;
    field("genuine pairs", grouped(g.size()));
    if (!g.empty())
        field("  distance", "median " + quantile(g, 0.5) + "  99 % " + quantile(g, 0.99) +
                                "  99.9 % " + quantile(g, 0.999) + "  max " +
                                format("%.4f", g.back()));

    const std::uint64_t fa = std::uint64_t(std::count_if(im.begin(), im.end(), accepted));
    const std::uint64_t fr = g.size() - std::uint64_t(std::count_if(g.begin(), g.end(), accepted));
    std::string rates = "FAR " + grouped(fa) + " of " + grouped(im.size());
    if (!im.empty()) rates += format(" (%.2e)", double(fa) / double(im.size()));
    if (fa == 0 && !im.empty()) rates += format(" [< %.2g at 95 %%]", 3.0 / double(im.size()));
    rates += "   FRR " + grouped(fr) + " of " + grouped(g.size());
    if (!g.empty()) rates += format(" (%.2e)", double(fr) / double(g.size()));
    field(format("at distance %.4f", xvirpalm::params::kThresholdDistance).c_str(),
          rates + format("   (score %d and up: a match)", XVIRPALM_SCORE_THRESHOLD));
    return out;
}

}  // namespace xvpalm::calibrate
