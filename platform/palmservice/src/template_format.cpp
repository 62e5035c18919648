#include "template_format.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "crc32.h"
#include "engine_params.h"

namespace xvirpalm {
namespace {

constexpr std::uint8_t kMagic[4] = {'X', 'V', 'P', 'T'};
constexpr std::size_t kHeader = XVIRPALM_TEMPLATE_HEADER_SIZE;
constexpr std::size_t kCrcOffset = 28;
constexpr int kCells = VeinCode::kRows * VeinCode::kCols;
constexpr std::size_t kPlaneBytes = (kCells + 7) / 8;
constexpr std::size_t kPayload = 2 * VeinCode::kPlanes * kPlaneBytes;
constexpr std::uint8_t kFlagMerged = 1;

void put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void put32(std::uint8_t* p, std::uint32_t v) { put16(p, v & 0xFFFFu); put16(p + 2, v >> 16); }
std::uint32_t get16(const std::uint8_t* p) { return p[0] | (std::uint32_t(p[1]) << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

// A plane is its rows one after the other, cell x of row y at bit y * kCols + x, bytes least
// significant first: each row is one little-endian word, so a plane is copied whole.
static_assert(sizeof(VeinCode::Row) * 8 == VeinCode::kCols, "a row is one whole word");
static_assert(sizeof(VeinCode::Plane) == kPlaneBytes, "a plane is its rows and nothing more");

VeinCode::Row little_endian(VeinCode::Row row) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof row == 4) return __builtin_bswap32(row);
    else return __builtin_bswap64(row);
#else
    return row;
#endif
}

void pack_plane(VeinCode::Plane plane, std::uint8_t* out) {
    for (auto& row : plane) row = little_endian(row);
    std::memcpy(out, plane.data(), kPlaneBytes);
}

void unpack_plane(const std::uint8_t* in, VeinCode::Plane& plane) {
    std::memcpy(plane.data(), in, kPlaneBytes);
    for (auto& row : plane) row = little_endian(row);
}

// The header names the finest filter scale; the settings hash covers all of them.
int wavelength_hundredths() { return int(std::lround(params::kGaborScales[0].wavelength * 100)); }

}  // namespace

std::size_t template_size() { return kHeader + kPayload; }

std::string settings_text() {
    std::ostringstream s;
    s.precision(17);
#define XVIRPALM_SETTING(name) s << #name << '=' << params::name << ' '
    // Where the palm square lies and how it is turned: the hand's mask, its centre, radius and
    // direction (finger valleys, finger roots, the arm).
    XVIRPALM_SETTING(kDetectLongSide);
    XVIRPALM_SETTING(kHandLevelShare);
    XVIRPALM_SETTING(kRidgeShare);
    XVIRPALM_SETTING(kAxisDiscRadius);
    XVIRPALM_SETTING(kMinValleyDepth);
    XVIRPALM_SETTING(kValleyFullWeight);
    XVIRPALM_SETTING(kValleySplitDepth);
    XVIRPALM_SETTING(kValleyMinDistance);
    XVIRPALM_SETTING(kValleyMaxDistance);
    XVIRPALM_SETTING(kValleyProbeOut);
    XVIRPALM_SETTING(kMaxFingerWidth);
    XVIRPALM_SETTING(kValleyGapDeg);
    XVIRPALM_SETTING(kValleySpanDeg);
    XVIRPALM_SETTING(kMinValleyArmAngleDeg);
    XVIRPALM_SETTING(kFingerBandInner);
    XVIRPALM_SETTING(kFingerBandOuter);
    XVIRPALM_SETTING(kFingerSectorDeg);
    XVIRPALM_SETTING(kMinFingerBandShare);
    XVIRPALM_SETTING(kMaxRootsTurnDeg);
    XVIRPALM_SETTING(kMinArmWidth);
    // The square itself and what is coded of it.
    XVIRPALM_SETTING(kMinFingerValleyDepth);
    XVIRPALM_SETTING(kMaxFingerGapRadii);
    XVIRPALM_SETTING(kTouchingFingersLevelShare);
    XVIRPALM_SETTING(kSameNotchRadii);
    XVIRPALM_SETTING(kSameGapDarkShare);
    XVIRPALM_SETTING(kMinValleySpan);
    XVIRPALM_SETTING(kMaxValleySpan);
    XVIRPALM_SETTING(kTypicalValleySpan);
    XVIRPALM_SETTING(kMaxMiddleValleyShift);
    XVIRPALM_SETTING(kMaxValleyDip);
    XVIRPALM_SETTING(kMaxValleyBulge);
    XVIRPALM_SETTING(kFingerProbeOut);
    XVIRPALM_SETTING(kMaxFingersAcrossShare);
    XVIRPALM_SETTING(kMinValleyBorderRadii);
    XVIRPALM_SETTING(kMinSquareValleyArmDeg);
    XVIRPALM_SETTING(kNearValleyCost);
    XVIRPALM_SETTING(kMinPalmFromValleys);
    XVIRPALM_SETTING(kMinFingerValleyRadii);
    XVIRPALM_SETTING(kMinOuterValleyRadii);
    XVIRPALM_SETTING(kMinPairValleyRadii);
    XVIRPALM_SETTING(kMaxPalmShiftAlongValleys);
    XVIRPALM_SETTING(kValleyRefineReach);
    XVIRPALM_SETTING(kRoiSidePerValleySpan);
    XVIRPALM_SETTING(kRoiBelowValleys);
    XVIRPALM_SETTING(kRoiSidePerRadius);
    XVIRPALM_SETTING(kRoiAboveCentre);
    XVIRPALM_SETTING(kRoiSize);
    XVIRPALM_SETTING(kRoiOversample);
    XVIRPALM_SETTING(kSaturatedLevel);
    XVIRPALM_SETTING(kDarkLevel);
    XVIRPALM_SETTING(kEnhanceSigma);
    XVIRPALM_SETTING(kOrientations);
    XVIRPALM_SETTING(kCodeStride);
    XVIRPALM_SETTING(kCodeBits);
    XVIRPALM_SETTING(kMinResponseShare);
    // A merged registration's bits.
    XVIRPALM_SETTING(kMinMergeVotes);
#undef XVIRPALM_SETTING
    s << "kGaborScales=";
    for (const auto& scale : params::kGaborScales) s << scale.wavelength << '/' << scale.sigma << ',';
    return s.str();
}

std::uint32_t settings_hash() {
    static const std::uint32_t hash = [] {
        const std::string text = settings_text();
        return crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }();
    return hash;
}

std::size_t write_template(const Template& tpl, std::uint8_t* out, std::size_t capacity) {
    if (capacity < template_size()) return 0;
    std::memset(out, 0, template_size());
    std::memcpy(out, kMagic, 4);
    put16(out + 4, XVIRPALM_TEMPLATE_VERSION);
    out[6] = std::uint8_t(tpl.kind);
    out[7] = tpl.merged ? kFlagMerged : 0;
    put16(out + 8, params::kRoiSize);
    out[10] = std::uint8_t(VeinCode::kCols);
    out[11] = std::uint8_t(VeinCode::kRows);
    out[12] = std::uint8_t(params::kOrientations);
    out[13] = std::uint8_t(params::kCodeBits);
    put16(out + 14, std::uint32_t(wavelength_hundredths()));
    put32(out + 16, settings_hash());
    put32(out + 20, std::uint32_t(kPayload));
    put16(out + 24, std::uint32_t(tpl.quality));
    put16(out + 26, std::uint32_t(tpl.code.valid_bits() / VeinCode::kPlanes));
    std::uint8_t* payload = out + kHeader;
    for (int p = 0; p < VeinCode::kPlanes; ++p) {
        pack_plane(tpl.code.code[p], payload + p * kPlaneBytes);
        pack_plane(tpl.code.valid[p], payload + (VeinCode::kPlanes + p) * kPlaneBytes);
    }
    put32(out + kCrcOffset, crc32(out, template_size()));
    return template_size();
}

XvIRPalmError read_template(const std::uint8_t* data, std::size_t available, Template& out) {
    if (data == nullptr || available < kHeader) return XVIRPALM_ERR_INVALID_TEMPLATE;
    if (std::memcmp(data, kMagic, 4) != 0) return XVIRPALM_ERR_INVALID_TEMPLATE;
    const std::uint8_t kind = data[6];
    if (kind != XVIRPALM_KIND_REGISTRATION && kind != XVIRPALM_KIND_COMPARISON)
        return XVIRPALM_ERR_INVALID_TEMPLATE;
    // The readable copy of the code's shape must agree as well as the hash of every setting.
    const bool same_settings = get16(data + 4) == XVIRPALM_TEMPLATE_VERSION &&
                               get32(data + 16) == settings_hash() &&
                               get16(data + 8) == params::kRoiSize &&
                               data[10] == VeinCode::kCols && data[11] == VeinCode::kRows &&
                               data[12] == params::kOrientations && data[13] == params::kCodeBits &&
                               get16(data + 14) == std::uint32_t(wavelength_hundredths());
    // Never read past a payload of another size: its length is not known to be true.
    if (get32(data + 20) != kPayload)
        return same_settings ? XVIRPALM_ERR_INVALID_TEMPLATE : XVIRPALM_ERR_SETTINGS_MISMATCH;
    if (available < template_size()) return XVIRPALM_ERR_INVALID_TEMPLATE;
    std::uint8_t header[kHeader];
    std::memcpy(header, data, kHeader);
    put32(header + kCrcOffset, 0);
    std::uint32_t crc = crc32(header, kHeader);
    crc = crc32(data + kHeader, kPayload, crc);
    if (crc != get32(data + kCrcOffset)) return XVIRPALM_ERR_INVALID_TEMPLATE;
    if (!same_settings) return XVIRPALM_ERR_SETTINGS_MISMATCH;
    if (data[7] & ~kFlagMerged) return XVIRPALM_ERR_INVALID_TEMPLATE;

    out.kind = TemplateKind(kind);
    out.merged = (data[7] & kFlagMerged) != 0;
    out.quality = int(get16(data + 24));
    const std::uint8_t* payload = data + kHeader;
    for (int p = 0; p < VeinCode::kPlanes; ++p) {
        unpack_plane(payload + p * kPlaneBytes, out.code.code[p]);
        unpack_plane(payload + (VeinCode::kPlanes + p) * kPlaneBytes, out.code.valid[p]);
    }
    if (out.quality > 100) return XVIRPALM_ERR_INVALID_TEMPLATE;
    if (get16(data + 26) != std::uint32_t(out.code.valid_bits() / VeinCode::kPlanes))
        return XVIRPALM_ERR_INVALID_TEMPLATE;
    return XVIRPALM_OK;
}

}  // namespace xvirpalm
