#include "outline_region.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace xvpalm::eval {

OutlineRegion cut_outline_region(const cv::Mat& frame, const Outline& outline, int side) {
    CV_Assert(frame.type() == CV_8UC1 && side > 0);
    OutlineRegion out;
    std::array<cv::Point2f, 4> from;
    for (std::size_t k = 0; k < 4; ++k) from[k] = cv::Point2f(float(outline[2 * k]), float(outline[2 * k + 1]));
    // A quadrilateral without area (all corners zero, say: an engine that wrote no outline).
    double twice_area = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const cv::Point2f& p = from[k];
        const cv::Point2f& q = from[(k + 1) % 4];
        twice_area += double(p.x) * q.y - double(q.x) * p.y;
    }
    if (std::fabs(twice_area) < 16.0) return out;

    const int fine = 2 * side;
    const float s = float(fine);
    const std::array<cv::Point2f, 4> to = {cv::Point2f(0, 0), cv::Point2f(s, 0), cv::Point2f(s, s),
                                           cv::Point2f(0, s)};
    const cv::Mat warp = cv::getPerspectiveTransform(from.data(), to.data());
    cv::Mat sampled, frame_inside(frame.size(), CV_8UC1, cv::Scalar(255)), sampled_inside;
    cv::warpPerspective(frame, sampled, warp, cv::Size(fine, fine), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    cv::warpPerspective(frame_inside, sampled_inside, warp, cv::Size(fine, fine),
                        cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::resize(sampled, out.image, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    // A pixel is inside when every sample behind it is.
    cv::Mat least;
    cv::erode(sampled_inside, least, cv::Mat::ones(2, 2, CV_8U), cv::Point(0, 0), 1,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::resize(least, out.inside, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
    return out;
}

}  // namespace xvpalm::eval
