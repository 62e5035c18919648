// Writes the starting corpora of fuzz_extract and fuzz_templates into OUT/<fuzzer>/: frames of
// synthetic people, and templates the engine makes from them (whole, merged, truncated, with
// flipped bits, with changed header fields), in the layouts of fuzz_support.h.
// Usage: make_fuzz_seeds OUT
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <opencv2/core.hpp>

#include "fuzz_support.h"
#include "template_format.h"
#include "xvpalm/palm_render.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace xvpalm_fuzz;

namespace {

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Easy conditions: a seed is a frame the engine makes a template of, to start from.
xvpalm::render::Pose seed_pose(std::uint32_t person, std::uint32_t presentation, int width, int height) {
    return xvpalm::render::entry_pose(person, presentation, width, height, xvpalm::render::Difficulty::easy);
}

Bytes render(std::uint32_t person, std::uint32_t presentation, int width, int height) {
    Bytes frame(std::size_t(width) * height);
    const auto pose = seed_pose(person, presentation, width, height);
    xvpalm::render::render_palm(person, pose, 1000 + presentation, width, height, frame.data());
    return frame;
}

// What the engine makes of a seed frame, so the build log shows which seeds reach a template.
std::string describe(int width, int height, Bytes frame) {
    frame.resize(std::size_t(width) * height, 0);
    void* handle = nullptr;
    if (const int rc = XvPalmServiceInit(&handle, width, height, false); rc != XVIRPALM_OK)
        return "Init refuses the size (" + std::to_string(rc) + ")";
    Bytes reg(XVIRPALM_REG_TEMPLATE_CAPACITY), cmp(XVIRPALM_CMP_TEMPLATE_CAPACITY);
    int reg_size = int(reg.size()), cmp_size = int(cmp.size()), quality = 0;
    const int rc = XvPalmServiceExtractTemplate(nullptr, frame.data(), 1, reg.data(), &reg_size,
                                                cmp.data(), &cmp_size, &quality, nullptr);
    return "extraction " + std::to_string(rc) + ", quality " + std::to_string(quality);
}

std::string describe_region(int side, const Bytes& roi) {
    Bytes out(XVIRPALM_REG_TEMPLATE_CAPACITY);
    int size = int(out.size()), quality = 0;
    const int rc = xvirpalm_extract_roi_template(roi.data(), side, side, 1, out.data(), &size,
                                                 &quality);
    return "extraction " + std::to_string(rc) + ", quality " + std::to_string(quality);
}

// ---- fuzz_extract --------------------------------------------------------------------------

void extract_seeds(const fs::path& dir) {
    using L = ExtractLayout;
    struct Seed {
        const char* name;
        int person;  // 0: an empty scanner
        int width, height;
        std::uint8_t options;
        int size_word = 0;
        double kept = 1.0;  // share of the frame in the input (the rest is black)
    };
    const Seed seeds[] = {
        {"person1-240x320-registration", 1, 240, 320, 0},
        {"person2-240x320-comparison", 2, 240, 320, L::kComparison},
        {"person3-320x240-no-rect", 3, 320, 240, L::kNoRect},
        {"person4-160x200-any-quality", 4, 160, 200, L::kComparison | L::kAnyQuality},
        {"person5-128x128-size-word-799", 5, 128, 128, L::kOwnSize, 799},
        {"person6-128x128-size-word-800", 6, 128, 128, L::kOwnSize | L::kNoQuality, 800},
        {"person1-240x320-half-frame", 1, 240, 320, 0, 0, 0.5},
        {"empty-64x64", 0, 64, 64, L::kComparison},
        {"person7-63x100-refused-size", 7, 63, 100, 0},
    };
    for (const Seed& s : seeds) {
        Bytes frame(std::size_t(s.width) * s.height);
        if (s.person == 0)
            xvpalm::render::render_empty(1, s.width, s.height, frame.data());
        else
            frame = render(std::uint32_t(s.person), 0, s.width, s.height);
        frame.resize(std::size_t(double(frame.size()) * s.kept));
        Bytes input(L::kFrame);
        put16(input, L::kWidth, unsigned(s.width - 1));
        put16(input, L::kHeight, unsigned(s.height - 1));
        input[L::kOptions] = s.options;
        put16(input, L::kSizeWord, unsigned(s.size_word));
        input.insert(input.end(), frame.begin(), frame.end());
        write_file(dir / s.name, input);
        std::cout << "fuzz_extract/" << s.name << ": " << describe(s.width, s.height, frame)
                  << "\n";
    }

    // Regions of interest: a square on the palm of a full-size frame, upright as the hand is.
    struct Region { const char* name; int person; std::uint8_t options; double share; };
    const Region regions[] = {
        {"region-person8-registration", 8, L::kRegion, 0.5},
        {"region-person9-comparison", 9, L::kRegion | L::kComparison, 0.6},
        {"region-person8-too-small", 8, L::kRegion, 0.0},
    };
    for (const Region& r : regions) {
        const int width = 480, height = 640;
        const Bytes frame = render(std::uint32_t(r.person), 0, width, height);
        const auto pose = seed_pose(std::uint32_t(r.person), 0, width, height);
        const int side = std::max(15, int(r.share * xvpalm::render::nominal_palm_width(width, height)));
        const int left = std::clamp(int(pose.centre_x) - side / 2, 0, width - side);
        const int top = std::clamp(int(pose.centre_y) - side / 2, 0, height - side);
        Bytes roi;
        for (int y = top; y < top + side; ++y)
            roi.insert(roi.end(), frame.begin() + y * width + left,
                       frame.begin() + y * width + left + side);
        Bytes input(L::kFrame);
        put16(input, L::kWidth, unsigned(side - 1));
        put16(input, L::kHeight, unsigned(side - 1));
        input[L::kOptions] = r.options;
        input.insert(input.end(), roi.begin(), roi.end());
        write_file(dir / r.name, input);
        std::cout << "fuzz_extract/" << r.name << ": " << side << "x" << side << ", "
                  << describe_region(side, roi) << "\n";
    }
}

// ---- fuzz_templates ------------------------------------------------------------------------

constexpr int kWidth = 480, kHeight = 640;

Bytes extract(std::uint32_t person, std::uint32_t presentation, int type) {
    Bytes frame = render(person, presentation, kWidth, kHeight);
    Bytes reg(XVIRPALM_REG_TEMPLATE_CAPACITY), cmp(XVIRPALM_CMP_TEMPLATE_CAPACITY);
    int reg_size = int(reg.size()), cmp_size = int(cmp.size());
    const int rc = XvPalmServiceExtractTemplate(nullptr, frame.data(), type, reg.data(), &reg_size,
                                                cmp.data(), &cmp_size, nullptr, nullptr);
    if (rc != XVIRPALM_OK)
        throw std::runtime_error("extraction of person " + std::to_string(person) + " failed: " +
                                 std::to_string(rc));
    Bytes& out = type == XVIRPALM_KIND_REGISTRATION ? reg : cmp;
    out.resize(std::size_t(type == XVIRPALM_KIND_REGISTRATION ? reg_size : cmp_size));
    return out;
}

Bytes merge(std::uint32_t person) {
    Bytes a = extract(person, 0, 1), b = extract(person, 1, 1), c = extract(person, 2, 1);
    unsigned char* list[] = {a.data(), b.data(), c.data()};
    Bytes merged(XVIRPALM_REG_TEMPLATE_CAPACITY);
    int size = int(merged.size());
    const int rc = XvPalmServiceMergeTemplates(nullptr, list, 3, merged.data(), &size);
    if (rc != XVIRPALM_OK) throw std::runtime_error("merge failed: " + std::to_string(rc));
    merged.resize(std::size_t(size));
    return merged;
}

struct TemplateSeed {
    std::uint8_t options = 0;
    std::uint8_t merge_count = 3;
    std::uint8_t threshold = XVIRPALM_SCORE_THRESHOLD / 4;
    std::int8_t shortlist = 0;
    std::string id = "person-1";
    Bytes templates[TemplateLayout::kTemplates];

    Bytes bytes() const {
        Bytes out = {options, merge_count, threshold, std::uint8_t(shortlist),
                     std::uint8_t(id.size())};
        out.insert(out.end(), id.begin(), id.end());
        for (const Bytes& t : templates) {
            Bytes slot = t;
            slot.resize(xvirpalm::template_size(), 0);
            out.insert(out.end(), slot.begin(), slot.end());
        }
        return out;
    }
};

void template_seeds(const fs::path& dir) {
    using L = TemplateLayout;
    const Bytes reg1[3] = {extract(1, 0, 1), extract(1, 1, 1), extract(1, 2, 1)};
    const Bytes cmp1 = extract(1, 3, 2), reg2 = extract(2, 0, 1), cmp2 = extract(2, 3, 2);
    const Bytes merged1 = merge(1);
    const Bytes zeros(xvirpalm::template_size(), 0);

    std::vector<std::pair<std::string, TemplateSeed>> seeds;
    auto add = [&](const std::string& name, TemplateSeed seed) { seeds.emplace_back(name, seed); };

    TemplateSeed one_palm;  // merges; the second DBAdd meets the stored ID
    one_palm.templates[0] = reg1[0];
    one_palm.templates[1] = reg1[1];
    one_palm.templates[2] = reg1[2];
    add("one-palm-three-registrations", one_palm);

    TemplateSeed two_palms;  // registration replaced by another palm's, probed by the first
    two_palms.options = L::kReplace;
    two_palms.merge_count = 2;
    two_palms.id = "person-2";
    two_palms.templates[0] = reg1[0];
    two_palms.templates[1] = reg2;
    two_palms.templates[2] = cmp1;
    add("two-palms-replace", two_palms);

    TemplateSeed merged;  // a merged registration against probes; count 5 repeats the three
    merged.merge_count = 5;
    merged.threshold = 0;
    merged.shortlist = 1;
    merged.templates[0] = merged1;
    merged.templates[1] = cmp1;
    merged.templates[2] = cmp2;
    add("merged-and-probes", merged);

    TemplateSeed small = one_palm;  // merge into a buffer of 99 x 8 = 792 bytes
    small.options = L::kOwnSize;
    small.shortlist = 99;
    add("merge-buffer-too-small", small);

    TemplateSeed enrol = two_palms;  // the enrolment check with a registration probe
    enrol.options = 0;
    enrol.templates[2] = reg1[1];
    enrol.threshold = 250;  // 1000: the highest threshold
    add("enrolment-check", enrol);

    TemplateSeed ids = one_palm;
    ids.id = std::string(XVIRPALM_ID_MAX_LENGTH, 'i');
    add("id-63-bytes", ids);
    ids.id = std::string(XVIRPALM_ID_MAX_LENGTH + 1, 'i');
    add("id-64-bytes", ids);
    ids.id = std::string("a\0b", 3);
    add("id-with-nul", ids);
    ids.id.clear();
    add("id-empty", ids);

    TemplateSeed never_filled = one_palm;
    never_filled.templates[1] = zeros;
    never_filled.threshold = 255;  // 1020: refused
    add("never-filled", never_filled);

    // Truncated: the input ends inside the second template.
    {
        Bytes cut = one_palm.bytes();
        cut.resize(L::kIds + one_palm.id.size() + xvirpalm::template_size() + 300);
        write_file(dir / "truncated-second", cut);
    }

    // Bit flips, as stored (the CRC refuses them) and with the CRC made good again (so the
    // decoder's other checks and the matcher see them).
    struct Flip { const char* name; std::size_t offset; std::uint8_t mask; };
    const Flip flips[] = {
        {"magic", 0, 0x01},          {"version", 4, 0x02},      {"kind", 6, 0x03},
        {"flags", 7, 0x02},          {"roi-side", 8, 0x01},     {"settings-hash", 16, 0x80},
        {"payload-size", 20, 0x01},  {"quality", 25, 0x01},     {"code-plane", 40, 0x10},
        {"mask-plane", 32 + 3 * 128 + 5, 0xFF},
    };
    for (const Flip& f : flips) {
        for (const bool fix : {false, true}) {
            TemplateSeed s = two_palms;
            s.options = std::uint8_t(fix ? (L::kFixCrcA | L::kFixCrcB | L::kFixCrcC) : 0) |
                        L::kReplace;
            s.templates[0] = reg1[0];
            s.templates[1] = reg1[1];
            s.templates[2] = cmp1;
            s.templates[f.offset % 3][f.offset] ^= f.mask;  // a different template each time
            add(std::string("flipped-") + f.name + (fix ? "-crc-fixed" : ""), s);
        }
    }

    for (const auto& [name, seed] : seeds) write_file(dir / name, seed.bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds OUT\n";
        return 2;
    }
    try {
        cv::setNumThreads(0);
        const fs::path out = argv[1];
        fs::create_directories(out / "fuzz_extract");
        fs::create_directories(out / "fuzz_templates");
        extract_seeds(out / "fuzz_extract");
        void* handle = nullptr;
        if (const int rc = XvPalmServiceInit(&handle, kWidth, kHeight, true); rc != XVIRPALM_OK)
            throw std::runtime_error("Init failed: " + std::to_string(rc));
        template_seeds(out / "fuzz_templates");
        XvPalmServiceFinal();
    } catch (const std::exception& e) {
        std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
