// Every 1:1 score the engine gave as CSV:
//   kind,enrolled_subject,enrolled,probe_subject,probe,score,reference_distance
// `enrolled` names the enrolment's captures (all pairs: the first capture); the reference
// method's distance of the same pair is empty when the reference was not run.
#pragma once

#include <ostream>

#include "evaluation.h"
#include "sample_source.h"

namespace xvpalm::eval {

void write_score_csv(std::ostream& out, const EvaluationResult& result, const SampleSource& source);

// A CSV field, quoted when it holds a comma, quote or line break.
std::string csv_field(const std::string& text);

}  // namespace xvpalm::eval
