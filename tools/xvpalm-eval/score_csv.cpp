#include "score_csv.h"

#include <cmath>
#include <cstdio>

namespace xvpalm::eval {

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void write_score_csv(std::ostream& out, const EvaluationResult& result, const SampleSource& source) {
    const auto& subjects = source.subjects();
    const auto& samples = source.samples();
    const bool all_pairs = result.pairs == PairProtocol::all_pairs;
    // The enrolment's captures of each subject, joined with '+'.
    std::vector<std::string> enrolments(subjects.size());
    for (const Sample& s : samples) {
        if (s.registration < 0) continue;
        std::string& e = enrolments[std::size_t(s.subject)];
        e += (e.empty() ? "" : "+") + s.label;
    }
    out << "kind,enrolled_subject,enrolled,probe_subject,probe,score,reference_distance\n";
    for (const ScoreRecord& r : result.scores) {
        const Sample& probe = samples[r.probe];
        const std::size_t subject = all_pairs ? std::size_t(samples[r.enrolled].subject) : r.enrolled;
        const std::string& enrolled = all_pairs ? samples[r.enrolled].label : enrolments[subject];
        char distance[32] = "";
        if (!std::isnan(r.reference_distance))
            std::snprintf(distance, sizeof distance, "%.4f", double(r.reference_distance));
        out << (std::size_t(probe.subject) == subject ? "genuine," : "impostor,")
            << csv_field(subjects[subject]) << ',' << csv_field(enrolled) << ','
            << csv_field(subjects[std::size_t(probe.subject)]) << ',' << csv_field(probe.label)
            << ',' << r.score << ',' << distance << '\n';
    }
}

}  // namespace xvpalm::eval
