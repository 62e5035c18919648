#include "code_set.h"

#include <cstdio>

#include "engine_params.h"
#include "image_folder.h"
#include "parallel_for.h"
#include "pipeline.h"
#include "progress_bar.h"
#include "xvpalm/image_file.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::calibrate {
namespace fs = std::filesystem;

namespace {

// As the library codes: its default minimum quality, and the sizes its calls accept.
constexpr int kMinQuality = xvirpalm::params::kDefaultMinQuality;

CodedCapture code_image(const cv::Mat& image, ImageKind kind) {
    CodedCapture c;
    xvirpalm::Extraction e;
    if (kind == ImageKind::regions) {
        const int low = xvirpalm::params::kMinRoiInputSide, high = xvirpalm::params::kMaxRoiInputSide;
        if (image.cols < low || image.rows < low || image.cols > high || image.rows > high) {
            c.status = XVIRPALM_ERR_BAD_ARGUMENT;
            return c;
        }
        e = xvirpalm::extract_roi_code(image, kMinQuality);
    } else {
        namespace params = xvirpalm::params;  // Init's limits on the frame size
        if (image.cols < params::kMinFrameSide || image.rows < params::kMinFrameSide ||
            image.cols > params::kMaxFrameSide || image.rows > params::kMaxFrameSide ||
            image.total() > std::size_t(params::kMaxFramePixels)) {
            c.status = XVIRPALM_ERR_BAD_ARGUMENT;
            return c;
        }
        const cv::Mat frame = image.isContinuous() ? image : image.clone();
        e = xvirpalm::extract_code({frame.data, frame.cols, frame.rows}, kMinQuality);
    }
    c.status = e.status;
    if (e.status == XVIRPALM_OK) c.code = e.code;
    return c;
}

}  // namespace

CodeSet code_image_folder(const fs::path& folder, ImageKind kind, int threads, bool progress) {
    const std::vector<tools::SubjectFiles> subjects = tools::list_image_folder(folder);
    CodeSet set;
    const fs::path absolute = fs::absolute(folder).lexically_normal();
    set.name = (absolute.has_filename() ? absolute : absolute.parent_path()).filename().string();
    std::vector<std::pair<int, fs::path>> files;
    for (const auto& s : subjects) {
        for (const auto& f : s.files) files.emplace_back(int(set.subjects.size()), f);
        set.subjects.push_back(s.name);
    }
    std::vector<CodedCapture> coded(files.size());
    std::vector<char> readable(files.size(), 0);
    {
        tools::ProgressBar bar("coding " + set.name, files.size(), progress);
        tools::parallel_for(threads, files.size(), [&](std::size_t i, int) {
            const cv::Mat image = xvpalm::read_grey_image(files[i].second.string());
            bar.advance();
            if (image.empty()) return;
            readable[i] = 1;
            coded[i] = code_image(image, kind);
            coded[i].subject = files[i].first;
        });
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (readable[i]) set.captures.push_back(coded[i]);
        else std::fprintf(stderr, "xvirpalm-calibrate: left out, does not decode: %s\n",
                          files[i].second.c_str());
    }
    set.description = std::string(kind == ImageKind::regions ? "regions of interest"
                                                             : "full frames") +
                      ", " + absolute.string() + ": " + std::to_string(set.subjects.size()) +
                      " subjects, " + std::to_string(set.captures.size()) + " images";
    return set;
}

CodeSet code_synthetic_people(const PeopleSettings& settings, int threads, bool progress) {
    constexpr int kWidth = 480, kHeight = 640;
    CodeSet set;
    set.name = "synthetic";
    const int per_person = settings.presentations;
    set.captures.resize(std::size_t(settings.people) * std::size_t(per_person));
    for (int i = 0; i < settings.people; ++i)
        set.subjects.push_back(std::to_string(settings.first_person + std::uint32_t(i)));
    tools::ProgressBar bar("coding synthetic people", std::size_t(settings.people), progress);
    tools::parallel_for(threads, std::size_t(settings.people), [&](std::size_t i, int) {
        const std::uint32_t person = settings.first_person + std::uint32_t(i);
        std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight);
        for (int p = 0; p < per_person; ++p) {
            const auto presentation = std::uint32_t(p);
            // Easy conditions, as the scale was first calibrated on.
            const auto pose = render::entry_pose(person, presentation, kWidth, kHeight,
                                                 render::Difficulty::easy);
            render::render_palm(person, pose, 7919u * presentation + 1, kWidth, kHeight, frame.data());
            const xvirpalm::Extraction e = xvirpalm::extract_code({frame.data(), kWidth, kHeight}, kMinQuality);
            CodedCapture& c = set.captures[i * std::size_t(per_person) + std::size_t(p)];
            c.subject = int(i);
            c.status = e.status;
            if (e.status == XVIRPALM_OK) c.code = e.code;
        }
        bar.advance();
    });
    set.description = "synthetic people " + std::to_string(settings.first_person) + ".." +
                      std::to_string(settings.first_person + std::uint32_t(settings.people) - 1) +
                      " x " + std::to_string(per_person) + " presentations (easy entry poses), 480 x 640";
    return set;
}

}  // namespace xvpalm::calibrate
