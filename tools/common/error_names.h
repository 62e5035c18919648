// Names of the engine's error codes (xvirpalm_engine.h), for the reports.
#pragma once

#include <string>

namespace xvpalm::tools {

// "XVIRPALM_ERR_NO_PALM" for -201; "code N" for a code the header does not list.
std::string error_name(int code);
// The same without the prefix: "NO_PALM".
std::string short_error_name(int code);

}  // namespace xvpalm::tools
