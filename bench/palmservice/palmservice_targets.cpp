// The engine's speed targets, each figure beside a reference measured in the same run and their
// ratio: what the machine can do with the same bits and bytes, so a loaded machine slows both.
//   palmservice_targets [--library PATH] [--quick]
// Run it on two cores: taskset -c 2,3 build/bench/palmservice/palmservice_targets
// The search figures go through the C interface of the built library (or PATH, another build
// of it), with two search threads; the kernel figures are this build's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_library.h"
#include "match_codes.h"
#include "match_kernels.h"
#include "pipeline.h"
#include "reference_loops.h"
#include "short_code.h"
#include "template_format.h"
#include "synthetic_codes.h"

using namespace xvirpalm;
using namespace xvirpalm::bench;

namespace {

// Samples per figure. It must stay at 1 or more, since timed_pair takes the minimum and the middle
// of what it collected; the enrolment rows lower it for a while and put it back.
int g_repeats = 7;

// Only the difference of two readings means anything; the steady clock keeps it from going
// negative when the system time is set.
double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median over repeats of the time per call of `work(calls)`, figure and reference taken in
// turns so that the machine's load falls on both alike; and the figure's fastest repeat, what
// the code does in the quietest moment of a shared machine.
struct Pair {
    // Microseconds per call, or per stored palm where the caller divides before printing.
    double figure = 0, reference = 0;
    double fastest = 0;
};

// One sample is the mean over `calls` back-to-back calls, so short work is not lost in the clock's
// own cost: with 7 repeats and 2000 calls, 14,000 calls of each side give 7 samples, and the
// median is the one at sorted index 3. `calls` must be at least 1.
Pair timed_pair(const std::function<void()>& figure, const std::function<void()>& reference, int calls) {
    std::vector<double> f, r;
    for (int k = 0; k < g_repeats; ++k) {
        double t = now_us();
        for (int i = 0; i < calls; ++i) figure();
        f.push_back((now_us() - t) / calls);
        t = now_us();
        for (int i = 0; i < calls; ++i) reference();
        r.push_back((now_us() - t) / calls);
    }
    const double fastest = *std::min_element(f.begin(), f.end());
    std::nth_element(f.begin(), f.begin() + std::ptrdiff_t(f.size() / 2), f.end());
    std::nth_element(r.begin(), r.begin() + std::ptrdiff_t(r.size() / 2), r.end());
    return {f[f.size() / 2], r[r.size() / 2], fastest};
}

// The unit follows the size: 1500 prints as "1.5 ms", 2.5 as "2.50 us" and 0.25 as "250.0 ns".
std::string shown(double us) {
    char text[32];
    if (us >= 1000) std::snprintf(text, sizeof text, "%.1f ms", us / 1000);
    else if (us >= 1) std::snprintf(text, sizeof text, "%.2f us", us);
    else std::snprintf(text, sizeof text, "%.1f ns", us * 1000);
    return text;
}

// `fastest` 0: a figure that is not the time of repeated work (a median over many calls).
void row(const char* figure, double us, double fastest, const char* reference, double ref_us, const char* target) {
    // The ratio is figure over reference, so 4.0 means four times the reference's time; ref_us
    // must not be zero.
    std::printf("%-44s %10s %10s | %-44s %10s | %6.1f | %s\n", figure, shown(us).c_str(),
                fastest > 0 ? shown(fastest).c_str() : "-", reference, shown(ref_us).c_str(), us / ref_us, target);
    // Filling the store can take long between two rows, so each row is pushed out at once even
    // when the output goes to a pipe.
    std::fflush(stdout);
}
void row(const char* figure, const Pair& timed, const char* reference, const char* target) {
    row(figure, timed.figure, timed.fastest, reference, timed.reference, target);
}


// Serialises a code into the byte form that read_template and the library's C calls take; the kind
// decides whether it serves as a stored template or as a probe.
std::vector<std::uint8_t> template_of(const VeinCode& code, TemplateKind kind) {
    Template t;
    t.kind = kind;
    t.quality = 80;
    t.code = code;
    std::vector<std::uint8_t> bytes(template_size());
    write_template(t, bytes.data(), bytes.size());
    return bytes;
}

// The second field of statm is the resident set in pages, hence the page size. If the file cannot
// be read the result is 0.
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
}

// Decoding a template (checks and CRC included) against copying its payload.
Pair decoding(const std::vector<std::uint8_t>& bytes) {
    // Every result goes through a volatile, so the compiler cannot drop the measured work as
    // unused.
    volatile double sink = 0;
    Template decoded;
    VeinCode copied;
    return timed_pair([&] { sink = sink + read_template(bytes.data(), bytes.size(), decoded); },
                      [&] {
                          // The payload starts right after the header, and the template must hold
                          // at least sizeof(VeinCode) bytes from there.
                          std::memcpy(&copied, bytes.data() + XVIRPALM_TEMPLATE_HEADER_SIZE, sizeof copied);
                          sink = sink + copied.code[0][3];
                      },
                      20000);
}

// Alignments of one full comparison: every transform at every shift of its own.
constexpr int kAlignments = params::alignments_per_comparison();

// The kernel figures: this build's matcher, decoding and coarse pass.
void kernel_figures(const VeinCode& a, const VeinCode& b) {
    volatile double sink = 0;
    const ReferenceCodes same_bits(a, b);
    // Both sides cover kAlignments alignments of the same two codes, so the ratio shows what the
    // real matcher spends beyond bare bit counting.
    const Pair full = timed_pair([&] { sink = sink + match_codes(a, b).distance; },
                                 [&] { sink = sink + double(same_bits.count_alignments(kAlignments)); }, 2000);
    char what[64];
    std::snprintf(what, sizeof what, "full matcher, one comparison (%d alignments)", kAlignments);
    row(what, full, "vector popcount of the same bits", "");

    const Pair decode = decoding(template_of(a, TemplateKind::registration));
    row("template decode (checked)", decode, "copy of the payload by whole words", "");

    // A million short codes, far more than the caches hold: the pass is as fast as memory is.
    constexpr std::size_t kBlocks = 1000000 / ShortCodeBlock::kEntries;
    std::vector<ShortCodeBlock> blocks(kBlocks);
    // A fixed seed gives the same blocks in each run, which keeps runs comparable.
    std::mt19937_64 rng(5);
    for (auto& block : blocks)
        for (int lane = 0; lane < ShortCodeBlock::kEntries; ++lane) {
            VeinCode c = a;
            for (auto& r : c.code[1]) r ^= VeinCode::Row(rng());
            block.set(lane, ShortCode(c));
        }
    const ShortProbe probe{ShortCode(b)};
    // Holds the distances of 16 blocks and is overwritten at each step below, so the pass does not
    // also stream a million results out to memory.
    std::vector<float> distances(16 * ShortCodeBlock::kEntries);
    const MatchKernel& kernel = match_kernel();
    // The number of palms really stored, as the division that gives kBlocks rounds down. Both
    // times are divided by it to give a cost per palm.
    const double entries = double(kBlocks * ShortCodeBlock::kEntries);
    const Pair coarse = timed_pair(
        [&] {
            for (std::size_t k = 0; k < kBlocks; k += 16) {
                // The min shortens the last step when kBlocks is not a multiple of 16, so the
                // kernel is not sent past the end of the blocks.
                kernel.short_distances(blocks.data() + k, std::min<std::size_t>(16, kBlocks - k), probe, distances.data());
                sink = sink + distances[3];
            }
        },
        [&] { sink = sink + double(streaming_sum(blocks.data(), sizeof(ShortCodeBlock) * kBlocks, 1)); }, 1);
    row("1:N coarse pass, per stored palm, one core", coarse.figure / entries, coarse.fastest / entries,
        "streaming read of the same bytes", coarse.reference / entries, "");
}

// Measures through the loaded library in a fixed order: one verification, then searches and
// enrolments on a single store that grows from size to size, then the cost of the adds that filled
// it. A library that cannot be loaded or initialised ends the program with status 2. With `quick`
// the million-entry store is left out, and the memory row with it.
void interface_figures(const char* path, bool quick) {
    const auto lib = xvpalm::support::EngineLibrary::load(path);
    if (!lib.has_service()) {
        std::fprintf(stderr, "%s: %s\n", path, lib.problem().c_str());
        std::exit(2);
    }
    void* handle = nullptr;
    if (lib.Init(&handle, kWidth, kHeight, true) != 0) std::exit(2);
    volatile double sink = 0;
    std::vector<VeinCode> seeds;
    for (std::uint32_t p = 0; p < 20; ++p) seeds.push_back(code_of(200200 + p, 0));
    // The mate is the person of seeds[5] (200200 + 5) in another presentation, while 209999 lies
    // outside the seeds' range of 200200 to 200219.
    const VeinCode mate = code_of(200205, 1), stranger = code_of(209999, 1);
    const auto enrolled = template_of(seeds[5], TemplateKind::registration);
    const auto probe = template_of(mate, TemplateKind::comparison);
    const auto stranger_probe = template_of(stranger, TemplateKind::comparison);
    const auto returning = template_of(mate, TemplateKind::registration);
    const auto newcomer = template_of(stranger, TemplateKind::registration);

    const ReferenceCodes same_bits(seeds[5], mate);
    const Pair verify = timed_pair([&] { sink = sink + lib.Verify(nullptr, enrolled.data(), const_cast<unsigned char*>(probe.data())); },
                                   [&] { sink = sink + double(same_bits.count_alignments(kAlignments)); }, 2000);
    row("XvPalmServiceVerify", verify, "vector popcount of the full matcher's bits", "<= 6 us");

    // The store: every entry a seed turned into a stranger by flipping half its code bits, the
    // seeds themselves as entries 0..19, so the probes' mate is entry 5.
    std::mt19937_64 rng(3);
    std::vector<std::uint8_t> bytes(template_size());
    std::vector<double> add_us;
    // Taken before the first add, so that the later difference counts the store's growth and not
    // the library or the seeds.
    const double before = resident_bytes();
    int stored = 0;
    // Carries on from `stored` and never removes, so sizes must be asked for in rising order:
    // after 10,000 entries, a call for 100,000 adds the 90,000 in between. Each entry's id is its
    // number.
    auto fill_to = [&](int count) {
        for (; stored < count; ++stored) {
            Template t;
            t.kind = TemplateKind::registration;
            t.code = seeds[std::size_t(stored) % seeds.size()];
            // The first 20 entries stay as they are; entry 25 starts from seed 5 again (25 % 20)
            // but has its bits flipped, so it does not count as a second mate.
            if (stored >= int(seeds.size()))
                for (int p = 0; p < VeinCode::kPlanes; ++p)
                    for (auto& r : t.code.code[p]) r ^= VeinCode::Row(rng()) & VeinCode::kRowMask;
            write_template(t, bytes.data(), bytes.size());
            const std::string id = std::to_string(stored);
            // The clock starts once the template and its id are ready, so only DBAdd is timed.
            const double t0 = now_us();
            lib.DBAdd(nullptr, id.c_str(), bytes.data(), 0);
            add_us.push_back(now_us() - t0);
        }
    };
    char id[64];
    auto searches = [&](int count, bool with_enrolment) {
        fill_to(count);
        const double short_bytes = double(count) * double(sizeof(ShortCode));
        // Rounded up so that a partly filled last block still has room. The reference reads
        // short_bytes from this buffer, which relies on a block being no smaller than the short
        // codes of its entries.
        const std::size_t blocks = (std::size_t(count) + ShortCodeBlock::kEntries - 1) / ShortCodeBlock::kEntries;
        std::vector<ShortCodeBlock> copy(blocks);
        // Fewer searches per sample as each gets longer: 20 at 10,000 entries, 5 at 100,000 and 2
        // at a million.
        const int calls = count <= 10000 ? 20 : count <= 100000 ? 5 : 2;
        const Pair identify = timed_pair([&] { sink = sink + lib.DBIdentify(nullptr, probe.data(), id, 576, 1000); },
                                         [&] { sink = sink + double(streaming_sum(copy.data(), std::size_t(short_bytes), 2)); },
                                         calls);
        char what[64];
        // Formatted before the stranger's search, which is handed the same `id` buffer.
        std::snprintf(what, sizeof what, "DBIdentify at %d, 2 threads (mate: %s)", count, id);
        const char* target = count == 10000 ? "<= 1 ms; <= 4x" : count == 1000000 ? "<= 15 ms; <= 4x" : "<= 4x";
        row(what, identify, "streaming read of its short codes, 2 threads", target);
        const Pair lost = timed_pair([&] { sink = sink + lib.DBIdentify(nullptr, stranger_probe.data(), id, 576, 1000); },
                                     [&] { sink = sink + double(streaming_sum(copy.data(), std::size_t(short_bytes), 2)); },
                                     calls);
        std::snprintf(what, sizeof what, "DBIdentify at %d, 2 threads, a stranger", count);
        row(what, lost, "streaming read of its short codes, 2 threads", "");
        if (!with_enrolment) return;
        const int saved = g_repeats;
        // timed_pair reads the global, so the slow million-entry enrolments lower it here; it is
        // restored below, or later rows would rest on fewer samples.
        if (count >= 1000000) g_repeats = quick ? 1 : 3;
        // The reference searches for the same stranger through the shortlist, so the ratio is what
        // enrolment costs beyond an ordinary search.
        const Pair enrol = timed_pair([&] { sink = sink + lib.EnrollDBIdentify(nullptr, newcomer.data(), id, 576, 1000); },
                                      [&] { sink = sink + lib.DBIdentify(nullptr, stranger_probe.data(), id, 576, 1000); }, 1);
        std::snprintf(what, sizeof what, "EnrollDBIdentify at %d, 2 threads, newcomer", count);
        row(what, enrol, "the shortlisted search (DBIdentify)",
            count == 100000 ? "<= 150 ms" : count == 1000000 ? "<= 1.5 s" : "");
        const Pair again = timed_pair([&] { sink = sink + lib.EnrollDBIdentify(nullptr, returning.data(), id, 576, 1000); },
                                      [&] { sink = sink + lib.DBIdentify(nullptr, probe.data(), id, 576, 1000); }, 1);
        std::snprintf(what, sizeof what, "EnrollDBIdentify at %d, 2 threads (found: %s)", count, id);
        row(what, again, "the shortlisted search (DBIdentify)", "");
        g_repeats = saved;
    };
    // The sizes must rise, because all calls share one store that is only added to.
    searches(10000, false);
    searches(100000, true);
    if (!quick) {
        searches(1000000, true);
        // The growth also includes this program's own add_us, at 8 bytes or more per palm.
        const double per_palm = (resident_bytes() - before) / stored;
        const double codes = double(sizeof(VeinCode) + sizeof(ShortCode));
        std::printf("%-44s %8.0f B %10s | %-44s %8.0f B | %6.2f | %s\n", "memory per stored palm (RSS)", per_palm, "-",
                    "the codes themselves", codes, per_palm / codes, "<= 1024 B");
    }
    // Sorting puts the median in the middle, where the few adds that enlarge the store hardly move
    // it; the mean below spreads their cost over all adds.
    std::sort(add_us.begin(), add_us.end());
    double mean = 0;
    for (double t : add_us) mean += t;
    mean /= double(add_us.size());
    // Only the reference half, the plain payload copy, is used for the two DBAdd rows.
    const Pair decode = decoding(template_of(seeds[3], TemplateKind::registration));
    row("DBAdd, median over the store's filling", add_us[add_us.size() / 2], 0, "copy of the payload by whole words",
        decode.reference, "<= 5 us");
    row("DBAdd, mean (room doubling included)", mean, 0, "copy of the payload by whole words", decode.reference, "");
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = XVIRPALM_LIBRARY;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        // A trailing --library with no path fails this test and the next, and so ends in the usage
        // message with status 2.
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) library = argv[++i];
        else if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else {
            std::fprintf(stderr, "usage: %s [--library PATH] [--quick]\n", argv[0]);
            return 2;
        }
    }
    // Set before the heading is printed, so that the number of runs it states is the one used.
    if (quick) g_repeats = 3;
    // Read by the library when its store is made.
    setenv("XVPALM_ENGINE_SEARCH_THREADS", "2", 1);
    std::printf("kernel %s; %s; median of %d runs, each figure beside its reference\n", match_kernel().name, library,
                g_repeats);
    std::printf("%-44s %10s %10s | %-44s %10s | %6s | %s\n", "figure", "median", "fastest", "reference", "", "ratio",
                "target");
    kernel_figures(code_of(200205, 0), code_of(200205, 1));
    interface_figures(library, quick);
    return 0;
}
