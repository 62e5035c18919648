// The evaluation protocol: every capture extracted, each subject enrolled from its captures
// (registrations merged), every enrolled template compared 1:1 with every probe (or every
// capture with every other), and every probe searched 1:N in a store that leaves out a share of
// the subjects (the open set). The reference method codes the same captures and is compared on
// the same pairs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extractor.h"
#include "pair_protocol.h"
#include "reference_code.h"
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
    PairProtocol pairs = PairProtocol::enrolment;
    bool reference = true;           // the reference method beside the engine
    bool keep_scores = false;        // every 1:1 score, for the CSV
    bool progress = false;           // progress bars on standard error
};

struct ScoreRecord {
    std::uint32_t enrolled;    // enrolment pairs: the enrolled subject; all pairs: the first
                               // capture's sample
    std::uint32_t probe;       // the probe's sample
    std::int32_t score;
    float reference_distance;  // NaN without the reference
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

// The reference method's comparisons, on its own scale (reference::similarity of the distance).
struct ReferenceResult {
    bool enabled = false;
    std::uint64_t captures = 0;          // captures offered to it
    std::uint64_t coded = 0;             // with a region to code (frames: the engine placed it)
    int enrolled = 0;                    // subjects with every enrolment capture coded
    // On the pairs the engine compared, and on every pair of the protocol it coded.
    ScoreHistogram genuine = scale(), impostor = scale();
    ScoreHistogram coded_genuine = scale(), coded_impostor = scale();
    std::uint64_t impostor_pairs = 0;    // possible among what it coded, before sampling
    CallTimes coding_times;              // one region: cut (frames), filters and code
    CallTimes comparison_times;          // one pair: the best over the enrolment's codes
    static ScoreHistogram scale() { return ScoreHistogram::on_scale(reference::kSimilarityScale); }
    // Whether the engine compared fewer pairs than the reference could.
    bool engine_pairs_differ() const {
        return genuine.total() != coded_genuine.total() || impostor.total() != coded_impostor.total();
    }
};

struct EvaluationResult {
    std::string engine_version;
    std::string source;
    int threads = 0;
    PairProtocol pairs = PairProtocol::enrolment;
    int enrolment_size = 3;
    bool regions_of_interest = false;  // the captures are regions, past detection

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
    ReferenceResult reference;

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
