#include "score_csv.h"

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
    out << "kind,enrolled_subject,probe_subject,probe,score\n";
    for (const ScoreRecord& r : result.scores) {
        const Sample& probe = samples[r.probe];
        const bool genuine = std::uint32_t(probe.subject) == r.subject;
        out << (genuine ? "genuine," : "impostor,") << csv_field(subjects[r.subject]) << ','
            << csv_field(subjects[std::size_t(probe.subject)]) << ',' << csv_field(probe.label)
            << ',' << r.score << '\n';
    }
}

}  // namespace xvpalm::eval
