// Phase 4: 1:N. The enrolled subjects not left out go into the engine's store; every probe is
// searched as the program searches, and once more from threshold 0 for the closed set.
#include "evaluation_phases.h"
#include "parallel_for.h"
#include "progress_bar.h"

namespace xvpalm::eval {
namespace {

struct SearchWorker {
    IdentificationFigures figures;
    std::vector<float> times;
};

void add_figures(IdentificationFigures& into, const IdentificationFigures& f) {
    into.mated += f.mated;
    into.rank1_hits += f.rank1_hits;
    into.true_accepts += f.true_accepts;
    into.misidentified += f.misidentified;
    into.false_rejects += f.false_rejects;
    into.non_mated += f.non_mated;
    into.non_mated_accepts += f.non_mated_accepts;
    into.skipped += f.skipped;
    add_counts(into.errors, f.errors);
}

}  // namespace

void identify_probes(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                     const Enrolments& e, const EvaluationSettings& settings,
                     EvaluationResult& result) {
    const auto& samples = source.samples();
    const std::size_t subjects = source.subjects().size();
    IdentificationFigures& id = result.identification;
    const std::vector<bool> left_out =
        choose_left_out(int(subjects), settings.open_set_share, settings.seed);
    std::vector<bool> stored(subjects, false);
    EngineClient::clear_store();
    for (std::size_t s = 0; s < subjects; ++s) {
        if (!e.enrolled(s) || left_out[s]) continue;
        // IDs as the program makes them: decimal integers as text.
        if (EngineClient::add(std::to_string(s + 1), e.templates[s]) == 0) {
            stored[s] = true;
            ++id.store_size;
        }
    }
    for (bool l : left_out) id.left_out += l ? 1 : 0;
    if (id.store_size == 0) return;

    std::vector<std::size_t> probes;
    for (std::size_t p : e.probes)
        if (captures[p].comparison.ok()) probes.push_back(p);
    std::vector<SearchWorker> workers(std::size_t(settings.threads));
    tools::ProgressBar bar("searching 1:N", probes.size(), settings.progress);
    tools::parallel_for(settings.threads, probes.size(), [&](std::size_t k, int worker) {
        SearchWorker& w = workers[std::size_t(worker)];
        IdentificationFigures& f = w.figures;
        const std::size_t p = probes[k];
        const auto s = std::size_t(samples[p].subject);
        const TemplateBytes& probe = captures[p].comparison.bytes;
        bar.advance();
        const bool mated = stored[s];
        // Strangers: left out on purpose, or without the captures to enrol. A subject whose
        // enrolment failed is neither, and is not searched.
        if (!mated && !left_out[s] && e.status[s] != kNotAttempted) {
            ++f.skipped;
            return;
        }
        const std::string own = std::to_string(s + 1);
        const auto t0 = Clock::now();
        const SearchOutcome open = EngineClient::identify(probe, settings.threshold, settings.shortlist);
        w.times.push_back(ms_between(t0, Clock::now()));
        if (open.result < 0) {
            ++f.errors[open.result];
            return;
        }
        const bool accepted = open.result >= settings.threshold;
        if (!mated) {
            ++f.non_mated;
            if (accepted) ++f.non_mated_accepts;
            return;
        }
        ++f.mated;
        if (accepted && open.id == own) ++f.true_accepts;
        else ++f.false_rejects;
        if (accepted && open.id != own) ++f.misidentified;
        // Closed set: the best candidate whatever its score. An accepted ID is the best;
        // below the threshold the search names none, so ask again from threshold 0.
        std::string best = open.id;
        if (!accepted) {
            const SearchOutcome any = EngineClient::identify(probe, 0, settings.shortlist);
            if (any.result < 0) ++f.errors[any.result];
            best = any.id;
        }
        if (best == own) ++f.rank1_hits;
    });
    std::vector<std::vector<float>> times;
    for (auto& w : workers) {
        add_figures(id, w.figures);
        times.push_back(std::move(w.times));
    }
    auto all = concatenate(times);
    id.times = summarise_times(all);
}

}  // namespace xvpalm::eval
