// What the machine does with the same bits and bytes, as references for the engine's figures:
// a plain vector popcount over the bits the full matcher counts, and a streaming read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vein_code.h"

// Two codes laid out for the plainest count: each alignment reads 3 code and 3 validity planes
// of each and counts (a ^ b) & valid and valid, as the full matcher does, but without moving,
// turning or choosing anything.
class ReferenceCodes {
public:
    ReferenceCodes(const xvirpalm::VeinCode& a, const xvirpalm::VeinCode& b);
    std::uint64_t count_alignments(int alignments) const;

private:
    std::vector<std::uint32_t> a_, b_;  // 6 planes of 32 rows, then padding rows to read past
};

// The sum of the 64-bit words of `bytes` bytes, read by `threads` threads in shares (kept
// threads, woken as the engine's search wakes its own).
std::uint64_t streaming_sum(const void* data, std::size_t bytes, int threads);
