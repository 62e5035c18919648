// The shared real near-infrared frames (XVPALM_NIR_DATA_DIR; tests skip when there are none), and
// a frame turned and moved on a canvas as a hand held another way would be seen.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace xvirpalm::testing {

inline std::vector<std::string> real_frame_files() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(XVPALM_NIR_DATA_DIR, ec))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// How a frame lies on a canvas: turned clockwise by `angle_deg` about its own centre, which then
// sits `dx`, `dy` pixels from the canvas' centre.
struct Placement {
    double angle_deg = 0;
    double dx = 0, dy = 0;
};

struct PlacedFrame {
    cv::Mat image;
    cv::Matx23d to_canvas;  // frame pixel -> canvas pixel
};

// The canvas beyond the frame takes the frame's own background level (the median of its
// outermost pixels, mostly background), so the frame's edges read as the edge of the hand they
// cut. Quarter turns are exact; other angles are interpolated.
inline PlacedFrame place_frame(const cv::Mat& frame, const Placement& at, cv::Size canvas) {
    std::vector<uchar> rim;
    for (int x = 0; x < frame.cols; ++x) { rim.push_back(frame.at<uchar>(0, x)); rim.push_back(frame.at<uchar>(frame.rows - 1, x)); }
    for (int y = 0; y < frame.rows; ++y) { rim.push_back(frame.at<uchar>(y, 0)); rim.push_back(frame.at<uchar>(y, frame.cols - 1)); }
    std::nth_element(rim.begin(), rim.begin() + rim.size() / 2, rim.end());
    const uchar background = rim[rim.size() / 2];

    const cv::Point2d centre((frame.cols - 1) / 2.0, (frame.rows - 1) / 2.0);
    const cv::Point2d target((canvas.width - 1) / 2.0 + at.dx, (canvas.height - 1) / 2.0 + at.dy);
    const double t = at.angle_deg * CV_PI / 180, c = std::cos(t), s = std::sin(t);
    // Clockwise on screen (y down): x' = c x - s y, y' = s x + c y about the centre.
    PlacedFrame out;
    out.to_canvas = cv::Matx23d(c, -s, target.x - (c * centre.x - s * centre.y),
                                s, c, target.y - (s * centre.x + c * centre.y));
    const bool quarter = std::fmod(std::abs(at.angle_deg), 90.0) == 0.0;
    cv::warpAffine(frame, out.image, cv::Mat(out.to_canvas), canvas,
                   quarter ? cv::INTER_NEAREST : cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(background));
    return out;
}

}  // namespace xvirpalm::testing
