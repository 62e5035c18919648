// Every 1:1 score as CSV: kind,enrolled_subject,probe_subject,probe,score.
#pragma once

#include <ostream>

#include "evaluation.h"
#include "sample_source.h"

namespace xvpalm::eval {

void write_score_csv(std::ostream& out, const EvaluationResult& result, const SampleSource& source);

// A CSV field, quoted when it holds a comma, quote or line break.
std::string csv_field(const std::string& text);

}  // namespace xvpalm::eval
