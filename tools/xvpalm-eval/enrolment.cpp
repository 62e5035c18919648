// Phase 2: the captures split into enrolments and probes; each subject's registrations merged.
#include "evaluation_phases.h"
#include "parallel_for.h"

namespace xvpalm::eval {

Enrolments enrol_subjects(const SampleSource& source, const std::vector<CaptureOutcome>& captures,
                          const EvaluationSettings& settings, EvaluationResult& result) {
    const auto& samples = source.samples();
    const std::size_t subjects = source.subjects().size();
    Enrolments e;
    e.registrations.resize(subjects);
    e.templates.resize(subjects);
    e.status.assign(subjects, kNotAttempted);
    e.reference.assign(subjects, false);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].registration >= 0) {
            e.registrations[std::size_t(samples[i].subject)].push_back(i);
            continue;
        }
        e.probes.push_back(i);
        ++result.probe_captures;
        const Templates& t = captures[i].comparison;
        if (t.ok()) ++result.probes_acquired;
        else ++result.probe_failures[t.status];
    }

    // The reference enrols a subject whose every enrolment capture it coded (set here, not in
    // the workers: neighbouring flags of a vector<bool> share a word).
    for (std::size_t s = 0; s < subjects; ++s) {
        const auto& regs = e.registrations[s];
        if (!settings.reference || int(regs.size()) < settings.enrolment_size) continue;
        bool coded = true;
        for (std::size_t i : regs) coded = coded && captures[i].coded;
        e.reference[s] = coded;
    }
    tools::parallel_for(settings.threads, subjects, [&](std::size_t s, int) {
        const auto& regs = e.registrations[s];
        if (int(regs.size()) < settings.enrolment_size) return;
        std::vector<const TemplateBytes*> parts;
        for (std::size_t i : regs) {
            if (!captures[i].registration.ok()) {
                e.status[s] = captures[i].registration.status;
                return;
            }
            parts.push_back(&captures[i].registration.bytes);
        }
        if (parts.size() == 1) {
            e.templates[s] = *parts.front();
            e.status[s] = 0;
        } else {
            e.status[s] = EngineClient::merge(parts, e.templates[s]);
        }
    });
    for (std::size_t s = 0; s < subjects; ++s) {
        if (e.reference[s]) ++result.reference.enrolled;
        if (e.status[s] == kNotAttempted) {
            ++result.too_few_samples;
            continue;
        }
        ++result.enrolment_attempts;
        if (e.status[s] == 0) ++result.enrolled;
        else ++result.enrolment_failures[e.status[s]];
    }
    return e;
}

}  // namespace xvpalm::eval
