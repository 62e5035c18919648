// The report as JSON, for machines: the same figures as the text, rates as fractions.
#pragma once

#include <string>

#include "evaluation.h"
#include "report_figures.h"

namespace xvpalm::eval {

std::string json_report(const EvaluationResult& result, const ReportFigures& figures);

}  // namespace xvpalm::eval
