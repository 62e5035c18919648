// The distance distributions of a set as text: the impostor tail, the genuine spread, and the
// error rates at the engine's current threshold.
#pragma once

#include <string>

#include "distances.h"

namespace xvpalm::calibrate {

// A block of lines under `heading`. Sorts the distances in place.
std::string distance_report(const std::string& heading, Distances& distances, bool enrolment);

}  // namespace xvpalm::calibrate
