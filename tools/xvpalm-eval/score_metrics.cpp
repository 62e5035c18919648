#include "score_metrics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace xvpalm::eval {

ScoreHistogram::ScoreHistogram(const std::vector<int>& scores, int top)
    : counts_(std::size_t(std::max(top, 1)) + 1, 0) {
    for (int s : scores) add(s);
}

void ScoreHistogram::add(int score) {
    ++counts_[std::size_t(std::clamp(score, kScoreMin, top()))];
    ++total_;
    above_.clear();
}

void ScoreHistogram::merge(const ScoreHistogram& other) {
    if (other.counts_.size() != counts_.size()) throw std::logic_error("histograms of two scales");
    for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
    above_.clear();
}

void ScoreHistogram::index() const {
    if (!above_.empty()) return;
    above_.assign(counts_.size() + 1, 0);
    for (int t = top(); t >= kScoreMin; --t)
        above_[std::size_t(t)] = above_[std::size_t(t) + 1] + counts_[std::size_t(t)];
}

std::uint64_t ScoreHistogram::at_or_above(int threshold) const {
    index();
    return above_[std::size_t(std::clamp(threshold, kScoreMin, top() + 1))];
}

double ScoreHistogram::mean() const {
    if (total_ == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t s = 0; s < counts_.size(); ++s) sum += double(s) * double(counts_[s]);
    return sum / double(total_);
}

double ScoreHistogram::stddev() const {
    if (total_ < 2) return 0.0;
    const double m = mean();
    double sum = 0.0;
    for (std::size_t s = 0; s < counts_.size(); ++s)
        sum += (double(s) - m) * (double(s) - m) * double(counts_[s]);
    return std::sqrt(sum / double(total_ - 1));
}

int ScoreHistogram::quantile(double share) const {
    if (total_ == 0) return 0;
    const double need = std::clamp(share, 0.0, 1.0) * double(total_);
    std::uint64_t below = 0;
    for (int s = kScoreMin; s <= top(); ++s) {
        below += counts_[std::size_t(s)];
        if (below > 0 && double(below) >= need) return s;
    }
    return top();
}

int ScoreHistogram::min() const {
    for (int s = kScoreMin; s <= top(); ++s)
        if (counts_[std::size_t(s)] > 0) return s;
    return 0;
}

int ScoreHistogram::max() const {
    for (int s = top(); s >= kScoreMin; --s)
        if (counts_[std::size_t(s)] > 0) return s;
    return 0;
}

ErrorRates rates_at(const ScoreHistogram& genuine, const ScoreHistogram& impostor, int threshold) {
    ErrorRates r;
    r.false_accepts = impostor.at_or_above(threshold);
    r.false_rejects = genuine.total() - genuine.at_or_above(threshold);
    r.far = impostor.total() > 0 ? double(r.false_accepts) / double(impostor.total()) : 0.0;
    r.frr = genuine.total() > 0 ? double(r.false_rejects) / double(genuine.total()) : 0.0;
    return r;
}

EqualErrorRate equal_error_rate(const ScoreHistogram& genuine, const ScoreHistogram& impostor) {
    // FAR falls and FRR rises with the threshold, so they cross once; between two thresholds the
    // curve is taken as the straight segment joining their points.
    ErrorRates previous = rates_at(genuine, impostor, kScoreMin);
    for (int t = kScoreMin; t <= genuine.top() + 1; ++t) {
        const ErrorRates now = rates_at(genuine, impostor, t);
        if (now.far <= now.frr) {
            EqualErrorRate eer{now.far, t};
            if (t == kScoreMin || now.far == now.frr) {
                eer.rate = t == kScoreMin ? (now.far + now.frr) / 2.0 : now.far;
                return eer;
            }
            const double before = previous.far - previous.frr;  // > 0
            const double after = now.far - now.frr;             // < 0
            const double s = before / (before - after);
            eer.rate = previous.far + s * (now.far - previous.far);
            return eer;
        }
        previous = now;
    }
    return {0.0, genuine.top() + 1};  // both sides empty
}

OperatingPoint frr_at_far(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                          double target_far) {
    OperatingPoint p;
    p.resolved = target_far > 0.0 && double(impostor.total()) * target_far >= 1.0 - 1e-9;
    for (int t = kScoreMin; t <= genuine.top() + 1; ++t) {
        const ErrorRates r = rates_at(genuine, impostor, t);
        if (r.far <= target_far) {
            p.threshold = t;
            p.rates = r;
            return p;
        }
    }
    return p;  // unreachable: the threshold above the scale accepts nothing
}

std::vector<DetPoint> det_points(const ScoreHistogram& genuine, const ScoreHistogram& impostor) {
    std::vector<DetPoint> points;
    for (int t = kScoreMin; t <= genuine.top() + 1; ++t) {
        const ErrorRates r = rates_at(genuine, impostor, t);
        if (!points.empty() && points.back().far == r.far && points.back().frr == r.frr) continue;
        points.push_back({t, r.far, r.frr});
    }
    return points;
}

double decidability(const ScoreHistogram& genuine, const ScoreHistogram& impostor) {
    const double g = genuine.stddev(), i = impostor.stddev();
    const double spread = std::sqrt((g * g + i * i) / 2.0);
    if (genuine.total() == 0 || impostor.total() == 0 || spread == 0.0) return 0.0;
    return std::fabs(genuine.mean() - impostor.mean()) / spread;
}

double zero_error_upper_bound(std::uint64_t trials) {
    return trials == 0 ? 1.0 : std::min(1.0, 3.0 / double(trials));
}

}  // namespace xvpalm::eval
