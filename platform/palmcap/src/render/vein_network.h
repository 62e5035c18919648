// A synthetic person's palm veins: a few trunks rising from the wrist that branch into smaller
// vessels, plus short links between vessels that close loops. Defined in hand units, so the
// network moves with the hand and stays the same person under any pose.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "hand_shape.h"
#include "random.h"

namespace xvpalm::render {

struct Vessel {
    std::vector<cv::Point2d> path;  // hand units
    std::vector<double> width;      // per point, hand units
    std::vector<double> depth;      // per point, 0..1 darkening before blur
    int generation = 0;             // 0 = trunk, 1 = branch, 2+ = small vessel or link
};

std::vector<Vessel> make_vein_network(const HandShape& shape, Rng& rng);

// Draws vessels into two 8-bit layers (value = depth * 255): trunks and first branches lie
// deeper and are blurred more by the caller than the small vessels. `to_px` maps hand units to
// canvas pixels: px = origin + p * pixels_per_unit.
void draw_vein_network(const std::vector<Vessel>& vessels, cv::Point2d origin,
                       double pixels_per_unit, cv::Mat& deep, cv::Mat& shallow);

}  // namespace xvpalm::render
