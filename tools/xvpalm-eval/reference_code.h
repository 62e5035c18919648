// The reference method every report sets beside the engine: a plain Competitive Code, a
// published method for palm lines and veins. Six even Gabor filters on the region, the most
// negative answer (a dark line) names each cell's orientation, and two codes are compared by the
// angular difference of their orientations over the cells both hold, at the best of small shifts.
// It is this tool's own code and shares nothing with the engine's coding or matching, so the
// reports show where the engine stands against a known method on the same pairs.
#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace xvpalm::eval::reference {

inline constexpr int kRegionSide = 128;  // the region is scaled to this square before filtering
inline constexpr int kCellSide = 4;      // one code cell per 4 x 4 pixels of it
inline constexpr int kGrid = kRegionSide / kCellSide;  // 32 x 32 cells
inline constexpr int kOrientations = 6;  // 30 degrees apart
inline constexpr int kMaxShift = 3;      // cells, each way, both axes (about 10 % of the side)
// A shift must compare at least this many cells; fewer say nothing about the palm. At most
// kMaxShift cells each way, two full codes always share (32 - 3)^2 = 841.
inline constexpr int kMinOverlapCells = kGrid * kGrid / 4;

// One bit per cell in each row word: bit x of row y is cell (x, y), x to the right, y down.
// Orientation o (0..5) is held in three planes as 000 001 011 111 110 100, so the bits that
// differ between two cells count the steps between their orientations (0..3).
struct CompetitiveCode {
    std::array<std::array<std::uint32_t, kGrid>, 3> planes{};
    std::array<std::uint32_t, kGrid> valid{};

    int orientation(int x, int y) const;  // 0..5, or -1 where the cell holds none
    void set_orientation(int x, int y, int orientation);  // 0..5; -1 makes the cell invalid
    int valid_cells() const;
};

// Codes an 8-bit grey region of any size, fingers up: scaled to kRegionSide squared (area
// average when shrinking), filtered, one orientation per cell. Orientation o answers dark lines
// running at o x 30 degrees from the x axis, turning anticlockwise as the image is seen. A cell
// is invalid where `inside` (kRegionSide squared, optional) is 0 for any of its pixels, and where
// the six answers do not differ at all (a flat patch has no orientation).
CompetitiveCode encode(const cv::Mat& region, const cv::Mat& inside = cv::Mat());

struct CodeDistance {
    double distance = 1.0;  // 0 = the same orientations, 1 = every cell turned by 90 degrees
    int dx = 0, dy = 0;     // the best shift: cell (x, y) of a met cell (x + dx, y + dy) of b
    int cells = 0;          // cells compared there; 0 when no shift compares enough
};

// Sum of the angular differences / (3 x cells compared), the least over shifts of up to
// kMaxShift cells. Symmetric: compare(a, b) and compare(b, a) give the same distance.
CodeDistance compare(const CompetitiveCode& a, const CompetitiveCode& b);

// The reports keep distances on an integer scale, finer than the engine's scores, with the
// same sense: more is more alike.
inline constexpr int kSimilarityScale = 10000;
int similarity(double distance);                 // 10000 at distance 0, 0 at distance 1
double distance_at_similarity(int similarity);  // the inverse (accepts distances up to it)

}  // namespace xvpalm::eval::reference
