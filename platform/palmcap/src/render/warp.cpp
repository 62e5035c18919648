#include "warp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace xvpalm::render {
namespace {

constexpr int kFracBits = 16;
constexpr double kOne = 1 << kFracBits;

// To 16.16 fixed point, rounding half away from zero as llround does, without its call.
std::int64_t fixed(double v) {
    const double scaled = v * kOne;
    return static_cast<std::int64_t>(scaled + (scaled < 0.0 ? -0.5 : 0.5));
}

// n pixels from canvas point (x, y), stepping (dx, dy) per pixel: 16.16 fixed point, one add
// per pixel and axis.
void sample_run(const cv::Mat& canvas, double x, double y, double dx, double dy, int n,
                std::uint8_t* out) {
    const unsigned inner_cols = static_cast<unsigned>(canvas.cols - 1);
    const unsigned inner_rows = static_cast<unsigned>(canvas.rows - 1);
    // Beyond the canvas its border is replicated: coordinates clamp to its edge.
    const std::int64_t max_x = std::int64_t(canvas.cols - 1) << kFracBits;
    const std::int64_t max_y = std::int64_t(canvas.rows - 1) << kFracBits;
    const std::uint8_t* base = canvas.data;
    const std::size_t stride = canvas.step[0];
    const std::int64_t step_x = fixed(dx), step_y = fixed(dy);
    std::int64_t sx = fixed(x), sy = fixed(y);
    for (int i = 0; i < n; ++i, sx += step_x, sy += step_y) {
        std::int64_t cx = sx, cy = sy;
        std::int64_t ix = cx >> kFracBits, iy = cy >> kFracBits;
        if (static_cast<std::uint64_t>(ix) >= inner_cols || static_cast<std::uint64_t>(iy) >= inner_rows) {
            cx = std::clamp<std::int64_t>(cx, 0, max_x);
            cy = std::clamp<std::int64_t>(cy, 0, max_y);
            ix = std::min<std::int64_t>(cx >> kFracBits, canvas.cols - 2);
            iy = std::min<std::int64_t>(cy >> kFracBits, canvas.rows - 2);
            // At the far edge the weight goes all to the last column or row.
            if ((cx >> kFracBits) > ix) cx = (ix << kFracBits) + (1 << kFracBits) - 1;
            if ((cy >> kFracBits) > iy) cy = (iy << kFracBits) + (1 << kFracBits) - 1;
        }
        const std::uint32_t fx = static_cast<std::uint32_t>(cx >> 8) & 0xff;
        const std::uint32_t fy = static_cast<std::uint32_t>(cy >> 8) & 0xff;
        const std::uint8_t* p = base + static_cast<std::size_t>(iy) * stride + ix;
        const std::uint32_t top = p[0] * (256 - fx) + p[1] * fx;
        const std::uint32_t bottom = p[stride] * (256 - fx) + p[stride + 1] * fx;
        out[i] = static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    }
}

}  // namespace

void warp_canvas(const cv::Mat& canvas, const cv::Matx23d& m, int width, int height,
                 std::uint8_t* out) {
    CV_Assert(canvas.type() == CV_8U && canvas.cols >= 2 && canvas.rows >= 2);
    for (int y = 0; y < height; ++y)
        sample_run(canvas, m(0, 1) * y + m(0, 2), m(1, 1) * y + m(1, 2), m(0, 0), m(1, 0), width,
                   out + static_cast<std::size_t>(y) * width);
}

void warp_canvas(const cv::Mat& canvas, const std::function<cv::Point2d(cv::Point2d)>& map,
                 int width, int height, std::uint8_t* out) {
    CV_Assert(canvas.type() == CV_8U && canvas.cols >= 2 && canvas.rows >= 2);
    constexpr int g = kWarpGridStep;
    const int nx = (width - 1) / g + 2;
    const int ny = (height - 1) / g + 2;
    std::vector<cv::Point2d> nodes(static_cast<std::size_t>(nx) * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) nodes[std::size_t(j) * nx + i] = map({double(i * g), double(j * g)});
    std::vector<cv::Point2d> row(static_cast<std::size_t>(nx));
    for (int y = 0; y < height; ++y) {
        const int j = y / g;
        const double fy = double(y - j * g) / g;
        const cv::Point2d* top = &nodes[std::size_t(j) * nx];
        const cv::Point2d* bottom = top + nx;
        for (int i = 0; i < nx; ++i) row[i] = top[i] + (bottom[i] - top[i]) * fy;
        std::uint8_t* line = out + static_cast<std::size_t>(y) * width;
        for (int i = 0; i + 1 < nx && i * g < width; ++i) {
            const int n = std::min(g, width - i * g);
            const cv::Point2d step = (row[i + 1] - row[i]) * (1.0 / g);
            sample_run(canvas, row[i].x, row[i].y, step.x, step.y, n, line + i * g);
        }
    }
}

}  // namespace xvpalm::render
