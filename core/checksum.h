// The framework checksum: the register of the reflected CRC-32 of IEEE
// 802.3 (polynomial 0xEDB88320) started at 0xFFFFFFFF and returned WITHOUT
// the final inversion, so it is the complement of the usual CRC-32.
// "" gives FFFFFFFF, "123456789" gives 340BC6D9, "abc" gives CADBBE3D.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace xan {

constexpr uint32_t kChecksumStart = 0xFFFFFFFFu;

// Continues a checksum register over more bytes (start with kChecksumStart).
uint32_t UpdateChecksum(uint32_t register_value, const void* data, size_t size);

inline uint32_t ChecksumOf(std::span<const uint8_t> bytes) {
  return UpdateChecksum(kChecksumStart, bytes.data(), bytes.size());
}

// The four bytes (as a little-endian value) that, appended to content whose
// register is `register_before`, bring the register to `wanted`: CRC-32 is
// linear, so the last 32 bit-steps can be run backwards.
uint32_t ChecksumTailFor(uint32_t register_before, uint32_t wanted);

// One table look-up per byte: the reference the fast path is tested against.
uint32_t UpdateChecksumBytewise(uint32_t register_value, const void* data, size_t size);

}  // namespace xan
