#include "error_names.h"

#include "xvirpalm_engine.h"

namespace xvpalm::tools {

std::string error_name(int code) {
    switch (code) {
#define XVPALM_TOOLS_NAME(c) \
    case c: return #c;
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_NOT_STARTED)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_BAD_ARGUMENT)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_BUFFER_TOO_SMALL)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_NO_STORE)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_NO_PALM)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_PALM_PARTLY_OUTSIDE)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_TOO_DARK)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_SATURATED)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_BLURRED)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_TOO_SMALL)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_LOW_QUALITY)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_INVALID_TEMPLATE)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_SETTINGS_MISMATCH)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_TEMPLATE_KIND)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_DIFFERENT_PALMS)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_UNKNOWN_ID)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_EMPTY_STORE)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_DUPLICATE_ID)
        XVPALM_TOOLS_NAME(XVIRPALM_ERR_INTERNAL)
#undef XVPALM_TOOLS_NAME
    default:
        return "code " + std::to_string(code);
    }
}

std::string short_error_name(int code) {
    std::string name = error_name(code);
    const std::string prefix = "XVIRPALM_ERR_";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

}  // namespace xvpalm::tools
