#include "merge_codes.h"

#include <algorithm>

#include "engine_params.h"
#include "match_codes.h"

namespace xvirpalm {
namespace {

// The codes that agree with one central code, that one first: of every code, those within the
// merge level of it; the code with the most such partners wins, of equals the one nearest its
// farthest partner, then the one of the smallest sum. One bad capture of three (a palm moved or
// blurred) is left out and the two that agree are merged; the kept codes must be more than half
// of all, so two different palms of two, or three of three, are refused, and so is a hand
// switched half-way (two and two). Empty when no majority agrees.
std::vector<std::size_t> agreeing_codes(const std::vector<std::vector<double>>& distance) {
    const std::size_t n = distance.size();
    std::vector<std::size_t> best;
    double best_far = 0, best_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t> kept{i};
        double far = 0, sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || distance[i][j] > params::kMergeMaxDistance) continue;
            kept.push_back(j);
            far = std::max(far, distance[i][j]);
            sum += distance[i][j];
        }
        const bool better = kept.size() > best.size() ||
            (kept.size() == best.size() && (far < best_far || (far == best_far && sum < best_sum)));
        if (better) {
            best = std::move(kept);
            best_far = far;
            best_sum = sum;
        }
    }
    if (2 * best.size() <= n) best.clear();
    return best;
}

}  // namespace

MergeOutcome merge_codes(const std::vector<VeinCode>& codes) {
    MergeOutcome out;
    const std::size_t n = codes.size();
    if (n == 0) {
        out.status = XVIRPALM_ERR_BAD_ARGUMENT;
        return out;
    }
    std::vector<std::vector<double>> distance(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            distance[i][j] = distance[j][i] = match_codes(codes[i], codes[j]).distance;
    const std::vector<std::size_t> kept = agreeing_codes(distance);
    if (kept.empty()) {
        out.status = XVIRPALM_ERR_DIFFERENT_PALMS;
        return out;
    }

    // Every kept code aligned to the central one (the first kept), by the matcher's search.
    const std::size_t centre = kept.front();
    std::vector<VeinCode> aligned;
    aligned.reserve(kept.size());
    for (const std::size_t i : kept) {
        if (i == centre) { aligned.push_back(codes[i]); continue; }
        const MatchResult m = match_rotated(codes[centre], RotatedCodes(codes[i]), params::kMaxShift);
        aligned.push_back(shift_code(transform_code(codes[i], m.transform), m.dx, m.dy));
    }

    const std::size_t m = aligned.size();
    const int needed = m < std::size_t(params::kMinMergeVotes) ? int(m) : params::kMinMergeVotes;
    for (int p = 0; p < VeinCode::kPlanes; ++p) {
        for (int y = 0; y < VeinCode::kRows; ++y) {
            VeinCode::Row code = 0, valid = 0;
            for (int x = 0; x < VeinCode::kCols; ++x) {
                int votes = 0, ones = 0;
                for (const auto& c : aligned) {
                    if (!(c.valid[p][y] >> x & 1ull)) continue;
                    ++votes;
                    ones += int(c.code[p][y] >> x & 1ull);
                }
                // A tie is no majority: the bit is unstable.
                if (votes < needed || 2 * ones == votes) continue;
                valid |= VeinCode::Row(1) << x;
                if (2 * ones > votes) code |= VeinCode::Row(1) << x;
            }
            out.code.code[p][y] = code;
            out.code.valid[p][y] = valid;
        }
    }
    return out;
}

}  // namespace xvirpalm
