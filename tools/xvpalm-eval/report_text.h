// The report as text, for a person.
#pragma once

#include <string>

#include "evaluation.h"
#include "report_figures.h"
#include "text_format.h"

namespace xvpalm::eval {

std::string text_report(const EvaluationResult& result, const ReportFigures& figures);

// One line on which pairs the 1:1 comparisons take, for the reports and the DET plot.
std::string pairs_description(const EvaluationResult& result);

// One line on the reference method as run.
std::string reference_description(const EvaluationResult& result);

}  // namespace xvpalm::eval
