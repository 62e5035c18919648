// DET curves as a picture: FRR against FAR on logarithmic axes, each curve's equal error rate
// and the engine's operating point at 576 marked. Rates of 0, which a log axis cannot show, sit
// on the axes' floor.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "score_metrics.h"

namespace xvpalm::eval {

struct DetPlotText {
    std::string title;     // first line above the plot
    std::string subtitle;  // second line
};

struct DetCurve {
    const ScoreHistogram* genuine = nullptr;  // any scale; the two of a curve share it
    const ScoreHistogram* impostor = nullptr;
    std::string label;                        // in the legend
    cv::Scalar colour;                        // BGR
    int operating_threshold = -1;             // marked with its rates; -1: none
};

// The curves in the order given (later ones drawn over earlier ones); the axes reach down to
// what the largest comparison counts resolve.
cv::Mat draw_det(const std::vector<DetCurve>& curves, const DetPlotText& text);

// One curve: the engine's, with its 576 point.
cv::Mat draw_det(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                 const DetPlotText& text);

// The curves' colours: the engine's, and the reference method's.
extern const cv::Scalar kEngineColour, kReferenceColour, kReferenceCodedColour;

// Position of a rate on a log axis from 10^low_decade to 1, as 0..1; rates at or below the
// floor give 0.
double log_axis_position(double rate, int low_decade);

// The decade the axis starts at for n trials: at or below half the smallest non-zero rate 1/n,
// so that rate stays clear of the zeros on the floor.
int axis_floor(std::uint64_t trials);

}  // namespace xvpalm::eval
