// CRC-32 (IEEE 802.3, as zlib and PNG use it), guarding templates against corruption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xvirpalm {

// By carry-less multiplication where the CPU has it (x86-64 with PCLMULQDQ), else by table.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// By table alone: the reference the folded CRC is tested against.
std::uint32_t crc32_by_table(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace xvirpalm
