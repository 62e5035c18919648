#include "frame_fit.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace xvpalm::sim {

void fit_into(const cv::Mat& image, int width, int height, std::uint8_t* out) {
    if (width <= 0 || height <= 0) return;
    cv::Mat frame(height, width, CV_8U, out);
    if (image.empty()) {
        frame.setTo(0);
        return;
    }
    const double scale = std::min(static_cast<double>(width) / image.cols,
                                  static_cast<double>(height) / image.rows);
    const int w = std::clamp(static_cast<int>(std::lround(image.cols * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(image.rows * scale)), 1, height);
    const cv::Rect inside((width - w) / 2, (height - h) / 2, w, h);
    // Only the bands around the picture are cleared: a picture of the frame's own size is copied.
    frame(cv::Rect(0, 0, width, inside.y)).setTo(0);
    frame(cv::Rect(0, inside.br().y, width, height - inside.br().y)).setTo(0);
    frame(cv::Rect(0, inside.y, inside.x, h)).setTo(0);
    frame(cv::Rect(inside.br().x, inside.y, width - inside.br().x, h)).setTo(0);
    cv::Mat target = frame(inside);
    if (w == image.cols && h == image.rows)
        image.copyTo(target);
    else
        cv::resize(image, target, target.size(), 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
}

cv::Mat fit_to_frame(const cv::Mat& image, int width, int height) {
    cv::Mat frame = cv::Mat::zeros(std::max(height, 0), std::max(width, 0), CV_8U);
    fit_into(image, width, height, frame.data);
    return frame;
}

}  // namespace xvpalm::sim
