// Byte substitution through a 256-entry table, the work of the
// substitution engines (caesar_code.h): one look-up per byte, and 64 bytes
// a step with AVX-512 VBMI permutes where the processor has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace xan {

using TSubstitutionTable = std::array<uint8_t, 256>;

// Replaces every byte b by table[b], the fastest way this processor allows.
void SubstituteBytes(std::span<uint8_t> bytes, const TSubstitutionTable& table);

// The same, one look-up per byte.
void SubstituteBytesByLoop(std::span<uint8_t> bytes, const TSubstitutionTable& table);

// Whether this build and processor have the AVX-512 VBMI path.
bool HasVbmiSubstitution();
// Substitutes the whole 64-byte blocks at the start of `bytes` with the
// VBMI permutes and answers how many bytes that was; the tail is left as
// it is. Only when HasVbmiSubstitution().
size_t SubstituteBlocksVbmi(std::span<uint8_t> bytes, const TSubstitutionTable& table);

}  // namespace xan
