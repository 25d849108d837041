// RIPEMD-256: two RIPEMD-128 lines of four 16-step rounds run side by side
// on each 64-byte block, swapping one chaining word after every round, and
// feeding the eight words back without mixing the lines. Words and the bit
// length are little-endian.
#include "crypto/ripemd256.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/byte_io.h"

namespace xan {
namespace {

// Message word used by each step, left and right line.
constexpr uint8_t kLeftWord[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,  //
                                   7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,   //
                                   3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,  //
                                   1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t kRightWord[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
                                    6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
                                    15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
                                    8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
// Left rotation of each step.
constexpr uint8_t kLeftShift[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
                                    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
                                    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
                                    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kRightShift[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
                                     9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
                                     9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
                                     15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kLeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kRightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The four boolean functions; the right line uses them in reverse order.
inline uint32_t RoundFunction(unsigned round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

}  // namespace

void THash_RipeMD256::Init() {
  static constexpr uint32_t kInitialState[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
  std::memcpy(state_, kInitialState, sizeof(state_));
  message_length_ = 0;
  pending_count_ = 0;
}

void THash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = ByteReader::DecodeU32Unchecked(block + 4 * i);

  // line[0..3] = A B C D of the left line, line[4..7] those of the right.
  uint32_t line[8];
  std::memcpy(line, state_, sizeof(line));
  for (unsigned step = 0; step < 64; ++step) {
    const unsigned round = step / 16;
    const uint32_t left = Rotl(line[0] + RoundFunction(round, line[1], line[2], line[3]) +
                                   words[kLeftWord[step]] + kLeftConstant[round],
                               kLeftShift[step]);
    line[0] = line[3];
    line[3] = line[2];
    line[2] = line[1];
    line[1] = left;
    const uint32_t right = Rotl(line[4] + RoundFunction(3 - round, line[5], line[6], line[7]) +
                                    words[kRightWord[step]] + kRightConstant[round],
                                kRightShift[step]);
    line[4] = line[7];
    line[7] = line[6];
    line[6] = line[5];
    line[5] = right;
    // After round k the lines trade their k-th word (A, then B, C, D).
    if (step % 16 == 15) std::swap(line[round], line[4 + round]);
  }
  for (int i = 0; i < 8; ++i) state_[i] += line[i];
}

void THash_RipeMD256::Update(std::span<const uint8_t> bytes) {
  message_length_ += bytes.size();
  const uint8_t* next = bytes.data();
  size_t left = bytes.size();
  if (pending_count_ > 0) {
    const size_t taken = std::min(left, kBlockSize - pending_count_);
    std::memcpy(pending_ + pending_count_, next, taken);
    pending_count_ += taken;
    next += taken;
    left -= taken;
    if (pending_count_ < kBlockSize) return;
    Transform(pending_);
    pending_count_ = 0;
  }
  for (; left >= kBlockSize; left -= kBlockSize, next += kBlockSize) Transform(next);
  if (left > 0) std::memcpy(pending_, next, left);
  pending_count_ = left;
}

THash_RipeMD256::TDigest THash_RipeMD256::Final() {
  const uint64_t bit_length = message_length_ * 8;
  // 0x80, zeros up to 56 mod 64, then the bit length on eight bytes.
  uint8_t padding[kBlockSize + 8] = {0x80};
  const size_t pad_length = (pending_count_ < 56 ? 56 : 120) - pending_count_;
  for (int i = 0; i < 8; ++i) padding[pad_length + i] = static_cast<uint8_t>(bit_length >> (8 * i));
  Update(std::span<const uint8_t>(padding, pad_length + 8));

  TDigest digest;
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<uint8_t>(state_[i] >> (8 * b));
  }
  Init();
  return digest;
}

THash_RipeMD256::TDigest THash_RipeMD256::Calc(std::span<const uint8_t> bytes) {
  THash_RipeMD256 hash;
  hash.Update(bytes);
  return hash.Final();
}

}  // namespace xan
