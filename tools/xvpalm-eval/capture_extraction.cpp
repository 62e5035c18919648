// Phase 1: every capture through the engine's extraction, and through the reference method.
#include <algorithm>
#include <tuple>

#include "evaluation_phases.h"
#include "parallel_for.h"
#include "progress_bar.h"
#include "xvirpalm_engine.h"

namespace xvpalm::eval {
namespace {

struct ExtractionWorker {
    std::vector<float> times, coding_times;
    std::map<int, std::uint64_t> errors;
    std::vector<int> qualities;
    std::uint64_t calls = 0;
    Frame frame;
};

struct Wanted {
    bool registration, comparison;
};

Wanted kinds_for(const Sample& sample, PairProtocol pairs) {
    const bool all = pairs == PairProtocol::all_pairs;
    return {all || sample.registration >= 0, all || sample.registration < 0};
}

// One capture: each kind it is wanted as, trying its frames (attempts) until the engine makes a
// template; the reference codes the first frame the engine placed (a region: the first frame).
void extract_capture(const SampleSource& source, const Extractor& extractor, std::size_t index,
                     const EvaluationSettings& settings, ExtractionWorker& w,
                     CaptureOutcome& outcome) {
    const Wanted wanted = kinds_for(source.samples()[index], settings.pairs);
    struct Kind {
        bool wanted;
        int type;
        Templates* templates;
    };
    const std::array<Kind, 2> kinds = {
        Kind{wanted.registration, XVIRPALM_KIND_REGISTRATION, &outcome.registration},
        Kind{wanted.comparison, XVIRPALM_KIND_COMPARISON, &outcome.comparison}};
    // A capture whose frame cannot be had at all (a file changed since it was listed) has no palm.
    for (const Kind& k : kinds)
        if (k.wanted) k.templates->status = XVIRPALM_ERR_NO_PALM;
    for (int attempt = 0; source.frame(index, attempt, w.frame); ++attempt) {
        bool done = true;
        ExtractOutcome placement;  // this frame's last extraction: its status and outline
        placement.status = XVIRPALM_ERR_NO_PALM;
        for (const Kind& k : kinds) {
            if (!k.wanted || k.templates->ok()) continue;
            const auto t0 = Clock::now();
            ExtractOutcome e = extractor.extract(w.frame, k.type);
            w.times.push_back(ms_between(t0, Clock::now()));
            ++w.calls;
            k.templates->status = e.status;
            if (e.status == 0) {
                w.qualities.push_back(e.quality);
                k.templates->bytes = std::move(e.tpl);
            } else {
                ++w.errors[e.status];
                done = false;
            }
            placement.status = e.status;
            placement.outline = e.outline;
        }
        if (settings.reference && !outcome.coded) {
            const auto t0 = Clock::now();
            OutlineRegion region;
            if (extractor.reference_region(w.frame, placement, region)) {
                outcome.reference = reference::encode(region.image, region.inside);
                outcome.coded = true;
                w.coding_times.push_back(ms_between(t0, Clock::now()));
            }
        }
        if (done) break;
    }
}

}  // namespace

std::vector<CaptureOutcome> extract_captures(const SampleSource& source, const Extractor& extractor,
                                             const EvaluationSettings& settings,
                                             EvaluationResult& result) {
    const auto& samples = source.samples();
    std::vector<CaptureOutcome> captures(samples.size());
    std::vector<ExtractionWorker> workers(std::size_t(settings.threads));
    std::vector<std::tuple<int, int, std::size_t>> order;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int w = 480, h = 640;
        if (extractor.needs_frame_size()) source.frame_size(i, w, h);
        order.emplace_back(w, h, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    tools::ProgressBar bar("extracting", samples.size(), settings.progress);
    for (std::size_t begin = 0; begin < order.size();) {
        const auto [w, h, first] = order[begin];
        std::size_t end = begin;
        while (end < order.size() && std::get<0>(order[end]) == w && std::get<1>(order[end]) == h)
            ++end;
        if (const int rc = EngineClient::start(w, h); rc != 0) {
            for (std::size_t k = begin; k < end; ++k) {
                CaptureOutcome& c = captures[std::get<2>(order[k])];
                const Wanted wanted = kinds_for(samples[std::get<2>(order[k])], settings.pairs);
                if (wanted.registration) c.registration.status = rc;
                if (wanted.comparison) c.comparison.status = rc;
            }
            bar.advance(end - begin);
            begin = end;
            continue;
        }
        // One job per subject: its captures in a row, so the renderer builds each synthetic
        // hand once instead of once per worker that happens to draw it.
        std::vector<std::size_t> jobs;
        for (std::size_t k = begin; k < end; ++k)
            if (k == begin ||
                samples[std::get<2>(order[k])].subject != samples[std::get<2>(order[k - 1])].subject)
                jobs.push_back(k);
        jobs.push_back(end);
        tools::parallel_for(settings.threads, jobs.size() - 1, [&](std::size_t job, int worker) {
            for (std::size_t k = jobs[job]; k < jobs[job + 1]; ++k) {
                const std::size_t index = std::get<2>(order[k]);
                extract_capture(source, extractor, index, settings, workers[std::size_t(worker)],
                                captures[index]);
                bar.advance();
            }
        });
        begin = end;
    }

    std::vector<std::vector<float>> times, coding_times;
    std::vector<int> qualities;
    for (auto& w : workers) {
        result.extraction_calls += w.calls;
        add_counts(result.extraction_errors, w.errors);
        times.push_back(std::move(w.times));
        coding_times.push_back(std::move(w.coding_times));
        qualities.insert(qualities.end(), w.qualities.begin(), w.qualities.end());
    }
    auto all = concatenate(times);
    result.extraction_times = summarise_times(all);
    if (!qualities.empty()) {
        std::nth_element(qualities.begin(), qualities.begin() + std::ptrdiff_t(qualities.size() / 2),
                         qualities.end());
        result.median_quality = qualities[qualities.size() / 2];
    }
    ReferenceResult& ref = result.reference;
    ref.enabled = settings.reference;
    if (ref.enabled) {
        ref.captures = captures.size();
        for (const CaptureOutcome& c : captures) ref.coded += c.coded ? 1 : 0;
        auto coding = concatenate(coding_times);
        ref.coding_times = summarise_times(coding);
    }
    return captures;
}

}  // namespace xvpalm::eval
