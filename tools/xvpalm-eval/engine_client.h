// The engine as the program drives it: the same functions, buffer capacities, cleared buffers
// and arguments (null handle, type 1 x3 + merge to enrol, type 2 to probe, DBAdd with replace 1,
// DBIdentify with 576 and 1000). Every call is safe from any thread.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace xvpalm::eval {

using TemplateBytes = std::vector<unsigned char>;

struct ExtractOutcome {
    int status = 0;      // 0 or the engine's error code
    TemplateBytes tpl;   // the bytes the engine wrote (its size word), empty on failure
    int quality = 0;
    std::array<int, 8> outline{};  // a frame's palm rectangle (four corners x, y), on success
};

struct SearchOutcome {
    int result = 0;      // a score 0..1000 or an error code
    std::string id;      // the ID the engine wrote (empty below the threshold)
};

class EngineClient {
public:
    // XvPalmServiceVersion's figures and text, as "date major.minor: text".
    static std::string version_text();

    // Init with the frame size (again with another size restarts it; the store stays).
    static int start(int width, int height);
    static int stop();

    // One extraction from a width x height frame at the size the engine was started with;
    // `type` 1 = registration, 2 = comparison.
    static ExtractOutcome extract(const unsigned char* frame, int type);
    // One extraction from an image that is already a region of interest (the engine's control
    // function: no detection), into the same cleared buffers.
    static ExtractOutcome extract_roi(const unsigned char* roi, int width, int height, int type);
    static int merge(const std::vector<const TemplateBytes*>& registrations, TemplateBytes& merged);
    static int verify(const TemplateBytes& enrolled, const TemplateBytes& probe);

    static int clear_store();
    static int add(const std::string& id, const TemplateBytes& registration);
    static SearchOutcome identify(const TemplateBytes& probe, int threshold, int shortlist);
};

}  // namespace xvpalm::eval
