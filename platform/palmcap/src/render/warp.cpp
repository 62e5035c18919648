#include "warp.h"

#include <algorithm>
#include <cmath>

namespace xvpalm::render {
namespace {

constexpr int kFracBits = 16;
constexpr double kOne = 1 << kFracBits;

// The slow path, for the canvas' border: coordinates clamp to the edge.
std::uint8_t sample_clamped(const cv::Mat& canvas, double sx, double sy) {
    const double cx = std::clamp(sx, 0.0, canvas.cols - 1.0);
    const double cy = std::clamp(sy, 0.0, canvas.rows - 1.0);
    const int ix = std::min(static_cast<int>(cx), canvas.cols - 2);
    const int iy = std::min(static_cast<int>(cy), canvas.rows - 2);
    const double fx = cx - ix;
    const double fy = cy - iy;
    const std::uint8_t* p = canvas.ptr<std::uint8_t>(iy) + ix;
    const std::size_t s = canvas.step[0];
    const double top = p[0] + fx * (p[1] - p[0]);
    const double bottom = p[s] + fx * (p[s + 1] - p[s]);
    return static_cast<std::uint8_t>(top + fy * (bottom - top) + 0.5);
}

}  // namespace

void warp_canvas(const cv::Mat& canvas, const cv::Matx23d& m, int width, int height,
                 std::uint8_t* out) {
    CV_Assert(canvas.type() == CV_8U && canvas.cols >= 2 && canvas.rows >= 2);
    const unsigned inner_cols = static_cast<unsigned>(canvas.cols - 1);
    const unsigned inner_rows = static_cast<unsigned>(canvas.rows - 1);
    const std::uint8_t* base = canvas.data;
    const std::size_t stride = canvas.step[0];
    // 16.16 fixed point along each row: one add per pixel and axis.
    const auto dx = static_cast<std::int64_t>(std::llround(m(0, 0) * kOne));
    const auto dy = static_cast<std::int64_t>(std::llround(m(1, 0) * kOne));
    for (int y = 0; y < height; ++y) {
        const double row_x = m(0, 1) * y + m(0, 2);
        const double row_y = m(1, 1) * y + m(1, 2);
        auto sx = static_cast<std::int64_t>(std::llround(row_x * kOne));
        auto sy = static_cast<std::int64_t>(std::llround(row_y * kOne));
        std::uint8_t* row = out + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, sx += dx, sy += dy) {
            const std::int64_t ix = sx >> kFracBits;
            const std::int64_t iy = sy >> kFracBits;
            if (static_cast<std::uint64_t>(ix) < inner_cols && static_cast<std::uint64_t>(iy) < inner_rows) {
                const std::uint32_t fx = static_cast<std::uint32_t>(sx >> 8) & 0xff;
                const std::uint32_t fy = static_cast<std::uint32_t>(sy >> 8) & 0xff;
                const std::uint8_t* p = base + static_cast<std::size_t>(iy) * stride + ix;
                const std::uint32_t top = p[0] * (256 - fx) + p[1] * fx;
                const std::uint32_t bottom = p[stride] * (256 - fx) + p[stride + 1] * fx;
                row[x] = static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
            } else {
                row[x] = sample_clamped(canvas, static_cast<double>(sx) / kOne, static_cast<double>(sy) / kOne);
            }
        }
    }
}

}  // namespace xvpalm::render
