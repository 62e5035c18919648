// The evaluation protocol: every capture extracted, each subject enrolled from its captures
// (registrations merged), every enrolled template compared 1:1 with every probe, and every probe
// searched 1:N in a store that leaves out a share of the subjects (the open set).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extractor.h"
#include "sample_source.h"
#include "score_metrics.h"

namespace xvpalm::eval {

struct EvaluationSettings {
    int threads = 1;
    int enrolment_size = 3;          // 1 = the registration template as it is; 2..5 merged
    double open_set_share = 0.2;     // subjects left out of the store, searched as strangers
    std::uint32_t seed = 1;          // chooses them, and the sampled impostor pairs
    std::uint64_t max_impostors = 0; // 0 = every impostor pair
    int threshold = kMatchThreshold; // the program's search arguments
    int shortlist = 1000;
    bool keep_scores = false;        // every 1:1 score, for the CSV
    bool progress = false;           // progress bars on standard error
};

struct ScoreRecord {
    std::uint32_t subject;  // the enrolled template's subject
    std::uint32_t probe;    // index of the probe's sample
    std::int32_t score;
};

// Timings of one kind of call, in milliseconds.
struct CallTimes {
    std::uint64_t calls = 0;
    double median_ms = 0.0;
    double p90_ms = 0.0;
};

struct IdentificationFigures {
    int store_size = 0;
    int left_out = 0;                      // subjects not in the store
    std::uint64_t mated = 0;               // searches by probes of stored subjects
    std::uint64_t rank1_hits = 0;          // closed set: the best candidate is the right one
    std::uint64_t true_accepts = 0;        // open set: right ID at or above the threshold
    std::uint64_t misidentified = 0;       // open set: a wrong ID at or above the threshold
    std::uint64_t false_rejects = 0;       // open set: mated search without the right ID
    std::uint64_t non_mated = 0;           // searches by probes of left-out subjects (and of
                                           // subjects without the captures to enrol)
    std::uint64_t non_mated_accepts = 0;   // open set: any ID accepted for a stranger
    std::uint64_t skipped = 0;             // probes of subjects that failed to enrol
    std::map<int, std::uint64_t> errors;   // negative results by code
    CallTimes times;                       // the program's call (576, 1000)
};

struct EvaluationResult {
    std::string engine_version;
    std::string source;
    int threads = 0;

    int subjects = 0;
    int too_few_samples = 0;               // subjects without a full enrolment's captures
    int enrolment_attempts = 0;            // subjects with them
    int enrolled = 0;
    std::map<int, int> enrolment_failures; // by the failing extraction's or merge's code

    std::uint64_t probe_captures = 0;
    std::uint64_t probes_acquired = 0;
    std::map<int, std::uint64_t> probe_failures;  // by the last attempt's code

    std::uint64_t extraction_calls = 0;
    std::map<int, std::uint64_t> extraction_errors;  // every failed call, by code
    CallTimes extraction_times;
    int median_quality = 0;                // of the templates made

    ScoreHistogram genuine, impostor;
    std::uint64_t impostor_pairs = 0;      // possible, before sampling
    std::map<int, std::uint64_t> comparison_errors;
    CallTimes comparison_times;
    std::vector<ScoreRecord> scores;       // when kept

    IdentificationFigures identification;

    double seconds_extraction = 0.0, seconds_comparison = 0.0, seconds_identification = 0.0;
    double seconds_total = 0.0;
};

// Throws std::runtime_error when the engine cannot be started.
EvaluationResult evaluate(const SampleSource& source, const Extractor& extractor,
                          const EvaluationSettings& settings);

// The subjects left out of the store: round(share x count) of them, at most count - 1, chosen by
// a shuffle seeded with `seed` (the same on every machine).
std::vector<bool> choose_left_out(int count, double share, std::uint32_t seed);

// Median and 90th percentile of the times (the vector is reordered).
CallTimes summarise_times(std::vector<float>& times_ms);

}  // namespace xvpalm::eval
