// Templates as bytes: a 32-byte header (magic, version, kind, the code settings, payload size,
// CRC-32) and the packed code and validity planes. The layout is described in
// xvirpalm_engine.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

enum class TemplateKind : std::uint8_t {
    registration = XVIRPALM_KIND_REGISTRATION,
    comparison = XVIRPALM_KIND_COMPARISON
};

struct Template {
    TemplateKind kind = TemplateKind::comparison;
    bool merged = false;
    int quality = 0;
    VeinCode code;
};

// Bytes a template takes with this build's settings (both kinds are the same size).
std::size_t template_size();

// Every setting that shapes a template, as `name=value` words: where the palm square is cut
// (detection and region), how it is coded, how captures merge. Settings that only refuse a palm
// or only steer matching and search are left out: they do not make old templates wrong.
std::string settings_text();

// Hash of settings_text(); templates carry it, and one made with other settings is refused.
std::uint32_t settings_hash();

// Writes the template; returns the bytes written, or 0 when `capacity` is too small.
std::size_t write_template(const Template& tpl, std::uint8_t* out, std::size_t capacity);

// Reads and checks a template from at most `available` bytes: XVIRPALM_OK,
// XVIRPALM_ERR_INVALID_TEMPLATE (garbage, truncated, corrupted) or
// XVIRPALM_ERR_SETTINGS_MISMATCH (sound, but made with other settings or format version).
XvIRPalmError read_template(const std::uint8_t* data, std::size_t available, Template& out);

}  // namespace xvirpalm
