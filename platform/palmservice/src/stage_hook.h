// A window onto the pipeline: each stage hands its image to the hook, so a test or a person can
// see what every stage made of a frame. Stages skip the work of drawing when there is no hook.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace xvirpalm {

using StageHook = std::function<void(const std::string& stage, const cv::Mat& image)>;

inline void show_stage(const StageHook* hook, const std::string& stage, const cv::Mat& image) {
    if (hook != nullptr && *hook) (*hook)(stage, image);
}

}  // namespace xvirpalm
