// The report as text, for a person.
#pragma once

#include <string>

#include "evaluation.h"
#include "report_figures.h"

namespace xvpalm::eval {

std::string text_report(const EvaluationResult& result, const ReportFigures& figures);

// 2235520 -> "2,235,520"
std::string grouped(std::uint64_t n);
// A rate as a percentage with three significant digits ("0.0447 %", "99.9 %", "0 %").
std::string percent(double rate);

}  // namespace xvpalm::eval
