// Byte substitution, byte by byte and 64 bytes a step.
#include "codecs/byte_substitution.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define XAN_HAVE_VBMI_PATH 1
#endif

namespace xan {

// One table look-up per byte: the table stays in L1 and the compiler
// pipelines the look-ups (faster than word-at-a-time variants).
void SubstituteBytesByLoop(std::span<uint8_t> bytes, const TSubstitutionTable& table) {
  for (uint8_t& byte : bytes) byte = table[byte];
}

#if defined(XAN_HAVE_VBMI_PATH)
// Two 128-entry byte permutes, the top bit of each byte choosing which.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t SubstituteBlocksVbmi(
    std::span<uint8_t> bytes, const TSubstitutionTable& table) {
  const __m512i low_a = _mm512_loadu_si512(table.data());
  const __m512i low_b = _mm512_loadu_si512(table.data() + 64);
  const __m512i high_a = _mm512_loadu_si512(table.data() + 128);
  const __m512i high_b = _mm512_loadu_si512(table.data() + 192);
  size_t done = 0;
  for (; done + 64 <= bytes.size(); done += 64) {
    const __m512i in = _mm512_loadu_si512(bytes.data() + done);
    const __m512i low = _mm512_permutex2var_epi8(low_a, in, low_b);
    const __m512i high = _mm512_permutex2var_epi8(high_a, in, high_b);
    const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(in), low, high);
    _mm512_storeu_si512(bytes.data() + done, out);
  }
  return done;
}

bool HasVbmiSubstitution() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#else
size_t SubstituteBlocksVbmi(std::span<uint8_t>, const TSubstitutionTable&) { return 0; }

bool HasVbmiSubstitution() { return false; }
#endif

void SubstituteBytes(std::span<uint8_t> bytes, const TSubstitutionTable& table) {
  if (bytes.size() >= 64 && HasVbmiSubstitution()) bytes = bytes.subspan(SubstituteBlocksVbmi(bytes, table));
  SubstituteBytesByLoop(bytes, table);
}

}  // namespace xan
