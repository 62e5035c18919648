#include "sensor_response.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "random.h"

namespace xvpalm::render {
namespace {

constexpr float kSkinLevel = 214.0f;     // grey level of the palm centre at gain 1
constexpr float kBackground = 7.0f;      // dark level of the empty scanner
constexpr float kGlow = 9.0f;            // stray light on the background at the frame centre
constexpr double kVignette = 0.5;        // illumination falls off as exp(-k r^2)
constexpr double kGradient = 0.3;        // strength of the lighting gradient at |light_d| = 1

// Read noise plus shot noise: brighter pixels are noisier.
const std::array<float, 256>& noise_sigma() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) t[v] = static_cast<float>(std::sqrt(3.0 + 0.1 * v));
        return t;
    }();
    return table;
}

}  // namespace

void expose(std::uint8_t* frame, int width, int height, const Lighting& light,
            std::uint64_t noise_seed) {
    if (frame == nullptr || width <= 0 || height <= 0) return;
    const auto& sigma = noise_sigma();
    // The light sits over the middle of the frame; a Gaussian falloff is separable, so it costs
    // one table per axis.
    const double half = 0.5 * std::max(width, height);
    std::vector<float> fall_x(width), grad_x(width);
    for (int x = 0; x < width; ++x) {
        const double n = (x + 0.5 - 0.5 * width) / half;
        fall_x[x] = static_cast<float>(std::exp(-kVignette * n * n));
        grad_x[x] = static_cast<float>(kGradient * light.light_dx * n);
    }
    const float gain = static_cast<float>(light.gain);
    // Irwin-Hall: four 16-bit uniforms per 64-bit draw give a near-normal value cheaply.
    constexpr float kMean = 4.0f * 32767.5f;
    constexpr float kInvSd = 1.0f / 37837.2f;
    for (int y = 0; y < height; ++y) {
        const double ny = (y + 0.5 - 0.5 * height) / half;
        const float fall_y = static_cast<float>(std::exp(-kVignette * ny * ny));
        const float grad_y = static_cast<float>(kGradient * light.light_dy * ny);
        Rng rng(hash_seed(noise_seed, static_cast<std::uint64_t>(y), 0x5e45ULL));
        std::uint8_t* row = frame + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const float fall = fall_x[x] * fall_y;
            const float lit = std::max(0.0f, fall * (1.0f + grad_x[x] + grad_y));
            const float v = row[x] * (kSkinLevel / 255.0f) * gain * lit + kBackground + kGlow * fall;
            const std::uint64_t r = rng.next();
            const float n = (static_cast<float>((r & 0xffff) + ((r >> 16) & 0xffff) +
                                                ((r >> 32) & 0xffff) + (r >> 48)) - kMean) * kInvSd;
            const int level = static_cast<int>(std::min(v, 255.0f));
            const float out = v + n * sigma[level] + 0.5f;
            row[x] = static_cast<std::uint8_t>(std::clamp(out, 0.0f, 255.0f));
        }
    }
}

}  // namespace xvpalm::render
