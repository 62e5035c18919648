#include "evaluation.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <stdexcept>
#include <tuple>

#include "parallel_for.h"
#include "xvirpalm_engine.h"
#include "progress_bar.h"

namespace xvpalm::eval {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

float ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<float, std::milli>(b - a).count();
}

template <typename T>
std::vector<T> concatenate(std::vector<std::vector<T>>& parts) {
    std::vector<T> all;
    std::size_t n = 0;
    for (const auto& p : parts) n += p.size();
    all.reserve(n);
    for (auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
        std::vector<T>().swap(p);
    }
    return all;
}

template <typename Map>
void add_counts(Map& into, const Map& from) {
    for (const auto& [code, n] : from) into[code] += n;
}

// Deterministic per pair, so a sampled run picks the same pairs with any number of threads.
std::uint64_t pair_hash(std::uint32_t seed, std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = (std::uint64_t(seed) << 48) ^ (a << 24) ^ b;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

struct CaptureOutcome {
    int status = XVIRPALM_ERR_NO_PALM;
    TemplateBytes tpl;
};

struct ExtractionWorker {
    std::vector<float> times;
    std::map<int, std::uint64_t> errors;
    std::vector<int> qualities;
    std::uint64_t calls = 0;
    Frame frame;
};

struct ComparisonWorker {
    ScoreHistogram genuine, impostor;
    std::map<int, std::uint64_t> errors;
    std::vector<float> times;
    std::vector<ScoreRecord> scores;
};

struct SearchWorker {
    IdentificationFigures figures;
    std::vector<float> times;
};

}  // namespace

std::vector<bool> choose_left_out(int count, double share, std::uint32_t seed) {
    std::vector<bool> out(std::size_t(std::max(count, 0)), false);
    if (count < 2 || share <= 0.0) return out;
    const int n = std::min(count - 1, int(std::lround(share * count)));
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Fisher-Yates with mt19937, whose sequence the standard fixes (std::shuffle's is not).
    std::mt19937 random(seed);
    for (int i = count - 1; i > 0; --i) {
        const int j = int(random() % std::uint32_t(i + 1));
        std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    }
    for (int k = 0; k < n; ++k) out[std::size_t(order[std::size_t(k)])] = true;
    return out;
}

CallTimes summarise_times(std::vector<float>& times) {
    CallTimes t;
    t.calls = times.size();
    if (times.empty()) return t;
    auto at = [&](double share) {
        const std::size_t k = std::min(times.size() - 1, std::size_t(share * double(times.size())));
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(k), times.end());
        return double(times[k]);
    };
    t.median_ms = at(0.5);
    t.p90_ms = at(0.9);
    return t;
}

EvaluationResult evaluate(const SampleSource& source, const Extractor& extractor,
                          const EvaluationSettings& settings) {
    const auto run_start = Clock::now();
    EvaluationResult result;
    result.engine_version = EngineClient::version_text();
    result.source = source.description();
    result.threads = settings.threads;
    const auto& samples = source.samples();
    const auto& subjects = source.subjects();
    result.subjects = int(subjects.size());

    // ---- extraction: every capture, grouped by frame size (the engine knows one at a time)
    auto phase_start = Clock::now();
    std::vector<CaptureOutcome> captures(samples.size());
    std::vector<ExtractionWorker> ex_workers(std::size_t(settings.threads));
    {
        std::vector<std::tuple<int, int, std::size_t>> order;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            int w = 480, h = 640;
            if (extractor.needs_frame_size()) source.frame_size(i, w, h);
            order.emplace_back(w, h, i);
        }
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) <
                   std::tie(std::get<0>(b), std::get<1>(b));
        });
        ProgressBar bar("extracting", samples.size(), settings.progress);
        for (std::size_t begin = 0; begin < order.size();) {
            const auto [w, h, first] = order[begin];
            std::size_t end = begin;
            while (end < order.size() && std::get<0>(order[end]) == w && std::get<1>(order[end]) == h)
                ++end;
            if (const int rc = EngineClient::start(w, h); rc != 0) {
                for (std::size_t k = begin; k < end; ++k) captures[std::get<2>(order[k])].status = rc;
                bar.advance(end - begin);
                begin = end;
                continue;
            }
            // One job per subject: its captures in a row, so the renderer builds each synthetic
            // hand once instead of once per worker that happens to draw it.
            std::vector<std::size_t> jobs;
            for (std::size_t k = begin; k < end; ++k)
                if (k == begin || samples[std::get<2>(order[k])].subject !=
                                      samples[std::get<2>(order[k - 1])].subject)
                    jobs.push_back(k);
            jobs.push_back(end);
            parallel_for(settings.threads, jobs.size() - 1, [&](std::size_t job, int worker) {
                ExtractionWorker& ew = ex_workers[std::size_t(worker)];
                for (std::size_t k = jobs[job]; k < jobs[job + 1]; ++k) {
                    const std::size_t index = std::get<2>(order[k]);
                    CaptureOutcome& outcome = captures[index];
                    const int type = samples[index].registration >= 0
                                         ? XVIRPALM_KIND_REGISTRATION
                                         : XVIRPALM_KIND_COMPARISON;
                    for (int attempt = 0; source.frame(index, attempt, ew.frame); ++attempt) {
                        const auto t0 = Clock::now();
                        ExtractOutcome e = extractor.extract(ew.frame, type);
                        ew.times.push_back(ms_between(t0, Clock::now()));
                        ++ew.calls;
                        outcome.status = e.status;
                        if (e.status == 0) {
                            ew.qualities.push_back(e.quality);
                            outcome.tpl = std::move(e.tpl);
                            break;
                        }
                        ++ew.errors[e.status];
                    }
                    bar.advance();
                }
            });
            begin = end;
        }
    }
    {
        std::vector<std::vector<float>> times;
        std::vector<int> qualities;
        for (auto& w : ex_workers) {
            result.extraction_calls += w.calls;
            add_counts(result.extraction_errors, w.errors);
            times.push_back(std::move(w.times));
            qualities.insert(qualities.end(), w.qualities.begin(), w.qualities.end());
        }
        auto all = concatenate(times);
        result.extraction_times = summarise_times(all);
        if (!qualities.empty()) {
            std::nth_element(qualities.begin(), qualities.begin() + std::ptrdiff_t(qualities.size() / 2),
                             qualities.end());
            result.median_quality = qualities[qualities.size() / 2];
        }
    }
    // A started engine for the merges, comparisons and the store (ROI runs started none yet).
    if (!extractor.needs_frame_size() || samples.empty())
        if (const int rc = EngineClient::start(480, 640); rc != 0)
            throw std::runtime_error("the engine does not start: error " + std::to_string(rc));

    // ---- enrolment: a subject's registrations merged into one template
    std::vector<std::vector<std::size_t>> registrations(subjects.size());
    std::vector<std::size_t> probes;  // samples with a probe template
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].registration >= 0) {
            registrations[std::size_t(samples[i].subject)].push_back(i);
        } else {
            ++result.probe_captures;
            if (captures[i].status == 0) {
                ++result.probes_acquired;
                probes.push_back(i);
            } else {
                ++result.probe_failures[captures[i].status];
            }
        }
    }
    std::vector<TemplateBytes> enrolled(subjects.size());
    // 0, an error code, or kNotAttempted for subjects without a full enrolment's captures.
    constexpr int kNotAttempted = 1;
    std::vector<int> enrol_status(subjects.size(), kNotAttempted);
    parallel_for(settings.threads, subjects.size(), [&](std::size_t s, int) {
        const auto& regs = registrations[s];
        if (int(regs.size()) < settings.enrolment_size) return;
        std::vector<const TemplateBytes*> parts;
        for (std::size_t i : regs) {
            if (captures[i].status != 0) {
                enrol_status[s] = captures[i].status;
                return;
            }
            parts.push_back(&captures[i].tpl);
        }
        if (parts.size() == 1) {
            enrolled[s] = *parts.front();
            enrol_status[s] = 0;
        } else {
            enrol_status[s] = EngineClient::merge(parts, enrolled[s]);
        }
    });
    std::vector<std::size_t> enrolled_subjects;
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        if (enrol_status[s] == kNotAttempted) {
            ++result.too_few_samples;
            continue;
        }
        ++result.enrolment_attempts;
        if (enrol_status[s] == 0) enrolled_subjects.push_back(s);
        else ++result.enrolment_failures[enrol_status[s]];
    }
    result.enrolled = int(enrolled_subjects.size());
    result.seconds_extraction = seconds_since(phase_start);

    // ---- 1:1: every enrolled template against every probe (impostor pairs sampled if asked)
    phase_start = Clock::now();
    std::uint64_t genuine_pairs = 0;
    for (std::size_t s : enrolled_subjects)
        for (std::size_t p : probes)
            if (std::size_t(samples[p].subject) == s) ++genuine_pairs;
    result.impostor_pairs = std::uint64_t(enrolled_subjects.size()) * probes.size() - genuine_pairs;
    const bool sampled =
        settings.max_impostors > 0 && result.impostor_pairs > settings.max_impostors;
    const double keep_share =
        sampled ? double(settings.max_impostors) / double(result.impostor_pairs) : 1.0;
    const std::uint64_t keep_below =
        keep_share >= 1.0 ? ~0ull
                          : std::uint64_t(std::min(keep_share * 18446744073709551616.0, 1.8e19));
    std::vector<ComparisonWorker> cmp_workers(std::size_t(settings.threads));
    {
        ProgressBar bar("comparing 1:1", enrolled_subjects.size(), settings.progress);
        parallel_for(settings.threads, enrolled_subjects.size(), [&](std::size_t k, int worker) {
            ComparisonWorker& cw = cmp_workers[std::size_t(worker)];
            const std::size_t s = enrolled_subjects[k];
            for (std::size_t p : probes) {
                const bool genuine = std::size_t(samples[p].subject) == s;
                if (!genuine && sampled && pair_hash(settings.seed, s, p) >= keep_below) continue;
                const auto t0 = Clock::now();
                const int score = EngineClient::verify(enrolled[s], captures[p].tpl);
                cw.times.push_back(ms_between(t0, Clock::now()));
                if (score < 0) {
                    ++cw.errors[score];
                    continue;
                }
                (genuine ? cw.genuine : cw.impostor).add(score);
                if (settings.keep_scores)
                    cw.scores.push_back({std::uint32_t(s), std::uint32_t(p), score});
            }
            bar.advance();
        });
    }
    {
        std::vector<std::vector<float>> times;
        std::vector<std::vector<ScoreRecord>> scores;
        for (auto& w : cmp_workers) {
            result.genuine.merge(w.genuine);
            result.impostor.merge(w.impostor);
            add_counts(result.comparison_errors, w.errors);
            times.push_back(std::move(w.times));
            scores.push_back(std::move(w.scores));
        }
        auto all = concatenate(times);
        result.comparison_times = summarise_times(all);
        result.scores = concatenate(scores);
        std::sort(result.scores.begin(), result.scores.end(), [](const auto& a, const auto& b) {
            return std::tie(a.subject, a.probe) < std::tie(b.subject, b.probe);
        });
    }
    result.seconds_comparison = seconds_since(phase_start);

    // ---- 1:N: the store holds the enrolled subjects that are not left out
    phase_start = Clock::now();
    IdentificationFigures& id = result.identification;
    const std::vector<bool> left_out =
        choose_left_out(int(subjects.size()), settings.open_set_share, settings.seed);
    std::vector<bool> stored(subjects.size(), false);
    EngineClient::clear_store();
    for (std::size_t s : enrolled_subjects) {
        if (left_out[s]) continue;
        // IDs as the program makes them: decimal integers as text.
        if (EngineClient::add(std::to_string(s + 1), enrolled[s]) == 0) {
            stored[s] = true;
            ++id.store_size;
        }
    }
    for (bool l : left_out) id.left_out += l ? 1 : 0;
    if (id.store_size > 0) {
        std::vector<SearchWorker> workers(std::size_t(settings.threads));
        ProgressBar bar("searching 1:N", probes.size(), settings.progress);
        parallel_for(settings.threads, probes.size(), [&](std::size_t k, int worker) {
            SearchWorker& w = workers[std::size_t(worker)];
            IdentificationFigures& f = w.figures;
            const std::size_t p = probes[k];
            const auto s = std::size_t(samples[p].subject);
            bar.advance();
            const bool mated = stored[s];
            // Strangers: left out on purpose, or without the captures to enrol. A subject whose
            // enrolment failed is neither, and is not searched.
            if (!mated && !left_out[s] && enrol_status[s] != kNotAttempted) {
                ++f.skipped;
                return;
            }
            const std::string own = std::to_string(s + 1);
            const auto t0 = Clock::now();
            const SearchOutcome open =
                EngineClient::identify(captures[p].tpl, settings.threshold, settings.shortlist);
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
                const SearchOutcome any = EngineClient::identify(captures[p].tpl, 0, settings.shortlist);
                if (any.result < 0) ++f.errors[any.result];
                best = any.id;
            }
            if (best == own) ++f.rank1_hits;
        });
        std::vector<std::vector<float>> times;
        for (auto& w : workers) {
            const auto& f = w.figures;
            id.mated += f.mated;
            id.rank1_hits += f.rank1_hits;
            id.true_accepts += f.true_accepts;
            id.misidentified += f.misidentified;
            id.false_rejects += f.false_rejects;
            id.non_mated += f.non_mated;
            id.non_mated_accepts += f.non_mated_accepts;
            id.skipped += f.skipped;
            add_counts(id.errors, f.errors);
            times.push_back(std::move(w.times));
        }
        auto all = concatenate(times);
        id.times = summarise_times(all);
    }
    result.seconds_identification = seconds_since(phase_start);
    EngineClient::stop();
    result.seconds_total = seconds_since(run_start);
    return result;
}

}  // namespace xvpalm::eval
