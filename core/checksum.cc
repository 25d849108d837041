// CRC-32 register: carry-less multiplication folding where the processor
// has it (four 512-bit registers folded 256 bytes at a time with AVX-512
// VPCLMULQDQ, else four 128-bit lanes folded 64 bytes at a time, then a
// Barrett reduction), sixteen-byte table slicing elsewhere and for the tails.
#include "core/checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define XAN_HAVE_CLMUL_PATH 1
#endif

namespace xan {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t slice = 1; slice < 16; ++slice) {
      const uint32_t previous = t[slice - 1][i];
      t[slice][i] = (previous >> 8) ^ t[0][previous & 0xFF];
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the hosts this builds for are little-endian
}

#if defined(XAN_HAVE_CLMUL_PATH)

// Folding constants of the reflected polynomial 0xEDB88320: x^(512+32),
// x^(512-32) (four lanes apart), x^(128+32), x^(128-32) (one lane apart),
// x^64 for the 64-to-32 fold, and the polynomial with its Barrett quotient.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

// From four 128-bit lanes holding the folded data so far to the register:
// the lanes into one, the remaining 16-byte blocks, then 128 bits to 32.
// Advances `p` and `size` past the blocks it takes.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                             const uint8_t*& p, size_t& size) {
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  x1 = _mm_xor_si128(Fold(x1, k3k4), x2);
  x1 = _mm_xor_si128(Fold(x1, k3k4), x3);
  x1 = _mm_xor_si128(Fold(x1, k3k4), x4);
  while (size >= 16) {
    x1 = _mm_xor_si128(Fold(x1, k3k4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  // 64 bits to 32.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
  // Barrett reduction to the 32-bit register.
  __m128i x2b = x1;
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Needs at least 64 bytes; handles a multiple of 16 and returns how many it took.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldChecksum(uint32_t crc, const uint8_t* p, size_t size,
                                                               size_t* taken) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };

  const uint8_t* start = p;
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = _mm_xor_si128(Fold(x1, k1k2), load(p));
    x2 = _mm_xor_si128(Fold(x2, k1k2), load(p + 16));
    x3 = _mm_xor_si128(Fold(x3, k1k2), load(p + 32));
    x4 = _mm_xor_si128(Fold(x4, k1k2), load(p + 48));
    p += 64;
    size -= 64;
  }
  const uint32_t result = FinishFold(x1, x2, x3, x4, p, size);
  *taken = static_cast<size_t>(p - start);
  return result;
}

#define XAN_WIDE_TARGET "avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1"

__attribute__((target(XAN_WIDE_TARGET))) inline __m512i FoldWide(__m512i lanes, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                          _mm512_clmulepi64_epi128(lanes, constants, 0x11));
}

// The same folding on 512-bit registers, each four 128-bit lanes: four
// registers 256 bytes at a time (x^(2048+32), x^(2048-32)), then one
// register 64 bytes at a time (the 128-bit path's four-lane constants).
// Needs at least 256 bytes; handles a multiple of 16 and returns how many it took.
__attribute__((target(XAN_WIDE_TARGET))) uint32_t FoldChecksumWide(uint32_t crc, const uint8_t* p,
                                                                   size_t size, size_t* taken) {
  const __m512i k2048 = _mm512_set_epi64(0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430,
                                         0x11542778a, 0x1322d1430, 0x11542778a);
  const __m512i k512 = _mm512_set_epi64(0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4, 0x1c6e41596,
                                        0x154442bd4, 0x1c6e41596, 0x154442bd4);

  const uint8_t* start = p;
  __m512i z1 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z2 = _mm512_loadu_si512(p + 64);
  __m512i z3 = _mm512_loadu_si512(p + 128);
  __m512i z4 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;
  while (size >= 256) {
    z1 = _mm512_xor_si512(FoldWide(z1, k2048), _mm512_loadu_si512(p));
    z2 = _mm512_xor_si512(FoldWide(z2, k2048), _mm512_loadu_si512(p + 64));
    z3 = _mm512_xor_si512(FoldWide(z3, k2048), _mm512_loadu_si512(p + 128));
    z4 = _mm512_xor_si512(FoldWide(z4, k2048), _mm512_loadu_si512(p + 192));
    p += 256;
    size -= 256;
  }
  z1 = _mm512_xor_si512(FoldWide(z1, k512), z2);
  z1 = _mm512_xor_si512(FoldWide(z1, k512), z3);
  z1 = _mm512_xor_si512(FoldWide(z1, k512), z4);
  while (size >= 64) {
    z1 = _mm512_xor_si512(FoldWide(z1, k512), _mm512_loadu_si512(p));
    p += 64;
    size -= 64;
  }
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, z1);
  const uint32_t result = FinishFold(lanes[0], lanes[1], lanes[2], lanes[3], p, size);
  *taken = static_cast<size_t>(p - start);
  return result;
}

bool HasWideClmul() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq") &&
                          __builtin_cpu_supports("pclmul");
  return has;
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

uint32_t UpdateChecksumBytewise(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kTables[0][(crc ^ p[i]) & 0xFF];
  return crc;
}

uint32_t UpdateChecksum(uint32_t crc, const void* data, size_t size) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host expected");
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(XAN_HAVE_CLMUL_PATH)
  if (size >= 256 && HasWideClmul()) {
    size_t taken = 0;
    crc = FoldChecksumWide(crc, p, size, &taken);
    p += taken;
    size -= taken;
  } else if (size >= 64 && HasClmul()) {
    size_t taken = 0;
    crc = FoldChecksum(crc, p, size, &taken);
    p += taken;
    size -= taken;
  }
#endif
  while (size >= 16) {
    const uint32_t a = Load32(p) ^ crc;
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
          kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
          kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
          kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
          kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
          kTables[0][d >> 24];
    p += 16;
    size -= 16;
  }
  return UpdateChecksumBytewise(crc, p, size);
}

uint32_t ChecksumTailFor(uint32_t register_before, uint32_t wanted) {
  uint32_t c = wanted;
  for (int step = 0; step < 32; ++step) {
    c = (c & 0x80000000u) ? (((c ^ 0xEDB88320u) << 1) | 1u) : (c << 1);
  }
  return c ^ register_before;
}

}  // namespace xan
