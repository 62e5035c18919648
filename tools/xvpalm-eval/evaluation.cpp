#include "evaluation.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "evaluation_phases.h"

namespace xvpalm::eval {

std::uint64_t pair_hash(std::uint32_t seed, std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = (std::uint64_t(seed) << 48) ^ (a << 24) ^ b;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

std::vector<bool> choose_left_out(int count, double share, std::uint32_t seed) {
    std::vector<bool> out(std::size_t(std::max(count, 0)), false);
    if (count < 2 || share <= 0.0) return out;
    const int n = std::min(count - 1, int(std::lround(share * count)));
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Fisher-Yates with mt19937, whose sequence the standard fixes (std::shuffle's is not).
    std::mt19937 random(seed);
    for (int i = count - 1; i > 0; --i) {
        const int j = int(random() % std::uint32_t(i + 1));
        std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    }
    for (int k = 0; k < n; ++k) out[std::size_t(order[std::size_t(k)])] = true;
    return out;
}

CallTimes summarise_times(std::vector<float>& times) {
    CallTimes t;
    t.calls = times.size();
    if (times.empty()) return t;
    auto at = [&](double share) {
        const std::size_t k = std::min(times.size() - 1, std::size_t(share * double(times.size())));
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(k), times.end());
        return double(times[k]);
    };
    t.median_ms = at(0.5);
    t.p90_ms = at(0.9);
    return t;
}

EvaluationResult evaluate(const SampleSource& source, const Extractor& extractor,
                          const EvaluationSettings& settings) {
    const auto run_start = Clock::now();
    EvaluationResult result;
    result.engine_version = EngineClient::version_text();
    result.source = source.description();
    result.threads = settings.threads;
    result.pairs = settings.pairs;
    result.enrolment_size = settings.enrolment_size;
    result.regions_of_interest = !extractor.needs_frame_size();
    result.subjects = int(source.subjects().size());

    auto phase_start = Clock::now();
    const std::vector<CaptureOutcome> captures = extract_captures(source, extractor, settings, result);
    // A started engine for the merges, comparisons and the store (region runs started none yet).
    if (!extractor.needs_frame_size() || source.samples().empty())
        if (const int rc = EngineClient::start(480, 640); rc != 0)
            throw std::runtime_error("the engine does not start: error " + std::to_string(rc));
    const Enrolments enrolments = enrol_subjects(source, captures, settings, result);
    result.seconds_extraction = seconds_since(phase_start);

    phase_start = Clock::now();
    compare_pairs(source, captures, enrolments, settings, result);
    result.seconds_comparison = seconds_since(phase_start);

    phase_start = Clock::now();
    identify_probes(source, captures, enrolments, settings, result);
    result.seconds_identification = seconds_since(phase_start);
    EngineClient::stop();
    result.seconds_total = seconds_since(run_start);
    return result;
}

}  // namespace xvpalm::eval
