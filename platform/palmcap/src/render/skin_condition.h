// A person's hand canvas under one presentation's conditions: veins as visible as the hand's
// warmth allows, dirt on the skin, the glare of a wet palm, defocus and motion blur. Built from
// the person's HandModel once per presentation and kept for the few hands in view.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "hand_model.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::render {

struct ConditionedCanvas {
    cv::Mat albedo;  // CV_8U, as HandModel::albedo
    cv::Mat glare;   // CV_8U light reflected off wet skin, added to the lit skin (255 = as bright
                     // again as the palm's centre); empty for a dry hand
};

// `canvas_blur_per_px`: canvas pixels per pixel of blur or motion in the Condition (which is in
// pixels of a 480 x 640 frame); `motion_deg_on_canvas`: the motion's direction turned into the
// canvas' frame. The neutral condition gives the model's own albedo, uncopied.
std::shared_ptr<const ConditionedCanvas> conditioned_canvas(std::uint32_t person,
                                                            const std::shared_ptr<const HandModel>& model,
                                                            const Condition& condition,
                                                            std::uint64_t details,
                                                            double canvas_blur_per_px,
                                                            double motion_deg_on_canvas);

}  // namespace xvpalm::render
