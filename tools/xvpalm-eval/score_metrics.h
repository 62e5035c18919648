// Error rates of an integer similarity score, by default on the engine's 0..1000 scale (the
// reference method keeps its distances on a finer one): a comparison is accepted when its score
// is at or above the threshold. Works on histograms, so every query is O(1) or one walk over the
// scale however many millions of comparisons there were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xvpalm::eval {

constexpr int kScoreMin = 0;
constexpr int kScoreMax = 1000;
constexpr int kMatchThreshold = 576;  // the program's rule: 576 or more is a match

class ScoreHistogram {
public:
    ScoreHistogram() : ScoreHistogram(std::vector<int>()) {}  // the engine's scale
    explicit ScoreHistogram(const std::vector<int>& scores, int top = kScoreMax);
    // An empty histogram of scores 0..top (named, so a list of one score is never a scale).
    static ScoreHistogram on_scale(int top) { return ScoreHistogram({}, top); }

    int top() const { return int(counts_.size()) - 1; }
    void add(int score);  // clamped into 0..top
    void merge(const ScoreHistogram& other);  // of the same scale
    std::uint64_t total() const { return total_; }
    std::uint64_t count(int score) const { return counts_[std::size_t(score)]; }
    std::uint64_t at_or_above(int threshold) const;  // threshold 0..top + 1
    double mean() const;
    double stddev() const;
    int quantile(double share) const;  // the smallest score with at least `share` at or below it
    int min() const;
    int max() const;

private:
    std::vector<std::uint64_t> counts_;
    // above_[t] = scores >= t, for t = 0..top + 1; rebuilt lazily after adds.
    mutable std::vector<std::uint64_t> above_;
    std::uint64_t total_ = 0;
    void index() const;
};

struct ErrorRates {
    double far = 0.0;  // impostor comparisons accepted / impostor comparisons
    double frr = 0.0;  // genuine comparisons rejected / genuine comparisons
    std::uint64_t false_accepts = 0;
    std::uint64_t false_rejects = 0;
};

// The functions below take a genuine and an impostor histogram of the same scale.

// Rates when accepting scores >= threshold (0..top + 1; top + 1 accepts nothing). An empty side
// gives a rate of 0.
ErrorRates rates_at(const ScoreHistogram& genuine, const ScoreHistogram& impostor, int threshold);

struct EqualErrorRate {
    double rate = 0.0;  // where the DET curve, joined linearly between thresholds, meets FAR = FRR
    int threshold = 0;  // the first threshold at which FAR <= FRR
};
EqualErrorRate equal_error_rate(const ScoreHistogram& genuine, const ScoreHistogram& impostor);

struct OperatingPoint {
    int threshold = 0;    // the lowest threshold that keeps FAR at or below the target
    ErrorRates rates;
    bool resolved = false;  // enough impostor comparisons (at least 1 / target) to see the target
};
OperatingPoint frr_at_far(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                          double target_far);

struct DetPoint {
    int threshold = 0;
    double far = 0.0;
    double frr = 0.0;
};
// One point per threshold at which FAR or FRR changes, from threshold 0 (everything accepted) to
// the first at which nothing is (FAR 0, FRR 1), FAR falling and FRR rising along the list.
std::vector<DetPoint> det_points(const ScoreHistogram& genuine, const ScoreHistogram& impostor);

// Decidability index d' = |mean_g - mean_i| / sqrt((var_g + var_i) / 2); 0 when undefined.
double decidability(const ScoreHistogram& genuine, const ScoreHistogram& impostor);

// The "rule of three": with no errors in n trials, the error rate is below 3 / n with 95 %
// confidence. 1 for n = 0.
double zero_error_upper_bound(std::uint64_t trials);

}  // namespace xvpalm::eval
