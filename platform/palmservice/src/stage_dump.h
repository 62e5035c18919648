// Writes each stage's image of an extraction as a PNG into a folder, named by a frame counter
// and the stage: 000042-1-hand.png, 000042-2-input.png, ...
#pragma once

#include <string>

#include "stage_hook.h"

namespace xvirpalm {

// A hook for one frame: numbers the stages in the order they arrive. The folder must exist.
StageHook stage_dump_hook(const std::string& folder, unsigned long frame);

}  // namespace xvirpalm
