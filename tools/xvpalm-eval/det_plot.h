// The DET curve as a picture: FRR against FAR on logarithmic axes, the 576 operating point and
// the equal error rate marked. Rates of 0, which a log axis cannot show, sit on the axes' floor.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "score_metrics.h"

namespace xvpalm::eval {

struct DetPlotText {
    std::string title;     // first line above the plot
    std::string subtitle;  // second line
};

cv::Mat draw_det(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                 const DetPlotText& text);

// Position of a rate on a log axis from 10^low_decade to 1, as 0..1; rates at or below the
// floor give 0.
double log_axis_position(double rate, int low_decade);

// The decade the axis starts at for n trials: at or below half the smallest non-zero rate 1/n,
// so that rate stays clear of the zeros on the floor.
int axis_floor(std::uint64_t trials);

}  // namespace xvpalm::eval
