/*
 * Renders palm frames and measures them for tests. Vein comparison turns each frame into a map of
 * local darkness, warps the second map onto the first through the palm corners, and correlates the
 * two inside a shrunken palm mask, so that the background and the hand's edge stay out of the
 * score.
 */
#include "palm_measures.h"

#include <opencv2/imgproc.hpp>

namespace palmcap_test {

Frame render(std::uint32_t person, const xvpalm::render::Pose& pose, std::uint64_t noise,
             int width, int height) {
    Frame f;
    f.width = width;
    f.height = height;
    // Rows are packed without padding, as the Mat view over this buffer assumes; widening before
    // the multiplication keeps the product out of int.
    f.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    xvpalm::render::render_palm(person, pose, noise, width, height, f.pixels.data());
    return f;
}

cv::Mat hand_mask(const cv::Mat& frame) {
    cv::Mat mask;
    // The comparison is strict: 70 becomes 0 and 71 becomes 255.
    cv::threshold(frame, mask, 70, 255, cv::THRESH_BINARY);
    return mask;
}

cv::Mat palm_interior(const std::array<xvpalm::render::Point, 4>& corners, cv::Size size,
                      double keep) {
    cv::Point2d centre(0, 0);
    for (const auto& c : corners) centre += cv::Point2d(c.x, c.y) * 0.25;
    std::vector<cv::Point> poly;
    for (const auto& c : corners) {
        // With keep 0.7, a corner 100 pixels from the centre moves to 70 pixels from it; 1 keeps
        // the full outline.
        const cv::Point2d p = centre + (cv::Point2d(c.x, c.y) - centre) * keep;
        poly.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    cv::fillConvexPoly(mask, poly, cv::Scalar(255));
    return mask;
}

cv::Mat vein_response(const cv::Mat& frame) {
    cv::Mat f, smooth;
    // Float keeps the fractions and the negative differences that 8-bit pixels would lose.
    frame.convertTo(f, CV_32F);
    cv::GaussianBlur(f, f, cv::Size(), 2.0);
    cv::GaussianBlur(f, smooth, cv::Size(), 10.0);
    cv::Mat dark = smooth - f;
    // Only spots darker than their surroundings remain: 100 against a smoothed 120 gives 20, while
    // 130 gives 0.
    return cv::max(dark, 0.0);
}

double vein_correlation(const cv::Mat& a, const std::array<xvpalm::render::Point, 4>& corners_a,
                        const cv::Mat& b, const std::array<xvpalm::render::Point, 4>& corners_b) {
    // Three corner pairs fix an affine map; the fourth takes no part.
    const cv::Point2f from[3] = {{float(corners_b[0].x), float(corners_b[0].y)},
                                 {float(corners_b[1].x), float(corners_b[1].y)},
                                 {float(corners_b[2].x), float(corners_b[2].y)}};
    const cv::Point2f to[3] = {{float(corners_a[0].x), float(corners_a[0].y)},
                               {float(corners_a[1].x), float(corners_a[1].y)},
                               {float(corners_a[2].x), float(corners_a[2].y)}};
    const cv::Mat b_to_a = cv::getAffineTransform(from, to);
    cv::Mat vb;
    cv::warpAffine(vein_response(b), vb, b_to_a, a.size());
    const cv::Mat va = vein_response(a);
    const cv::Mat mask = palm_interior(corners_a, a.size());
    cv::Scalar mean_a, sd_a, mean_b, sd_b;
    cv::meanStdDev(va, mean_a, sd_a, mask);
    cv::meanStdDev(vb, mean_b, sd_b, mask);
    cv::Mat da = va - mean_a[0];
    cv::Mat db = vb - mean_b[0];
    const double cov = cv::mean(da.mul(db), mask)[0];
    // The small term keeps a flat response, whose deviation is 0, from dividing by zero; the
    // result is then 0.
    return cov / (sd_a[0] * sd_b[0] + 1e-12);
}

}  // namespace palmcap_test
