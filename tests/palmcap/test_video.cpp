#include "test_video.h"

#include <opencv2/videoio.hpp>

namespace palmcap_test {

int frame_level(int k) { return 30 + 40 * (k % 6); }

bool write_level_video(const std::string& path, int frames, int width, int height, int first) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           cv::Size(width, height), false);
    if (!writer.isOpened()) return false;
    for (int k = 0; k < frames; ++k) writer.write(cv::Mat(height, width, CV_8U, cv::Scalar(frame_level(first + k))));
    return true;
}

int centre_level(const cv::Mat& frame) {
    const cv::Rect centre(frame.cols / 2 - 4, frame.rows / 2 - 4, 8, 8);
    return static_cast<int>(cv::mean(frame(centre))[0] + 0.5);
}

}  // namespace palmcap_test
