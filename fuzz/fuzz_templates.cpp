// Three templates from the input through every function that reads one: the decoder itself,
// Verify both ways round, the store (DBAdd, VerifyByID, DBIdentify, EnrollDBIdentify, DBDel)
// and MergeTemplates. The C calls are held to the decoder's verdict on the same bytes, the
// store to Verify's score, and no call may change its input or write past an output.
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "crc32.h"
#include "fuzz_support.h"
#include "template_format.h"

using namespace xvpalm_fuzz;
using xvirpalm::Template;

namespace {

void* g_handle = nullptr;

// A template as the program holds it: at the start of a buffer of the smaller capacity it
// allocates, so a read past that is out of bounds (AddressSanitizer), with a copy to show
// that no call changed it.
struct Held {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(XVIRPALM_CMP_TEMPLATE_CAPACITY, 0);
    std::vector<std::uint8_t> original;
    int verdict = XVIRPALM_ERR_INVALID_TEMPLATE;  // the decoder's, on the whole buffer
    Template decoded;
    bool unchanged() const { return original == buffer; }
    bool is_registration() const {
        return verdict == XVIRPALM_OK && decoded.kind == xvirpalm::TemplateKind::registration;
    }
};

void fix_crc(std::uint8_t* tpl) {
    constexpr std::size_t kCrc = 28, kHeader = XVIRPALM_TEMPLATE_HEADER_SIZE;
    std::uint8_t header[kHeader];
    std::memcpy(header, tpl, kHeader);
    std::memset(header + kCrc, 0, 4);
    std::uint32_t crc = xvirpalm::crc32(header, kHeader);
    crc = xvirpalm::crc32(tpl + kHeader, xvirpalm::template_size() - kHeader, crc);
    for (int k = 0; k < 4; ++k) tpl[kCrc + k] = std::uint8_t(crc >> (8 * k));
}

bool same(const Template& a, const Template& b) {
    return a.kind == b.kind && a.merged == b.merged && a.quality == b.quality && a.code == b.code;
}

// The decoder on exactly the bytes the input has (a short template is a short buffer), on the
// padded buffer, and a round trip through the writer.
void decode(const std::uint8_t* bytes, std::size_t taken, bool crc, Held& held) {
    const std::size_t size = xvirpalm::template_size();
    std::memcpy(held.buffer.data(), bytes, taken);
    if (crc) fix_crc(held.buffer.data());
    held.original = held.buffer;

    const std::vector<std::uint8_t> exact(held.buffer.begin(),
                                          held.buffer.begin() + std::ptrdiff_t(taken));
    Template from_exact;
    const int exact_verdict = xvirpalm::read_template(exact.data(), exact.size(), from_exact);
    FUZZ_CHECK(exact_verdict == XVIRPALM_OK || is_template_refusal(exact_verdict), exact_verdict);

    held.verdict = xvirpalm::read_template(held.buffer.data(), held.buffer.size(), held.decoded);
    FUZZ_CHECK(held.verdict == XVIRPALM_OK || is_template_refusal(held.verdict), held.verdict);
    if (taken == size) {
        FUZZ_CHECK(exact_verdict == held.verdict, exact_verdict);
        if (held.verdict == XVIRPALM_OK) FUZZ_CHECK(same(from_exact, held.decoded), 0);
    } else {
        FUZZ_CHECK(exact_verdict != XVIRPALM_OK, taken);
    }
    if (held.verdict != XVIRPALM_OK) return;

    FUZZ_CHECK(held.decoded.quality >= 0 && held.decoded.quality <= 100, held.decoded.quality);
    GuardedBuffer written(size);
    FUZZ_CHECK(xvirpalm::write_template(held.decoded, written.data(), size) == size, 0);
    FUZZ_CHECK(written.guard_intact(), 0);
    Template again;
    FUZZ_CHECK(xvirpalm::read_template(written.data(), size, again) == XVIRPALM_OK, 0);
    FUZZ_CHECK(same(again, held.decoded), 0);
    // The payload is the code and its mask, bit for bit.
    constexpr std::size_t kHeader = XVIRPALM_TEMPLATE_HEADER_SIZE;
    FUZZ_CHECK(std::memcmp(written.data() + kHeader, held.buffer.data() + kHeader,
                           size - kHeader) == 0, 0);
}

// A call that meets one or more faults must answer one of them (which one it checks first is
// its own business); a call without any must answer `otherwise`.
void check_answer(int rc, std::initializer_list<int> faults, int otherwise) {
    bool any = false, matched = false;
    for (const int fault : faults) {
        if (fault == XVIRPALM_OK) continue;
        any = true;
        matched = matched || rc == fault;
    }
    if (any) FUZZ_CHECK(matched, rc);
    else FUZZ_CHECK(rc == otherwise, rc);
}

int verify(void* handle, Held& a, Held& b) {
    const int rc = XvPalmServiceVerify(handle, a.buffer.data(), b.buffer.data());
    if (a.verdict != XVIRPALM_OK || b.verdict != XVIRPALM_OK)
        check_answer(rc, {a.verdict, b.verdict}, XVIRPALM_OK);
    else
        FUZZ_CHECK(is_score(rc), rc);
    return rc;
}

// The store gets up to two entries: the input's ID (the first template, then perhaps replaced
// by the second) and kOtherId (the second). Every answer must follow from Verify's scores
// against what the store should hold.
void exercise_store(void* handle, const std::string& id_text, bool replace, int threshold,
                    int shortlist, Held& first, Held& second, Held& probe) {
    static const std::string kOtherId = "fuzz-other";
    const int bad_id = (!id_text.empty() && id_text.size() <= XVIRPALM_ID_MAX_LENGTH)
                           ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT;
    // The ID in a buffer of its own size, so a read past its end is seen.
    std::vector<char> id(id_text.begin(), id_text.end());
    id.push_back('\0');
    auto kind_fault = [](const Held& t) {
        return (t.verdict == XVIRPALM_OK && !t.is_registration()) ? XVIRPALM_ERR_TEMPLATE_KIND
                                                                  : XVIRPALM_OK;
    };

    struct Entry { std::string id; Held* tpl; int score; };
    std::vector<Entry> entries;
    int rc = XvPalmServiceDBAdd(handle, id.data(), first.buffer.data(), 0);
    check_answer(rc, {bad_id, first.verdict, kind_fault(first)}, XVIRPALM_OK);
    if (rc == XVIRPALM_OK) entries.push_back({id_text, &first, 0});
    rc = XvPalmServiceDBAdd(handle, id.data(), second.buffer.data(), replace ? 1 : 0);
    check_answer(rc, {bad_id, second.verdict, kind_fault(second),
                      (!entries.empty() && !replace) ? XVIRPALM_ERR_DUPLICATE_ID : XVIRPALM_OK},
                 XVIRPALM_OK);
    if (rc == XVIRPALM_OK) entries.assign({{id_text, &second, 0}});
    if (id_text != kOtherId && second.is_registration()) {
        rc = XvPalmServiceDBAdd(handle, kOtherId.c_str(), second.buffer.data(), 0);
        FUZZ_CHECK(rc == XVIRPALM_OK, rc);
        entries.push_back({kOtherId, &second, 0});
    }
    rc = XvPalmServiceDBCount(handle);
    FUZZ_CHECK(rc == int(entries.size()), rc);

    // Verify against each entry; the store must agree.
    int best = -1;
    if (probe.verdict == XVIRPALM_OK)
        for (Entry& e : entries) best = std::max(best, e.score = verify(handle, *e.tpl, probe));
    const Entry* named = (!entries.empty() && entries[0].id == id_text) ? &entries[0] : nullptr;

    rc = XvPalmServiceVerifyByID(handle, probe.buffer.data(), id.data());
    check_answer(rc, {bad_id, probe.verdict, named ? XVIRPALM_OK : XVIRPALM_ERR_UNKNOWN_ID},
                 named ? named->score : 0);

    const int bad_threshold = (threshold >= XVIRPALM_SCORE_MIN && threshold <= XVIRPALM_SCORE_MAX)
                                  ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT;
    // With more entries than the shortlist only the best by short code are matched in full.
    const bool cut = shortlist > 0 && std::size_t(shortlist) < entries.size();
    for (const bool enrolment : {false, true}) {
        GuardedBuffer id_out(XVIRPALM_ID_MAX_LENGTH + 1, 'x');
        char* out = reinterpret_cast<char*>(id_out.data());
        rc = enrolment ? XvPalmServiceEnrollDBIdentify(handle, probe.buffer.data(), out,
                                                       threshold, shortlist)
                       : XvPalmServiceDBIdentify(handle, probe.buffer.data(), out, threshold,
                                                 shortlist);
        FUZZ_CHECK(id_out.guard_intact(), rc);
        const bool whole_store = enrolment || !cut;
        const bool faulted = bad_threshold || probe.verdict ||
                             (enrolment && kind_fault(probe)) || entries.empty();
        if (faulted || whole_store) {
            check_answer(rc, {bad_threshold, probe.verdict, enrolment ? kind_fault(probe) : 0,
                              entries.empty() ? XVIRPALM_ERR_EMPTY_STORE : XVIRPALM_OK},
                         best);
        } else {
            FUZZ_CHECK(std::any_of(entries.begin(), entries.end(),
                                   [rc](const Entry& e) { return e.score == rc; }), rc);
        }
        // idOut is always a string: an ID with the score answered from the threshold up, else
        // empty.
        const std::size_t length = strnlen(out, id_out.size());
        FUZZ_CHECK(length < id_out.size(), length);
        const std::string answer(out, length);
        if (is_score(rc) && rc >= threshold) {
            FUZZ_CHECK(std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                           return e.score == rc && e.id == answer;
                       }), rc);
        } else {
            FUZZ_CHECK(answer.empty(), rc);
        }
    }

    rc = XvPalmServiceDBDel(handle, id.data());
    check_answer(rc, {bad_id, named ? XVIRPALM_OK : XVIRPALM_ERR_UNKNOWN_ID}, XVIRPALM_OK);
    if (named) entries.erase(entries.begin());
    FUZZ_CHECK(XvPalmServiceDBCount(handle) == int(entries.size()), entries.size());
    FUZZ_CHECK(XvPalmServiceDBClear(handle) == XVIRPALM_OK, 0);
    FUZZ_CHECK(XvPalmServiceDBCount(handle) == 0, 0);
}

void exercise_merge(void* handle, int count, int given, std::array<Held, 3>& held) {
    const int needed = int(xvirpalm::template_size());
    std::array<unsigned char*, XVIRPALM_MERGE_MAX + 2> list{};
    for (std::size_t k = 0; k < list.size(); ++k) list[k] = held[k % held.size()].buffer.data();
    GuardedBuffer merged(std::size_t(std::max(given, 0)), 0x5A);
    int merged_size = given;
    const int rc = XvPalmServiceMergeTemplates(handle, list.data(), count, merged.data(),
                                               &merged_size);
    FUZZ_CHECK(merged.guard_intact(), rc);
    if (count < 2 || count > XVIRPALM_MERGE_MAX) {
        FUZZ_CHECK(rc == XVIRPALM_ERR_BAD_ARGUMENT, rc);
        return;
    }
    bool all_registrations = true;
    int quality = 100;
    for (int k = 0; k < count; ++k) {
        const Held& h = held[std::size_t(k) % held.size()];
        all_registrations = all_registrations && h.is_registration();
        if (h.verdict == XVIRPALM_OK) quality = std::min(quality, h.decoded.quality);
    }
    if (!all_registrations) {
        FUZZ_CHECK(rc == XVIRPALM_ERR_TEMPLATE_KIND || is_template_refusal(rc), rc);
        return;
    }
    if (rc == XVIRPALM_ERR_BUFFER_TOO_SMALL || given < needed) {
        // Too small a buffer, or palms that do not merge: either may be told first.
        FUZZ_CHECK(given < needed, given);
        FUZZ_CHECK(rc == XVIRPALM_ERR_BUFFER_TOO_SMALL || rc == XVIRPALM_ERR_DIFFERENT_PALMS, rc);
        if (rc == XVIRPALM_ERR_BUFFER_TOO_SMALL) FUZZ_CHECK(merged_size == needed, merged_size);
        FUZZ_CHECK(merged.all(0x5A), rc);
        return;
    }
    FUZZ_CHECK(rc == XVIRPALM_OK || rc == XVIRPALM_ERR_DIFFERENT_PALMS, rc);
    if (rc != XVIRPALM_OK) return;
    FUZZ_CHECK(merged_size == needed, merged_size);
    Template out;
    const int read = xvirpalm::read_template(merged.data(), std::size_t(merged_size), out);
    FUZZ_CHECK(read == XVIRPALM_OK, read);
    FUZZ_CHECK(out.kind == xvirpalm::TemplateKind::registration && out.merged, int(out.kind));
    FUZZ_CHECK(out.quality == quality, out.quality);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::setNumThreads(0);
    const int rc = XvPalmServiceInit(&g_handle, 480, 640, true);
    FUZZ_CHECK(rc == XVIRPALM_OK, rc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using L = TemplateLayout;
    Reader in(data, size);
    const std::uint8_t options = in.byte();
    const int merge_count = in.byte() % 8;
    const int threshold = 4 * in.byte();
    const int shortlist = std::int8_t(in.byte());
    std::size_t id_length = 0;
    const std::uint8_t* id_bytes = in.bytes(in.byte(), id_length);
    // Text up to the first NUL, as a C caller's string would end.
    const std::string id(reinterpret_cast<const char*>(id_bytes),
                         strnlen(reinterpret_cast<const char*>(id_bytes), id_length));

    std::array<Held, L::kTemplates> held;
    for (int k = 0; k < L::kTemplates; ++k) {
        std::size_t taken = 0;
        const std::uint8_t* bytes = in.bytes(xvirpalm::template_size(), taken);
        decode(bytes, taken, (options & (L::kFixCrcA << k)) != 0, held[std::size_t(k)]);
    }
    void* handle = (options & L::kNullHandle) ? nullptr : g_handle;

    const int ab = verify(handle, held[0], held[1]);
    const int ba = verify(handle, held[1], held[0]);
    if (is_score(ab)) FUZZ_CHECK(ab == ba, ab);  // a refusal names the first bad template
    verify(handle, held[2], held[2]);

    exercise_store(handle, id, (options & L::kReplace) != 0, threshold, shortlist, held[0],
                   held[1], held[2]);
    const int given = (options & L::kOwnSize) ? shortlist * 8 : XVIRPALM_REG_TEMPLATE_CAPACITY;
    exercise_merge(handle, merge_count, given, held);

    for (const Held& h : held) FUZZ_CHECK(h.unchanged(), 0);
    return 0;
}
