// xvpalm-eval: the engine's accuracy on a synthetic population or a folder of images, measured
// through the same calls the program makes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "det_plot.h"
#include "eval_options.h"
#include "evaluation.h"
#include "extractor.h"
#include "image_set.h"
#include "report_figures.h"
#include "report_json.h"
#include "report_text.h"
#include "score_csv.h"
#include "synthetic_population.h"
#include "xvpalm/image_file.h"

namespace {

using namespace xvpalm::eval;
using xvpalm::tools::grouped;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

int run(const EvalOptions& o) {
    const int threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // The work is split across captures and pairs already; OpenCV's own pool inside each
    // extraction would only fight it for the cores (the engine shares this process's OpenCV).
    // 0 runs OpenCV on the calling thread.
    if (threads > 1) cv::setNumThreads(0);
    std::unique_ptr<SampleSource> source;
    if (o.mode == EvalOptions::Mode::synthetic) {
        source = std::make_unique<SyntheticPopulation>(o.population);
    } else {
        auto images = std::make_unique<ImageSet>(ImageSetSettings{o.images, o.enrolment_size, threads, o.roi});
        for (const auto& f : images->unreadable())
            std::fprintf(stderr, "xvpalm-eval: left out, does not decode: %s\n", f.c_str());
        source = std::move(images);
    }
    const FrameExtractor frame_extractor;
    const RoiExtractor roi_extractor;
    const Extractor& extractor = o.roi ? static_cast<const Extractor&>(roi_extractor) : frame_extractor;

    EvaluationSettings settings;
    settings.threads = threads;
    settings.enrolment_size = o.enrolment_size;
    settings.open_set_share = o.open_set_share;
    settings.seed = o.population.seed;
    settings.max_impostors = o.max_impostors;
    settings.pairs = o.pairs;
    settings.reference = o.reference;
    settings.keep_scores = !o.csv.empty();
    settings.progress = o.progress;
    const EvaluationResult result = evaluate(*source, extractor, settings);
    const ReportFigures figures = report_figures(result);

    std::fputs(text_report(result, figures).c_str(), stdout);
    std::fflush(stdout);
    int status = kExitOk;
    if (!o.json.empty() && !write_text(o.json, json_report(result, figures))) {
        std::fprintf(stderr, "xvpalm-eval: cannot write %s\n", o.json.c_str());
        status = kExitFailed;
    }
    if (!o.csv.empty()) {
        std::ofstream out(o.csv, std::ios::binary);
        write_score_csv(out, result, *source);
        if (!out.flush()) {
            std::fprintf(stderr, "xvpalm-eval: cannot write %s\n", o.csv.c_str());
            status = kExitFailed;
        }
    }
    if (!o.det.empty()) {
        DetPlotText text;
        text.title = "DET: " + grouped(result.genuine.total()) + " genuine, " +
                     grouped(result.impostor.total()) + " impostor comparisons";
        text.subtitle = result.source + "; 1:1 pairs: " + pairs_description(result);
        const ReferenceResult& ref = result.reference;
        std::vector<DetCurve> curves = {
            {&result.genuine, &result.impostor, "engine", kEngineColour, kMatchThreshold}};
        if (ref.enabled) {
            curves.push_back({&ref.genuine, &ref.impostor, "reference (the engine's pairs)",
                              kReferenceColour});
            if (ref.engine_pairs_differ())
                curves.push_back({&ref.coded_genuine, &ref.coded_impostor,
                                  "reference (every pair it coded)", kReferenceCodedColour});
        }
        const cv::Mat plot = draw_det(curves, text);
        if (!xvpalm::write_image(o.det, plot)) {
            std::fprintf(stderr, "xvpalm-eval: cannot write %s (a .png name is needed)\n", o.det.c_str());
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "xvpalm-eval: %s\n\n%s", parsed.error.c_str(), usage_text());
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(usage_text(), stdout);
        return kExitOk;
    }
    try {
        return run(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xvpalm-eval: %s\n", e.what());
        return kExitFailed;
    }
}
