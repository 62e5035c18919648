#include "distances.h"

#include "match_codes.h"
#include "merge_codes.h"
#include "parallel_for.h"
#include "progress_bar.h"

namespace xvpalm::calibrate {
namespace {

struct Worker {
    std::vector<double> genuine, impostor;
};

Distances gather(std::vector<Worker>& workers) {
    Distances d;
    for (auto& w : workers) {
        d.genuine.insert(d.genuine.end(), w.genuine.begin(), w.genuine.end());
        d.impostor.insert(d.impostor.end(), w.impostor.begin(), w.impostor.end());
        std::vector<double>().swap(w.genuine);
        std::vector<double>().swap(w.impostor);
    }
    return d;
}

// Kept exact: a distance rounded near the threshold could land on the other side of it.
double distance(const xvirpalm::VeinCode& a, const xvirpalm::VeinCode& b) {
    return xvirpalm::match_codes(a, b).distance;
}

Distances all_pairs(const CodeSet& set, int threads, bool progress) {
    const auto& c = set.captures;
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    tools::ProgressBar bar("comparing " + set.name + ", all pairs", c.size(), progress);
    tools::parallel_for(threads, c.size(), [&](std::size_t i, int worker) {
        Worker& w = workers[std::size_t(worker)];
        bar.advance();
        if (c[i].status != XVIRPALM_OK) return;
        for (std::size_t j = i + 1; j < c.size(); ++j) {
            if (c[j].status != XVIRPALM_OK) continue;
            (c[i].subject == c[j].subject ? w.genuine : w.impostor).push_back(distance(c[i].code, c[j].code));
        }
    });
    return gather(workers);
}

Distances enrolment(const CodeSet& set, int enrolment_size, int threads, bool progress) {
    const auto& c = set.captures;
    const std::size_t subjects = set.subjects.size();
    // Each subject's captures in order; the first K enrol, the rest (and all of a subject with
    // fewer than K) are probes.
    std::vector<std::vector<std::size_t>> own(subjects);
    for (std::size_t i = 0; i < c.size(); ++i) own[std::size_t(c[i].subject)].push_back(i);
    std::vector<char> probe(c.size(), 0);
    for (const auto& captures : own)
        for (std::size_t k = 0; k < captures.size(); ++k)
            probe[captures[k]] = int(captures.size()) < enrolment_size || int(k) >= enrolment_size;

    std::vector<xvirpalm::VeinCode> enrolled(subjects);
    std::vector<int> status(subjects, 1);  // 1: too few captures to enrol
    tools::parallel_for(threads, subjects, [&](std::size_t s, int) {
        if (int(own[s].size()) < enrolment_size) return;
        std::vector<xvirpalm::VeinCode> codes;
        for (int k = 0; k < enrolment_size; ++k) {
            const CodedCapture& capture = c[own[s][std::size_t(k)]];
            if (capture.status != XVIRPALM_OK) {
                status[s] = capture.status;
                return;
            }
            codes.push_back(capture.code);
        }
        if (codes.size() == 1) {
            enrolled[s] = codes.front();
            status[s] = XVIRPALM_OK;
            return;
        }
        const xvirpalm::MergeOutcome merged = xvirpalm::merge_codes(codes);
        status[s] = merged.status;
        if (merged.status == XVIRPALM_OK) enrolled[s] = merged.code;
    });

    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    tools::ProgressBar bar("comparing " + set.name + ", enrolments", subjects, progress);
    tools::parallel_for(threads, subjects, [&](std::size_t s, int worker) {
        Worker& w = workers[std::size_t(worker)];
        bar.advance();
        if (status[s] != XVIRPALM_OK) return;
        for (std::size_t j = 0; j < c.size(); ++j) {
            if (!probe[j] || c[j].status != XVIRPALM_OK) continue;
            (std::size_t(c[j].subject) == s ? w.genuine : w.impostor).push_back(distance(enrolled[s], c[j].code));
        }
    });
    Distances d = gather(workers);
    for (std::size_t s = 0; s < subjects; ++s) {
        if (status[s] == 1) continue;
        ++d.enrolment_attempts;
        if (status[s] == XVIRPALM_OK) ++d.enrolled;
        else ++d.enrolment_failures[status[s]];
    }
    return d;
}

}  // namespace

void Distances::add(const Distances& o) {
    genuine.insert(genuine.end(), o.genuine.begin(), o.genuine.end());
    impostor.insert(impostor.end(), o.impostor.begin(), o.impostor.end());
    for (const auto& [code, n] : o.refusals) refusals[code] += n;
    enrolment_attempts += o.enrolment_attempts;
    enrolled += o.enrolled;
    for (const auto& [code, n] : o.enrolment_failures) enrolment_failures[code] += n;
}

Distances measure_distances(const CodeSet& set, Protocol protocol, int enrolment_size,
                            int threads, bool progress) {
    Distances d = protocol == Protocol::all_pairs ? all_pairs(set, threads, progress)
                                                  : enrolment(set, enrolment_size, threads, progress);
    for (const CodedCapture& c : set.captures)
        if (c.status != XVIRPALM_OK) ++d.refusals[c.status];
    return d;
}

std::string protocol_description(Protocol protocol, int enrolment_size) {
    if (protocol == Protocol::all_pairs)
        return "all pairs: every capture against every other; genuine within a subject, "
               "impostor across subjects (all images of one palm against all images of every other)";
    return "enrolment: the first " + std::to_string(enrolment_size) +
           (enrolment_size > 1 ? " captures of each subject merged" : " capture of each subject") +
           ", against its own later captures (genuine) and every probe capture of the others (impostor)";
}

}  // namespace xvpalm::calibrate
