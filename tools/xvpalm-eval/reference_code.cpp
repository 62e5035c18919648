#include "reference_code.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace xvpalm::eval::reference {
namespace {

// The filters: the real (even) part of a Gabor function whose envelope spans 1.5 octaves of
// frequency (kappa = sqrt(2 ln 2) (2^1.5 + 1) / (2^1.5 - 1)), twice as long along the line as
// across it, with its mean taken out so that brightness alone answers nothing. The wavelength
// is the published palm-line filter's (about 0.09 cycles per pixel of a 128-pixel region).
constexpr double kWavelength = 11.0;
constexpr double kOctaves = 1.5;
// Six answers closer than this (grey levels) are a flat patch: no orientation.
constexpr double kFlatSpread = 1e-3;

constexpr std::array<std::uint8_t, kOrientations> kBits = {0b000, 0b001, 0b011,
                                                          0b111, 0b110, 0b100};

// The filters are applied through one spectrum of the region and one of each filter (made
// once): six inverse transforms in place of six convolutions of a 37 x 37 kernel.
struct FilterBank {
    std::array<cv::Mat, kOrientations> kernels;  // CV_32F, (2 radius + 1) squared
    std::array<cv::Mat, kOrientations> spectra;  // CV_32FC2, padded x padded
    int radius = 0;
    int padded = 0;  // the region with `radius` of reflected border each side, made DFT-friendly

    FilterBank() {
        const double pi = std::acos(-1.0);
        const double omega = 2.0 * pi / kWavelength;
        const double two_octaves = std::pow(2.0, kOctaves);
        const double kappa = std::sqrt(2.0 * std::log(2.0)) * (two_octaves + 1.0) / (two_octaves - 1.0);
        const double sigma_across = kappa / omega, sigma_along = 2.0 * kappa / omega;
        radius = int(std::ceil(2.0 * sigma_along));
        padded = cv::getOptimalDFTSize(kRegionSide + 2 * radius);
        for (int o = 0; o < kOrientations; ++o) {
            // A line at angle phi as seen (y up) runs along (cos phi, -sin phi) in image
            // coordinates (y down); the wave runs across it.
            const double phi = o * pi / kOrientations;
            const double along_x = std::cos(phi), along_y = -std::sin(phi);
            cv::Mat wave(2 * radius + 1, 2 * radius + 1, CV_64F), envelope(wave.size(), CV_64F);
            for (int y = -radius; y <= radius; ++y) {
                for (int x = -radius; x <= radius; ++x) {
                    const double along = x * along_x + y * along_y;
                    const double across = -x * along_y + y * along_x;
                    const double e = std::exp(-across * across / (2 * sigma_across * sigma_across) -
                                              along * along / (2 * sigma_along * sigma_along));
                    envelope.at<double>(y + radius, x + radius) = e;
                    wave.at<double>(y + radius, x + radius) = e * std::cos(omega * across);
                }
            }
            // Zero mean by taking away a share of the envelope itself, as the continuous filter's
            // DC term does: the kernel stays smooth to its edge.
            cv::Mat kernel = wave - envelope * (cv::sum(wave)[0] / cv::sum(envelope)[0]);
            kernel /= cv::norm(kernel, cv::NORM_L1) / 2.0;  // a unit step answers about 1
            kernel.convertTo(kernels[std::size_t(o)], CV_32F);
            // The kernel's centre at the origin, wrapped round: a convolution in the spectrum.
            cv::Mat wrapped = cv::Mat::zeros(padded, padded, CV_32F);
            for (int y = -radius; y <= radius; ++y)
                for (int x = -radius; x <= radius; ++x)
                    wrapped.at<float>((y + padded) % padded, (x + padded) % padded) =
                        kernels[std::size_t(o)].at<float>(y + radius, x + radius);
            cv::dft(wrapped, spectra[std::size_t(o)], cv::DFT_COMPLEX_OUTPUT);
        }
    }
};

const FilterBank& filters() {
    static const FilterBank bank;
    return bank;
}

cv::Mat to_region_size(const cv::Mat& region) {
    CV_Assert(!region.empty() && region.type() == CV_8UC1);
    if (region.cols == kRegionSide && region.rows == kRegionSide) return region;
    cv::Mat out;
    const bool shrinking = region.cols > kRegionSide || region.rows > kRegionSide;
    cv::resize(region, out, cv::Size(kRegionSide, kRegionSide), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// Two rows to a 64-bit word (row y in the low half, row y + 1 in the high half), so the
// search's inner loop handles two rows at a time.
using PairWord = std::uint64_t;
constexpr PairWord kLowRow = 0xffffffffull;

PairWord pair(const std::array<std::uint32_t, kGrid>& rows, int y, bool both) {
    const PairWord low = rows[std::size_t(y)];
    return both ? low | PairWord(rows[std::size_t(y) + 1]) << 32 : low;
}

// Each half moved by dx cells (cell x + dx of b onto cell x of a), bits shifted out of a row
// dropped rather than carried into the other.
PairWord shifted(PairWord w, int dx) {
    if (dx >= 0) {
        const PairWord keep = (kLowRow >> dx) | (kLowRow >> dx) << 32;
        return (w >> dx) & keep;
    }
    const PairWord keep = ((kLowRow << -dx) & kLowRow) | ((kLowRow << -dx) & kLowRow) << 32;
    return (w << -dx) & keep;
}

// Set bits per byte (0..8); the sum of the 16 words of a search step stays within a byte.
PairWord byte_counts(PairWord x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
}

int sum_bytes(PairWord x) {
    x = (x & 0x00ff00ff00ff00ffull) + ((x >> 8) & 0x00ff00ff00ff00ffull);  // 16-bit lanes
    return int((x * 0x0001000100010001ull) >> 48);
}

int popcount(std::uint32_t w) {
    return sum_bytes(byte_counts(w));
}

}  // namespace

int CompetitiveCode::orientation(int x, int y) const {
    const std::uint32_t bit = 1u << x;
    if ((valid[std::size_t(y)] & bit) == 0) return -1;
    const int bits = ((planes[0][std::size_t(y)] & bit) ? 1 : 0) |
                     ((planes[1][std::size_t(y)] & bit) ? 2 : 0) |
                     ((planes[2][std::size_t(y)] & bit) ? 4 : 0);
    for (int o = 0; o < kOrientations; ++o)
        if (kBits[std::size_t(o)] == bits) return o;
    return -1;
}

void CompetitiveCode::set_orientation(int x, int y, int o) {
    const std::uint32_t bit = 1u << x;
    const auto row = std::size_t(y);
    for (auto& plane : planes) plane[row] &= ~bit;
    valid[row] &= ~bit;
    if (o < 0 || o >= kOrientations) return;
    valid[row] |= bit;
    for (std::size_t p = 0; p < 3; ++p)
        if (kBits[std::size_t(o)] & (1u << p)) planes[p][row] |= bit;
}

int CompetitiveCode::valid_cells() const {
    int n = 0;
    for (std::uint32_t w : valid) n += popcount(w);
    return n;
}

CompetitiveCode encode(const cv::Mat& region, const cv::Mat& inside) {
    const FilterBank& bank = filters();
    cv::Mat grey, padded, spectrum;
    to_region_size(region).convertTo(grey, CV_32F);
    // Reflected beyond its edges, so the filters see no step there; the transform's wrap-round
    // stays in the border the answers inside never reach.
    const int r = bank.radius, extra = bank.padded - kRegionSide - 2 * r;
    cv::copyMakeBorder(grey, padded, r, r + extra, r, r + extra, cv::BORDER_REFLECT);
    cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);
    // The answer of each filter averaged over each cell.
    std::array<cv::Mat, kOrientations> cells;
    for (int o = 0; o < kOrientations; ++o) {
        cv::Mat product, answer;
        cv::mulSpectrums(spectrum, bank.spectra[std::size_t(o)], product, 0);
        cv::idft(product, answer, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
        cv::resize(answer(cv::Rect(r, r, kRegionSide, kRegionSide)), cells[std::size_t(o)],
                   cv::Size(kGrid, kGrid), 0, 0, cv::INTER_AREA);
    }
    cv::Mat cells_inside;
    if (!inside.empty()) {
        CV_Assert(inside.type() == CV_8UC1 && inside.cols == kRegionSide && inside.rows == kRegionSide);
        // A cell is inside when its least pixel is.
        cv::Mat least;
        cv::erode(inside, least, cv::Mat::ones(kCellSide, kCellSide, CV_8U), cv::Point(0, 0), 1,
                  cv::BORDER_CONSTANT, cv::Scalar(0));
        cells_inside.create(kGrid, kGrid, CV_8U);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                cells_inside.at<uchar>(y, x) = least.at<uchar>(y * kCellSide, x * kCellSide);
    }

    CompetitiveCode code;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            if (!cells_inside.empty() && cells_inside.at<uchar>(y, x) == 0) continue;
            int winner = 0;
            float least = std::numeric_limits<float>::max(), most = -least;
            for (int o = 0; o < kOrientations; ++o) {
                const float a = cells[std::size_t(o)].at<float>(y, x);
                if (a < least) {
                    least = a;
                    winner = o;
                }
                most = std::max(most, a);
            }
            if (double(most) - double(least) > kFlatSpread) code.set_orientation(x, y, winner);
        }
    }
    return code;
}

CodeDistance compare(const CompetitiveCode& a, const CompetitiveCode& b) {
    CodeDistance best;
    for (int dy = -kMaxShift; dy <= kMaxShift; ++dy) {
        const int first = std::max(0, -dy), end = std::min(kGrid, kGrid - dy);
        for (int dx = -kMaxShift; dx <= kMaxShift; ++dx) {
            // Three planes of differing bits add up, per cell, to the steps between the two
            // orientations: counted as (ones) + 2 (twos) of a carry-save add.
            PairWord ones = 0, twos = 0, cells = 0;
            for (int y = first; y < end; y += 2) {
                const bool both_rows = y + 1 < end;
                const PairWord valid = pair(a.valid, y, both_rows) &
                                       shifted(pair(b.valid, y + dy, both_rows), dx);
                PairWord d[3];
                for (std::size_t p = 0; p < 3; ++p)
                    d[p] = (pair(a.planes[p], y, both_rows) ^
                            shifted(pair(b.planes[p], y + dy, both_rows), dx)) & valid;
                ones += byte_counts(d[0] ^ d[1] ^ d[2]);
                twos += byte_counts((d[0] & d[1]) | (d[2] & (d[0] ^ d[1])));
                cells += byte_counts(valid);
            }
            const int compared = sum_bytes(cells);
            if (compared < kMinOverlapCells) continue;
            const int steps = sum_bytes(ones) + 2 * sum_bytes(twos);
            const double d = steps / (3.0 * compared);
            // Ties go to the smaller shift, so the result does not depend on the search order.
            const bool nearer = std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy);
            if (best.cells == 0 || d < best.distance || (d == best.distance && nearer))
                best = {d, dx, dy, compared};
        }
    }
    return best;
}

int similarity(double distance) {
    return kSimilarityScale - int(std::lround(std::clamp(distance, 0.0, 1.0) * kSimilarityScale));
}

double distance_at_similarity(int s) {
    return double(kSimilarityScale - std::clamp(s, 0, kSimilarityScale)) / kSimilarityScale;
}

}  // namespace xvpalm::eval::reference
