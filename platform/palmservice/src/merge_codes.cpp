#include "merge_codes.h"

#include <algorithm>
#include <limits>

#include "engine_params.h"
#include "match_codes.h"

namespace xvirpalm {

MergeOutcome merge_codes(const std::vector<VeinCode>& codes) {
    MergeOutcome out;
    const std::size_t n = codes.size();
    if (n == 0) {
        out.status = XVIRPALM_ERR_BAD_ARGUMENT;
        return out;
    }
    // The most central code: the nearest to its farthest partner (then the smallest sum).
    std::vector<std::vector<double>> distance(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            distance[i][j] = distance[j][i] = match_codes(codes[i], codes[j]).distance;
    std::size_t centre = 0;
    double lowest_far = std::numeric_limits<double>::max(), lowest_sum = lowest_far;
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0, far = 0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += distance[i][j];
            far = std::max(far, distance[i][j]);
        }
        if (far < lowest_far || (far == lowest_far && sum < lowest_sum)) {
            lowest_far = far;
            lowest_sum = sum;
            centre = i;
        }
    }
    if (lowest_far > params::kMergeMaxDistance) {
        out.status = XVIRPALM_ERR_DIFFERENT_PALMS;
        return out;
    }

    std::vector<VeinCode> aligned;
    aligned.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == centre) { aligned.push_back(codes[i]); continue; }
        const MatchResult m = match_rotated(codes[centre], RotatedCodes(codes[i]), params::kMaxShift);
        aligned.push_back(shift_code(transform_code(codes[i], m.transform), m.dx, m.dy));
    }

    const int needed = n < std::size_t(params::kMinMergeVotes) ? int(n) : params::kMinMergeVotes;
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
