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
constexpr double kNoiseUnit = 32.0;      // noise table entries are N(0, 1) times this
constexpr std::size_t kNoiseTableSize = 1u << 18;

// Read noise plus shot noise: brighter pixels are noisier. Scaled for the noise table's units.
const std::array<float, 256>& noise_sigma() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) t[v] = static_cast<float>(std::sqrt(3.0 + 0.1 * v) / kNoiseUnit);
        return t;
    }();
    return table;
}

// Normal noise drawn once; each row of each frame reads it from its own random offset, which
// is as good as fresh noise to the eye and to any detector, at the cost of a table read.
const std::array<std::int8_t, kNoiseTableSize>& noise_table() {
    static const std::array<std::int8_t, kNoiseTableSize> table = [] {
        std::array<std::int8_t, kNoiseTableSize> t{};
        Rng rng(0x6e015eULL);
        for (auto& v : t) v = static_cast<std::int8_t>(std::clamp(std::lround(rng.normal() * kNoiseUnit), -127L, 127L));
        return t;
    }();
    return table;
}

}  // namespace

void expose(std::uint8_t* frame, int width, int height, const Lighting& light,
            std::uint64_t noise_seed, const std::uint8_t* glare) {
    if (frame == nullptr || width <= 0 || height <= 0) return;
    const auto& sigma = noise_sigma();
    const auto& noise = noise_table();
    // The light sits over the middle of the frame; a Gaussian falloff is separable, so it costs
    // one table per axis.
    const double half = 0.5 * std::max(width, height);
    std::vector<float> fall_x(width), grad_x(width), lit(width), floor(width);
    for (int x = 0; x < width; ++x) {
        const double n = (x + 0.5 - 0.5 * width) / half;
        fall_x[x] = static_cast<float>(std::exp(-kVignette * n * n));
        grad_x[x] = static_cast<float>(kGradient * light.light_dx * n + light.slope_x * (x - light.near_x));
    }
    const float noise_gain = static_cast<float>(light.noise);
    const float skin = kSkinLevel / 255.0f * static_cast<float>(light.gain);
    for (int y = 0; y < height; ++y) {
        const double ny = (y + 0.5 - 0.5 * height) / half;
        const float fall_y = static_cast<float>(std::exp(-kVignette * ny * ny));
        const float grad_y = static_cast<float>(kGradient * light.light_dy * ny + light.slope_y * (y - light.near_y));
        for (int x = 0; x < width; ++x) {
            const float fall = fall_x[x] * fall_y;
            lit[x] = skin * std::max(0.0f, fall * (1.0f + grad_x[x] + grad_y));
            floor[x] = kBackground + kGlow * fall;
        }
        const std::size_t offset = hash_seed(noise_seed, static_cast<std::uint64_t>(y), 0x5e45ULL);
        std::uint8_t* row = frame + static_cast<std::size_t>(y) * width;
        const std::uint8_t* shine = glare ? glare + static_cast<std::size_t>(y) * width : nullptr;
        for (int x = 0; x < width; ++x) {
            const float reflected = shine ? static_cast<float>(row[x] + shine[x]) : static_cast<float>(row[x]);
            const float v = reflected * lit[x] + floor[x];
            const int level = std::clamp(static_cast<int>(v), 0, 255);
            const float out = v + noise[(offset + x) & (kNoiseTableSize - 1)] * sigma[level] * noise_gain + 0.5f;
            row[x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(out), 0, 255));
        }
    }
}

}  // namespace xvpalm::render
