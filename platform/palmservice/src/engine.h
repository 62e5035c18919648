// The service's one context: the started state, the frame size, the settings and the template
// store, behind the fourteen calls with their C argument checks. The C shim adds call counting,
// the fault plan and the exception barrier.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "stage_dump.h"
#include "template_format.h"
#include "template_store.h"

namespace xvirpalm {

struct Extraction;

class Engine {
public:
    static Engine& instance();

    int version(int* date, int* major, int* minor, char* text, int size) const;
    // Init while started restarts the engine with the new frame size; the store is kept.
    int init(void** handle, int width, int height, bool make_store);
    int final();
    int set_param(void* handle, int code, int value);
    int extract(void* handle, const unsigned char* image, int type, unsigned char* reg,
                int* reg_size, unsigned char* cmp, int* cmp_size, int* quality, int* rect);
    int verify(void* handle, const unsigned char* enrolled, const unsigned char* probe) const;
    int verify_by_id(void* handle, const unsigned char* probe, const char* id) const;
    int merge(void* handle, unsigned char** templates, int count, unsigned char* merged,
              int* merged_size) const;
    int db_add(void* handle, const char* id, const unsigned char* tpl, int replace);
    int db_del(void* handle, const char* id);
    int db_count(void* handle) const;
    int db_clear(void* handle);
    // `registration_only`: the enrolment check, which takes registrations only and searches the
    // whole store.
    int identify(void* handle, const unsigned char* probe, char* id_out, int threshold,
                 int shortlist, bool registration_only) const;

    // A template from a region of interest given as such (no detection); works started or not.
    int extract_roi(const unsigned char* roi, int width, int height, int type, unsigned char* out,
                    int* out_size, int* quality);

    int set_debug_dir(const char* dir);

private:
    Engine();
    // XVIRPALM_OK when the handle is acceptable and the engine started (checked under the lock
    // the caller holds).
    int check_started(void* handle) const;
    int check_store(void* handle) const;
    int read(const unsigned char* data, Template& out) const;
    // The hook for an extraction's stage images; empty when none are written.
    StageHook stage_hook();
    // Starts a run of stage images in `parent` (made when missing); empty, or why not.
    std::string start_run(const std::string& parent);
    // Writes the template of a finished extraction into `out` (capacity checked by the caller).
    int write_extraction(const Extraction& extraction, int type, unsigned char* out,
                         int* out_size) const;

    mutable std::shared_mutex state_mutex_;
    bool started_ = false;
    int width_ = 0, height_ = 0;
    std::unique_ptr<TemplateStore> store_;  // made by the first Init that asks; never freed

    std::atomic<int> min_quality_;
    std::atomic<int> default_shortlist_;
    // Lets an extraction skip the lock while stage images are off.
    std::atomic<bool> dump_{false};
    unsigned long dump_max_;  // extractions a run writes; set before any call
    std::mutex dump_mutex_;
    std::string dump_dir_;            // the folder the runs go in, kept while parameter 1 is off
    std::shared_ptr<StageRun> run_;   // the run while stage images are on
};

}  // namespace xvirpalm
