// xvirpalm-calibrate: the engine's distance distributions on real folders and synthetic people,
// the figures the score scale is set on.
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "calibrate_options.h"
#include "code_set.h"
#include "distance_report.h"
#include "distances.h"

namespace {

using namespace xvpalm::calibrate;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

CodeSet code_set(const SetSource& s, const CalibrateOptions& o, int threads) {
    switch (s.kind) {
    case SetSource::Kind::regions: return code_image_folder(s.folder, ImageKind::regions, threads, o.progress);
    case SetSource::Kind::frames: return code_image_folder(s.folder, ImageKind::frames, threads, o.progress);
    case SetSource::Kind::synthetic: break;
    }
    return code_synthetic_people(o.people, threads, o.progress);
}

int run(const CalibrateOptions& o) {
    const int threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // The work is split across captures and pairs; OpenCV's own pool would only fight it.
    if (threads > 1) cv::setNumThreads(0);
    const bool enrolment = o.protocol == Protocol::enrolment;
    std::printf("xvirpalm-calibrate: the engine's distances, %d threads\n", threads);
    std::printf("pairs: %s\n\n", protocol_description(o.protocol, o.enrolment_size).c_str());
    Distances together;
    for (const SetSource& s : o.sets) {
        const CodeSet set = code_set(s, o, threads);
        Distances d = measure_distances(set, o.protocol, o.enrolment_size, threads, o.progress);
        together.add(d);
        std::printf("%s\n", distance_report(set.name + ": " + set.description, d, enrolment).c_str());
        std::fflush(stdout);
    }
    if (o.sets.size() > 1)
        std::printf("%s", distance_report("all sets together (pairs within each set, none across)",
                                          together, enrolment).c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCalibrateOptions parsed =
        parse_calibrate_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "xvirpalm-calibrate: %s\n\n%s", parsed.error.c_str(), calibrate_usage());
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(calibrate_usage(), stdout);
        return kExitOk;
    }
    try {
        return run(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xvirpalm-calibrate: %s\n", e.what());
        return kExitFailed;
    }
}
