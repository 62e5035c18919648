// Phase 3: the 1:1 comparisons of the protocol's pairs, by the engine (Verify) and by the
// reference method (the best distance over the enrolment's codes), on the same pairs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "evaluation_phases.h"
#include "parallel_for.h"
#include "progress_bar.h"

namespace xvpalm::eval {
namespace {

struct ComparisonWorker {
    ScoreHistogram genuine, impostor;
    std::map<int, std::uint64_t> errors;
    std::vector<float> times, reference_times;
    std::vector<ScoreRecord> scores;
    ReferenceResult reference;  // its four histograms
};

// The enrolled side of a pair as each method holds it: the engine's template and the reference's
// codes (one per enrolment image); null or none where a method has no enrolment.
struct Enrolled {
    const TemplateBytes* tpl = nullptr;
    std::vector<const reference::CompetitiveCode*> codes;
};

// The probe side: its comparison template and its code, null where there is none.
struct Probe {
    const TemplateBytes* tpl = nullptr;
    const reference::CompetitiveCode* code = nullptr;
    explicit Probe(const CaptureOutcome& c)
        : tpl(c.comparison.ok() ? &c.comparison.bytes : nullptr),
          code(c.coded ? &c.reference : nullptr) {}
};

void compare_pair(bool genuine, const Enrolled& enrolled, const Probe& probe,
                  std::uint32_t enrolled_id, std::uint32_t probe_id, bool keep,
                  ComparisonWorker& w) {
    bool engine_compared = false;
    int score = -1;
    if (enrolled.tpl != nullptr && probe.tpl != nullptr) {
        const auto t0 = Clock::now();
        score = EngineClient::verify(*enrolled.tpl, *probe.tpl);
        w.times.push_back(ms_between(t0, Clock::now()));
        if (score < 0) {
            ++w.errors[score];
        } else {
            engine_compared = true;
            (genuine ? w.genuine : w.impostor).add(score);
        }
    }
    float distance = std::numeric_limits<float>::quiet_NaN();
    if (!enrolled.codes.empty() && probe.code != nullptr) {
        const auto t0 = Clock::now();
        double best = 1.0;
        for (const auto* code : enrolled.codes)
            best = std::min(best, reference::compare(*code, *probe.code).distance);
        w.reference_times.push_back(ms_between(t0, Clock::now()));
        const int s = reference::similarity(best);
        (genuine ? w.reference.coded_genuine : w.reference.coded_impostor).add(s);
        if (engine_compared) (genuine ? w.reference.genuine : w.reference.impostor).add(s);
        distance = float(best);
    }
    if (keep && engine_compared) w.scores.push_back({enrolled_id, probe_id, score, distance});
}

// Keeps impostor pairs whose hash falls below a share of the hash range; every genuine pair.
struct PairSample {
    bool sampled = false;
    std::uint64_t keep_below = ~0ull;
    std::uint32_t seed = 0;

    PairSample(std::uint64_t max_impostors, std::uint64_t possible, std::uint32_t s) : seed(s) {
        sampled = max_impostors > 0 && possible > max_impostors;
        if (sampled)
            keep_below = std::uint64_t(std::min(double(max_impostors) / double(possible) *
                                                    18446744073709551616.0, 1.8e19));
    }
    bool keeps(bool genuine, std::uint64_t a, std::uint64_t b) const {
        return genuine || !sampled || pair_hash(seed, a, b) < keep_below;
    }
};

// Impostor pairs of the enrolment protocol: enrolled subjects (by `enrolled`) x probes (by
// `acquired`) of other subjects.
std::uint64_t enrolment_impostor_pairs(const std::vector<Sample>& samples,
                                       const std::vector<std::size_t>& probes, std::size_t subjects,
                                       const std::vector<bool>& enrolled,
                                       const std::vector<bool>& acquired) {
    std::uint64_t count = 0, probes_acquired = 0;
    std::vector<std::uint64_t> own(subjects, 0);
    for (std::size_t p : probes)
        if (acquired[p]) {
            ++probes_acquired;
            ++own[std::size_t(samples[p].subject)];
        }
    for (std::size_t s = 0; s < subjects; ++s)
        if (enrolled[s]) count += probes_acquired - own[s];
    return count;
}

// Impostor pairs of all pairs: i < j of different subjects, i with `first[i]`, j with `second[j]`.
std::uint64_t all_impostor_pairs(const std::vector<Sample>& samples, std::size_t subjects,
                                 const std::vector<bool>& first, const std::vector<bool>& second) {
    std::uint64_t count = 0, before = 0;
    std::vector<std::uint64_t> own_before(subjects, 0);
    for (std::size_t j = 0; j < samples.size(); ++j) {
        const auto s = std::size_t(samples[j].subject);
        if (second[j]) count += before - own_before[s];
        if (first[j]) {
            ++before;
            ++own_before[s];
        }
    }
    return count;
}

void gather(std::vector<ComparisonWorker>& workers, EvaluationResult& result) {
    std::vector<std::vector<float>> times, reference_times;
    std::vector<std::vector<ScoreRecord>> scores;
    ReferenceResult& ref = result.reference;
    for (auto& w : workers) {
        result.genuine.merge(w.genuine);
        result.impostor.merge(w.impostor);
        add_counts(result.comparison_errors, w.errors);
        ref.genuine.merge(w.reference.genuine);
        ref.impostor.merge(w.reference.impostor);
        ref.coded_genuine.merge(w.reference.coded_genuine);
        ref.coded_impostor.merge(w.reference.coded_impostor);
        times.push_back(std::move(w.times));
        reference_times.push_back(std::move(w.reference_times));
        scores.push_back(std::move(w.scores));
    }
    auto all = concatenate(times);
    result.comparison_times = summarise_times(all);
    auto all_reference = concatenate(reference_times);
    ref.comparison_times = summarise_times(all_reference);
    result.scores = concatenate(scores);
    std::sort(result.scores.begin(), result.scores.end(), [](const auto& a, const auto& b) {
        return std::tie(a.enrolled, a.probe) < std::tie(b.enrolled, b.probe);
    });
}

// The comparisons as `count` jobs on the workers, gathered into the result when done.
template <typename Job>
void compare_in_jobs(std::size_t count, const EvaluationSettings& settings,
                     EvaluationResult& result, Job job) {
    std::vector<ComparisonWorker> workers(std::size_t(settings.threads));
    tools::ProgressBar bar("comparing 1:1", count, settings.progress);
    tools::parallel_for(settings.threads, count, [&](std::size_t k, int worker) {
        job(k, workers[std::size_t(worker)]);
        bar.advance();
    });
    gather(workers, result);
}

// The same share of impostor pairs for both methods, of the larger set of pairs either has.
PairSample sample_for(const EvaluationSettings& settings, const EvaluationResult& result) {
    return PairSample(settings.max_impostors,
                      std::max(result.impostor_pairs, result.reference.impostor_pairs),
                      settings.seed);
}

}  // namespace

void compare_pairs(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                   const Enrolments& e, const EvaluationSettings& settings,
                   EvaluationResult& result) {
    const auto& samples = source.samples();
    const std::size_t subjects = source.subjects().size();
    std::vector<bool> registration(samples.size()), comparison(samples.size()), coded(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        registration[i] = captures[i].registration.ok();
        comparison[i] = captures[i].comparison.ok();
        coded[i] = captures[i].coded;
    }

    if (settings.pairs == PairProtocol::all_pairs) {
        result.impostor_pairs = all_impostor_pairs(samples, subjects, registration, comparison);
        result.reference.impostor_pairs = all_impostor_pairs(samples, subjects, coded, coded);
        const PairSample sample = sample_for(settings, result);
        compare_in_jobs(samples.size(), settings, result, [&](std::size_t i, ComparisonWorker& w) {
            const CaptureOutcome& a = captures[i];
            Enrolled first;
            if (a.registration.ok()) first.tpl = &a.registration.bytes;
            if (a.coded) first.codes.push_back(&a.reference);
            for (std::size_t j = i + 1; j < samples.size(); ++j) {
                const bool genuine = samples[i].subject == samples[j].subject;
                if (!sample.keeps(genuine, i, j)) continue;
                compare_pair(genuine, first, Probe(captures[j]), std::uint32_t(i),
                             std::uint32_t(j), settings.keep_scores, w);
            }
        });
        return;
    }

    std::vector<bool> engine_enrolled(subjects), reference_enrolled(subjects);
    std::vector<std::size_t> compared;  // subjects enrolled by either method
    for (std::size_t s = 0; s < subjects; ++s) {
        engine_enrolled[s] = e.enrolled(s);
        reference_enrolled[s] = e.reference[s];
        if (engine_enrolled[s] || reference_enrolled[s]) compared.push_back(s);
    }
    result.impostor_pairs =
        enrolment_impostor_pairs(samples, e.probes, subjects, engine_enrolled, comparison);
    result.reference.impostor_pairs =
        enrolment_impostor_pairs(samples, e.probes, subjects, reference_enrolled, coded);
    const PairSample sample = sample_for(settings, result);
    compare_in_jobs(compared.size(), settings, result, [&](std::size_t k, ComparisonWorker& w) {
        const std::size_t s = compared[k];
        Enrolled enrolled;
        if (engine_enrolled[s]) enrolled.tpl = &e.templates[s];
        if (reference_enrolled[s])
            for (std::size_t i : e.registrations[s]) enrolled.codes.push_back(&captures[i].reference);
        for (std::size_t p : e.probes) {
            const bool genuine = std::size_t(samples[p].subject) == s;
            if (!sample.keeps(genuine, s, p)) continue;
            compare_pair(genuine, enrolled, Probe(captures[p]), std::uint32_t(s),
                         std::uint32_t(p), settings.keep_scores, w);
        }
    });
}

}  // namespace xvpalm::eval
