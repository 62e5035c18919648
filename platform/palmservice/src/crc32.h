// CRC-32 (IEEE 802.3, as zlib and PNG use it), guarding templates against corruption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xvirpalm {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace xvirpalm
