#include "calibrate_options.h"

#include "command_line.h"

namespace xvpalm::calibrate {
namespace {

using tools::ArgumentReader;
using tools::to_integer;

}  // namespace

const char* calibrate_usage() {
    return "Usage: xvirpalm-calibrate [--roi DIR]... [--frames DIR]... [--people N] [options]\n"
           "The engine's distances (its static core, as the library codes and matches) between\n"
           "the captures of each set given, and of all of them together (pairs within a set):\n"
           "the impostor distribution's tail, the genuine spread, and FAR and FRR at the\n"
           "current threshold distance.\n"
           "\n"
           "Sets (one sub-folder of images per palm; loose files are one more):\n"
           "  --roi DIR            regions of interest, through the engine's region path\n"
           "  --frames DIR         full frames, through the engine's frame path\n"
           "  --people N           synthetic people from the palm renderer (1 .. 100000)\n"
           "  --first-person P     the first of them (default 100000: the tests use fewer)\n"
           "  --presentations M    presentations per person (2 .. 100, default 5)\n"
           "\n"
           "Pairs:\n"
           "  --pairs all          every capture against every other of its set (default)\n"
           "  --pairs enrolment    the first K captures of each palm merged, against the rest\n"
           "  --enrol K            captures an enrolment merges, 1 .. 5 (default 3)\n"
           "\n"
           "  --threads N          worker threads (default: every core)\n"
           "  --quiet              no progress bar on standard error\n"
           "  --help               this text\n"
           "\n"
           "Exit status: 0 done, 1 failed (folders), 2 bad command line.\n";
}

ParsedCalibrateOptions parse_calibrate_options(const std::vector<std::string>& args) {
    ParsedCalibrateOptions parsed;
    CalibrateOptions& o = parsed.options;
    bool people = false, people_options = false;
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
        } else if (a == "--roi" || a == "--frames") {
            if (!line.value(v) || v.empty()) return fail(a + " takes a folder");
            o.sets.push_back({a == "--roi" ? SetSource::Kind::regions : SetSource::Kind::frames, v});
        } else if (a == "--people") {
            if (!line.value(v) || !to_integer(v, 1, 100000, n)) return fail("--people takes 1 .. 100000");
            if (people) return fail("--people is given once");
            o.people.people = int(n);
            o.sets.push_back({SetSource::Kind::synthetic, ""});
            people = true;
        } else if (a == "--first-person") {
            if (!line.value(v) || !to_integer(v, 0, 4000000000ll, n))
                return fail("--first-person takes 0 .. 4000000000");
            o.people.first_person = std::uint32_t(n);
            people_options = true;
        } else if (a == "--presentations") {
            if (!line.value(v) || !to_integer(v, 2, 100, n)) return fail("--presentations takes 2 .. 100");
            o.people.presentations = int(n);
            people_options = true;
        } else if (a == "--pairs") {
            if (!line.value(v) || (v != "all" && v != "enrolment"))
                return fail("--pairs takes all or enrolment");
            o.protocol = v == "all" ? Protocol::all_pairs : Protocol::enrolment;
        } else if (a == "--enrol") {
            if (!line.value(v) || !to_integer(v, 1, 5, n)) return fail("--enrol takes 1 .. 5");
            o.enrolment_size = int(n);
        } else if (a == "--threads") {
            if (!line.value(v) || !to_integer(v, 1, 1024, n)) return fail("--threads takes 1 .. 1024");
            o.threads = int(n);
        } else {
            return fail("unknown argument: " + a);
        }
    }
    if (o.help) return parsed;
    if (o.sets.empty()) return fail("give at least one set: --roi DIR, --frames DIR or --people N");
    if (people_options && !people) return fail("--first-person and --presentations go with --people");
    if (people && o.people.first_person > 4294967295u - std::uint32_t(o.people.people))
        return fail("--first-person leaves no room for the people");
    return parsed;
}

}  // namespace xvpalm::calibrate
