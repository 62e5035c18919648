#include "eval_options.h"

#include <cstdlib>

#include "command_line.h"

namespace xvpalm::eval {
namespace {

using tools::ArgumentReader;
using tools::to_integer;

bool to_share(const std::string& text, double low, double high, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(v >= low && v <= high)) return false;
    out = v;
    return true;
}

bool to_size(const std::string& text, int& width, int& height) {
    const auto x = text.find_first_of("xX");
    long long w = 0, h = 0;
    if (x == std::string::npos || !to_integer(text.substr(0, x), 64, 4096, w) ||
        !to_integer(text.substr(x + 1), 64, 4096, h))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

}  // namespace

const char* usage_text() {
    return "Usage: xvpalm-eval --people N --presentations M [--seed S] [options]\n"
           "       xvpalm-eval --images DIR [--roi] [options]\n"
           "Measures the palm-vein engine (libxvirpalmserver.so) the way the program uses it:\n"
           "each subject enrolled from registration extractions (type 1) merged into one\n"
           "template, every other capture a probe (type 2), compared 1:1 with every enrolled\n"
           "template and searched 1:N in the engine's store.\n"
           "\n"
           "Data:\n"
           "  --people N           synthetic people from the palm renderer (1 .. 1048576)\n"
           "  --presentations M    presentations per person (2 .. 1000)\n"
           "  --seed S             population seed 0 .. 2047 (default 1): person i is renderer\n"
           "                       person 2^31 + S * 2^20 + i; seed 0 is the tool's own test's\n"
           "  --size WxH           synthetic frame size (default 480x640)\n"
           "  --enrol-from WHAT    frames: the enrolment's captures from presentation 0, half a\n"
           "                       second apart, as the program takes them (default);\n"
           "                       presentations: one presentation per capture\n"
           "  --attempts A         frames a synthetic capture may try, 100 ms apart (default 3)\n"
           "  --difficulty D       capture conditions of the synthetic people: easy, realistic\n"
           "                       (default) or hard\n"
           "  --images DIR         one sub-folder of image files per subject (loose files in DIR\n"
           "                       are one more subject); the first K images of each in name\n"
           "                       order make its enrolment, the others are probes\n"
           "  --roi                the images are already regions of interest\n"
           "\n"
           "Protocol:\n"
           "  --enrol K            captures per enrolment, 1 .. 5 (default 3; 1 = no merge)\n"
           "  --open-set SHARE     share of subjects left out of the 1:N store, 0 .. 0.9\n"
           "                       (default 0.2); their probes must be rejected\n"
           "  --pairs WHICH        the 1:1 pairs: enrolment (every enrolled template against\n"
           "                       every probe, the default) or all (every capture against\n"
           "                       every other: every impostor pair of the set)\n"
           "  --max-impostors N    compare a random sample of N impostor pairs (default: all)\n"
           "  --no-reference       leave out the reference method (a Competitive Code on the\n"
           "                       same pairs) for speed\n"
           "  --threads N          worker threads (default: every core)\n"
           "\n"
           "Output (the text report goes to standard output):\n"
           "  --csv FILE           every 1:1 score\n"
           "  --det FILE           the DET curve as a PNG\n"
           "  --json FILE          the report as JSON\n"
           "  --quiet              no progress bar on standard error\n"
           "  --help               this text\n"
           "\n"
           "Exit status: 0 done, 1 failed (engine, files), 2 bad command line.\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    EvalOptions& o = parsed.options;
    bool people = false, presentations = false, synthetic_only = false;
    auto fail = [&](const std::string& message) {
        parsed.error = message;
        return parsed;
    };
    ArgumentReader line(args);
    for (std::string a; line.next(a);) {
        std::string v;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--quiet") {
            o.progress = false;
        } else if (a == "--roi") {
            o.roi = true;
        } else if (a == "--no-reference") {
            o.reference = false;
        } else if (a == "--pairs") {
            if (!line.value(v) || (v != "enrolment" && v != "all"))
                return fail("--pairs takes enrolment or all");
            o.pairs = v == "all" ? PairProtocol::all_pairs : PairProtocol::enrolment;
        } else if (a == "--people") {
            if (!line.value(v) || !to_integer(v, 1, kMaxPeople, n)) return fail("--people takes 1 .. 1048576");
            o.population.people = int(n);
            people = true;
        } else if (a == "--presentations") {
            if (!line.value(v) || !to_integer(v, 2, 1000, n)) return fail("--presentations takes 2 .. 1000");
            o.population.presentations = int(n);
            presentations = true;
        } else if (a == "--seed") {
            if (!line.value(v) || !to_integer(v, 0, kMaxSeed, n)) return fail("--seed takes 0 .. 2047");
            o.population.seed = std::uint32_t(n);
            synthetic_only = true;
        } else if (a == "--size") {
            if (!line.value(v) || !to_size(v, o.population.width, o.population.height))
                return fail("--size takes WxH, each side 64 .. 4096");
            synthetic_only = true;
        } else if (a == "--enrol-from") {
            if (!line.value(v) || (v != "frames" && v != "presentations"))
                return fail("--enrol-from takes frames or presentations");
            o.population.enrol_from = v == "frames" ? EnrolFrom::frames : EnrolFrom::presentations;
            synthetic_only = true;
        } else if (a == "--attempts") {
            if (!line.value(v) || !to_integer(v, 1, 100, n)) return fail("--attempts takes 1 .. 100");
            o.population.attempts = int(n);
            synthetic_only = true;
        } else if (a == "--difficulty") {
            const auto difficulty = line.value(v) ? render::parse_difficulty(v) : std::nullopt;
            if (!difficulty) return fail("--difficulty takes easy, realistic or hard");
            o.population.difficulty = *difficulty;
            synthetic_only = true;
        } else if (a == "--images") {
            if (!line.value(v) || v.empty()) return fail("--images takes a folder");
            o.images = v;
            o.mode = EvalOptions::Mode::images;
        } else if (a == "--enrol") {
            if (!line.value(v) || !to_integer(v, 1, 5, n)) return fail("--enrol takes 1 .. 5");
            o.enrolment_size = int(n);
        } else if (a == "--open-set") {
            if (!line.value(v) || !to_share(v, 0.0, 0.9, o.open_set_share))
                return fail("--open-set takes a share 0 .. 0.9");
        } else if (a == "--max-impostors") {
            if (!line.value(v) || !to_integer(v, 1, 1ll << 50, n)) return fail("--max-impostors takes 1 or more");
            o.max_impostors = std::uint64_t(n);
        } else if (a == "--threads") {
            if (!line.value(v) || !to_integer(v, 1, 1024, n)) return fail("--threads takes 1 .. 1024");
            o.threads = int(n);
        } else if (a == "--csv" || a == "--det" || a == "--json") {
            if (!line.value(v) || v.empty()) return fail(a + " takes a file name");
            (a == "--csv" ? o.csv : a == "--det" ? o.det : o.json) = v;
        } else {
            return fail("unknown argument: " + a);
        }
    }
    if (o.help) return parsed;
    o.population.enrolment_size = o.enrolment_size;
    if (o.mode == EvalOptions::Mode::images) {
        if (people || presentations || synthetic_only)
            return fail("--images does not go with the synthetic population's options");
    } else {
        if (o.roi) return fail("--roi goes with --images");
        if (!people || !presentations) return fail("give --people and --presentations, or --images");
        const int captures = o.population.enrol_from == EnrolFrom::frames ? 1 : o.enrolment_size;
        if (o.population.presentations <= captures)
            return fail("--presentations must leave at least one probe presentation after the "
                        "enrolment's " + std::to_string(captures));
    }
    return parsed;
}

}  // namespace xvpalm::eval
