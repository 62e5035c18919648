// OpenCV's own thread pool is not built for ThreadSanitizer, which then sees its hand-overs as
// races. Under TSan the tests run OpenCV on the calling thread, so what TSan reports is ours.
#include <opencv2/core.hpp>

namespace {

#if defined(__SANITIZE_THREAD__)
const bool kSingleThreadedOpenCv = [] {
    cv::setNumThreads(0);
    return true;
}();
#endif

}  // namespace
