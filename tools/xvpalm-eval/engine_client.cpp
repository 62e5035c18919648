#include "engine_client.h"

#include <algorithm>
#include <cstring>

#include "xvirpalm_service.h"

namespace xvpalm::eval {
namespace {

// The program's own buffers: a registration and a comparison block per extraction, cleared
// before the engine writes them; one set per thread.
struct ExtractionBuffers {
    std::vector<unsigned char> reg = std::vector<unsigned char>(XVIRPALM_REG_TEMPLATE_CAPACITY);
    std::vector<unsigned char> cmp = std::vector<unsigned char>(XVIRPALM_CMP_TEMPLATE_CAPACITY);
};

ExtractionBuffers& buffers() {
    thread_local ExtractionBuffers b;
    return b;
}

}  // namespace

std::string EngineClient::version_text() {
    int date = 0, major = 0, minor = 0;
    char text[64] = {};
    const int rc = XvPalmServiceVersion(&date, &major, &minor, text, 64);
    if (rc != 0) return "version unknown (error " + std::to_string(rc) + ")";
    return std::to_string(date) + " " + std::to_string(major) + "." + std::to_string(minor) +
           ": " + std::string(text, strnlen(text, sizeof text));
}

int EngineClient::start(int width, int height) {
    void* handle = nullptr;
    return XvPalmServiceInit(&handle, width, height, true);
}

int EngineClient::stop() { return XvPalmServiceFinal(); }

ExtractOutcome EngineClient::extract(const unsigned char* frame, int type) {
    ExtractionBuffers& b = buffers();
    std::memset(b.reg.data(), 0, b.reg.size());
    std::memset(b.cmp.data(), 0, b.cmp.size());
    int reg_size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    int cmp_size = XVIRPALM_CMP_TEMPLATE_CAPACITY;
    int quality = 0;
    ExtractOutcome out;
    out.status = XvPalmServiceExtractTemplate(nullptr, const_cast<unsigned char*>(frame), type,
                                              b.reg.data(), &reg_size, b.cmp.data(), &cmp_size,
                                              &quality, out.outline.data());
    out.quality = quality;
    if (out.status != 0) return out;
    const auto& written = type == XVIRPALM_KIND_REGISTRATION ? b.reg : b.cmp;
    const int size = type == XVIRPALM_KIND_REGISTRATION ? reg_size : cmp_size;
    // The size word says what was written; a bad one would make every later call read garbage.
    if (size <= 0 || std::size_t(size) > written.size()) {
        out.status = XVIRPALM_ERR_INTERNAL;
        return out;
    }
    out.tpl.assign(written.begin(), written.begin() + size);
    return out;
}

ExtractOutcome EngineClient::extract_roi(const unsigned char* roi, int width, int height, int type) {
    ExtractionBuffers& b = buffers();
    auto& out_buffer = type == XVIRPALM_KIND_REGISTRATION ? b.reg : b.cmp;
    std::memset(out_buffer.data(), 0, out_buffer.size());
    int size = int(out_buffer.size());
    int quality = 0;
    ExtractOutcome out;
    out.status = xvirpalm_extract_roi_template(roi, width, height, type, out_buffer.data(), &size,
                                               &quality);
    out.quality = quality;
    if (out.status != 0) return out;
    if (size <= 0 || std::size_t(size) > out_buffer.size()) {
        out.status = XVIRPALM_ERR_INTERNAL;
        return out;
    }
    out.tpl.assign(out_buffer.begin(), out_buffer.begin() + size);
    return out;
}

int EngineClient::merge(const std::vector<const TemplateBytes*>& registrations,
                        TemplateBytes& merged) {
    // The program hands the engine slots of the full capacity.
    std::vector<std::vector<unsigned char>> slots;
    std::vector<unsigned char*> pointers;
    for (const TemplateBytes* r : registrations) {
        slots.emplace_back(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
        std::memcpy(slots.back().data(), r->data(), std::min(r->size(), slots.back().size()));
    }
    for (auto& s : slots) pointers.push_back(s.data());
    std::vector<unsigned char> out(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
    int size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    const int rc = XvPalmServiceMergeTemplates(nullptr, pointers.data(), int(pointers.size()),
                                               out.data(), &size);
    if (rc != 0) return rc;
    if (size <= 0 || size > XVIRPALM_REG_TEMPLATE_CAPACITY) return XVIRPALM_ERR_INTERNAL;
    merged.assign(out.begin(), out.begin() + size);
    return 0;
}

int EngineClient::verify(const TemplateBytes& enrolled, const TemplateBytes& probe) {
    // The interface takes the probe as a non-const pointer; the engine only reads it.
    return XvPalmServiceVerify(nullptr, enrolled.data(), const_cast<unsigned char*>(probe.data()));
}

int EngineClient::clear_store() { return XvPalmServiceDBClear(nullptr); }

int EngineClient::add(const std::string& id, const TemplateBytes& registration) {
    std::vector<unsigned char> slot(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
    std::memcpy(slot.data(), registration.data(), std::min(registration.size(), slot.size()));
    return XvPalmServiceDBAdd(nullptr, id.c_str(), slot.data(), 1);
}

SearchOutcome EngineClient::identify(const TemplateBytes& probe, int threshold, int shortlist) {
    char id[64] = {};
    SearchOutcome out;
    out.result = XvPalmServiceDBIdentify(nullptr, probe.data(), id, threshold, shortlist);
    out.id.assign(id, strnlen(id, sizeof id));
    return out;
}

}  // namespace xvpalm::eval
