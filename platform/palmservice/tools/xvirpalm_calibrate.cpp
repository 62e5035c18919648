// Calibrates the score scale: the impostor distance distribution on synthetic people that the
// tests never use, the distance at which 1 in 100,000 impostor pairs would pass, and the
// genuine distances beside it. Prints figures; README.md records a run.
//
//   xvirpalm_calibrate [people=600] [first_person=100000] [threads=8]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine_params.h"
#include "match_codes.h"
#include "merge_codes.h"
#include "pipeline.h"
#include "xvpalm/palm_render.h"

using namespace xvirpalm;

namespace {

constexpr int kWidth = 480, kHeight = 640;
constexpr int kEnrolPresentations = 3;  // merged into the enrolled template
constexpr int kProbePresentations = 2;  // compared against it

struct Person {
    bool ok = false;
    VeinCode enrolled;
    std::vector<VeinCode> probes;
};

bool extract(std::uint32_t person, std::uint32_t presentation, VeinCode& code) {
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight);
    const auto pose = xvpalm::render::entry_pose(person, presentation, kWidth, kHeight);
    xvpalm::render::render_palm(person, pose, 7919u * presentation + 1, kWidth, kHeight, frame.data());
    const Extraction e = extract_code({frame.data(), kWidth, kHeight}, 0);
    code = e.code;
    return e.status == XVIRPALM_OK;
}

double quantile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return NAN;
    const std::size_t i = std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())));
    return sorted[i];
}

template <typename Job>
void parallel(int threads, int count, Job job) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] { for (int i; (i = next++) < count;) job(i); });
    for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    const int people = argc > 1 ? std::atoi(argv[1]) : 600;
    const std::uint32_t first = argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 100000u;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 8;

    std::vector<Person> population(static_cast<std::size_t>(people));
    std::atomic<int> failed_extractions{0};
    parallel(threads, people, [&](int i) {
        Person& p = population[std::size_t(i)];
        std::vector<VeinCode> registrations;
        for (int k = 0; k < kEnrolPresentations + kProbePresentations; ++k) {
            VeinCode code;
            if (!extract(first + std::uint32_t(i), std::uint32_t(k), code)) { ++failed_extractions; continue; }
            (k < kEnrolPresentations ? registrations : p.probes).push_back(code);
        }
        if (registrations.size() < 2 || p.probes.empty()) return;
        const MergeOutcome merged = merge_codes(registrations);
        if (merged.status != XVIRPALM_OK) return;
        p.enrolled = merged.code;
        p.ok = true;
    });

    std::vector<std::vector<double>> impostor_parts(static_cast<std::size_t>(people)),
        genuine_parts(static_cast<std::size_t>(people));
    parallel(threads, people, [&](int i) {
        const Person& a = population[std::size_t(i)];
        if (!a.ok) return;
        for (const auto& probe : a.probes)
            genuine_parts[std::size_t(i)].push_back(match_codes(a.enrolled, probe).distance);
        for (int j = 0; j < people; ++j) {
            const Person& b = population[std::size_t(j)];
            if (j == i || !b.ok) continue;
            impostor_parts[std::size_t(i)].push_back(match_codes(a.enrolled, b.probes.front()).distance);
        }
    });
    std::vector<double> impostor, genuine;
    for (auto& v : impostor_parts) impostor.insert(impostor.end(), v.begin(), v.end());
    for (auto& v : genuine_parts) genuine.insert(genuine.end(), v.begin(), v.end());
    std::sort(impostor.begin(), impostor.end());
    std::sort(genuine.begin(), genuine.end());
    const int enrolled = int(std::count_if(population.begin(), population.end(), [](const Person& p) { return p.ok; }));

    double mean = 0, var = 0;
    for (double d : impostor) mean += d;
    mean /= double(impostor.size());
    for (double d : impostor) var += (d - mean) * (d - mean);
    const double sd = std::sqrt(var / double(impostor.size()));
    // One-sided normal quantile of 1e-5: the fitted tail, for populations too small to see it.
    const double normal_1e5 = mean - 4.265 * sd;

    std::printf("people %d (first %u), enrolled %d, failed extractions %d\n", people, first,
                enrolled, failed_extractions.load());
    std::printf("impostor pairs %zu: min %.4f  1e-5 %.4f  1e-4 %.4f  1e-3 %.4f  median %.4f  "
                "mean %.4f sd %.4f  normal-fit 1e-5 %.4f\n",
                impostor.size(), impostor.front(), quantile(impostor, 1e-5), quantile(impostor, 1e-4),
                quantile(impostor, 1e-3), quantile(impostor, 0.5), mean, sd, normal_1e5);
    std::printf("genuine pairs %zu: median %.4f  99%% %.4f  99.9%% %.4f  max %.4f\n", genuine.size(),
                quantile(genuine, 0.5), quantile(genuine, 0.99), quantile(genuine, 0.999),
                genuine.empty() ? NAN : genuine.back());
    const double t = params::kThresholdDistance;
    const auto below = [&](const std::vector<double>& v) {
        return double(std::lower_bound(v.begin(), v.end(), t + 1e-12) - v.begin());
    };
    std::printf("at the threshold distance %.4f (score %d): FAR %.2e (%g of %zu)  FRR %.2e (%g of %zu)\n",
                t, score_from_distance(t), below(impostor) / double(impostor.size()), below(impostor),
                impostor.size(), 1.0 - below(genuine) / double(genuine.size()),
                double(genuine.size()) - below(genuine), genuine.size());
    return 0;
}
