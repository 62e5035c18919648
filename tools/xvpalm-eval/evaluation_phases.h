// The phases of an evaluation, in the order evaluate() runs them, and what each hands on.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "evaluation.h"

namespace xvpalm::eval {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline float ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<float, std::milli>(b - a).count();
}

// The parts, one per worker, joined into one list.
template <typename T>
std::vector<T> concatenate(std::vector<std::vector<T>>& parts) {
    std::vector<T> all;
    std::size_t n = 0;
    for (const auto& p : parts) n += p.size();
    all.reserve(n);
    for (auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
        std::vector<T>().swap(p);
    }
    return all;
}

template <typename Map>
void add_counts(Map& into, const Map& from) {
    for (const auto& [code, n] : from) into[code] += n;
}

// Deterministic per pair, so a sampled run picks the same pairs with any number of threads.
std::uint64_t pair_hash(std::uint32_t seed, std::uint64_t a, std::uint64_t b);

// Not extracted (the protocol did not ask for that kind), and not attempted (a subject without
// a full enrolment's captures).
constexpr int kNotExtracted = 1;
constexpr int kNotAttempted = 1;

struct Templates {
    int status = kNotExtracted;  // 0 or the engine's error code
    TemplateBytes bytes;
    bool ok() const { return status == 0; }
};

// A capture as the later phases see it: the engine's template of each kind the protocol asked
// for, and the reference method's code of the same capture.
struct CaptureOutcome {
    Templates registration, comparison;
    bool coded = false;
    reference::CompetitiveCode reference;
};

// 1. Extraction: every capture (grouped by frame size, the engine knows one at a time), as a
// registration when it belongs to an enrolment, as a probe otherwise, and as both for all pairs.
std::vector<CaptureOutcome> extract_captures(const SampleSource& source, const Extractor& extractor,
                                             const EvaluationSettings& settings,
                                             EvaluationResult& result);

struct Enrolments {
    std::vector<std::vector<std::size_t>> registrations;  // per subject, its enrolment's samples
    std::vector<std::size_t> probes;                      // probe samples
    std::vector<TemplateBytes> templates;                 // per subject, when enrolled
    std::vector<int> status;                // per subject: 0, an error code or kNotAttempted
    std::vector<bool> reference;            // per subject: every enrolment capture coded
    bool enrolled(std::size_t subject) const { return status[subject] == 0; }
};

// 2. Enrolment: each subject's registrations merged (one is stored as it is).
Enrolments enrol_subjects(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                          const EvaluationSettings& settings, EvaluationResult& result);

// 3. 1:1: the protocol's pairs, by the engine and by the reference method.
void compare_pairs(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                   const Enrolments& enrolments, const EvaluationSettings& settings,
                   EvaluationResult& result);

// 4. 1:N: the enrolled subjects not left out are stored; every probe is searched.
void identify_probes(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                     const Enrolments& enrolments, const EvaluationSettings& settings,
                     EvaluationResult& result);

}  // namespace xvpalm::eval
