// The forward tables of the byte-substitution engines. Each is a
// permutation of 0..255 without a fixed point; an archive encoded with one
// decodes only with the same one.
#pragma once

#include <array>
#include <cstdint>

namespace xan {

extern const std::array<uint8_t, 256> kCaesarCodeForwardTable;
extern const std::array<uint8_t, 256> kCaesarCodeDemoOnlyForwardTable;

}  // namespace xan
