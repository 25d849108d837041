// Blowfish block function and key schedule, and the cmCTS loops with the
// block function inlined.
#include "crypto/cipher_blowfish.h"

#include <cstring>

#include "crypto/blowfish_tables.h"

namespace xan {
namespace {

// F(x) = ((S0[a] + S1[b]) xor S2[c]) + S3[d], a the most significant byte.
inline uint32_t Feistel(const uint32_t* s_boxes, uint32_t x) {
  return ((s_boxes[x >> 24] + s_boxes[256 + ((x >> 16) & 0xFF)]) ^ s_boxes[512 + ((x >> 8) & 0xFF)]) +
         s_boxes[768 + (x & 0xFF)];
}

}  // namespace

// Two rounds per turn, the round keys folded in, so no swap is needed.
inline void TCipher_Blowfish::Encrypt(uint32_t& left, uint32_t& right) const {
  const uint32_t* s_boxes = SBoxes();
  const uint32_t* p_array = PArray();
  uint32_t left_half = left ^ p_array[0];
  uint32_t right_half = right;
#pragma GCC unroll 8
  for (int round = 1; round < 17; round += 2) {
    right_half ^= Feistel(s_boxes, left_half) ^ p_array[round];
    left_half ^= Feistel(s_boxes, right_half) ^ p_array[round + 1];
  }
  left = right_half ^ p_array[17];
  right = left_half;
}

inline void TCipher_Blowfish::Decrypt(uint32_t& left, uint32_t& right) const {
  const uint32_t* s_boxes = SBoxes();
  const uint32_t* p_array = PArray();
  uint32_t left_half = left ^ p_array[17];
  uint32_t right_half = right;
#pragma GCC unroll 8
  for (int round = 16; round > 0; round -= 2) {
    right_half ^= Feistel(s_boxes, left_half) ^ p_array[round];
    left_half ^= Feistel(s_boxes, right_half) ^ p_array[round - 1];
  }
  left = right_half ^ p_array[0];
  right = left_half;
}

void TCipher_Blowfish::EncryptBlock(uint8_t* block) const {
  uint32_t left = LoadBe32(block);
  uint32_t right = LoadBe32(block + 4);
  Encrypt(left, right);
  StoreBe32(block, left);
  StoreBe32(block + 4, right);
}

void TCipher_Blowfish::DecryptBlock(uint8_t* block) const {
  uint32_t left = LoadBe32(block);
  uint32_t right = LoadBe32(block + 4);
  Decrypt(left, right);
  StoreBe32(block, left);
  StoreBe32(block + 4, right);
}

void TCipher_Blowfish::SetupKey(std::span<const uint8_t> key) {
  uint32_t* s_boxes = ScheduleWords();
  uint32_t* p_array = s_boxes + 4 * 256;
  std::memcpy(s_boxes, kBlowfishInitialS, sizeof(kBlowfishInitialS));
  std::memcpy(p_array, kBlowfishInitialP, sizeof(kBlowfishInitialP));
  // Key bytes taken cyclically, the first one most significant. An empty key
  // leaves the P-array as it is rather than cycling over nothing.
  if (!key.empty()) {
    size_t at = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t word = 0;
      for (int byte_index = 0; byte_index < 4; ++byte_index) {
        word = (word << 8) | key[at];
        at = (at + 1 == key.size()) ? 0 : at + 1;
      }
      p_array[i] ^= word;
    }
  }
  // Chain-encrypt a zero block through the schedule as it is being replaced:
  // P first, then the S-boxes in order.
  uint32_t left = 0;
  uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(left, right);
    p_array[i] = left;
    p_array[i + 1] = right;
  }
  for (int i = 0; i < 4 * 256; i += 2) {
    Encrypt(left, right);
    s_boxes[i] = left;
    s_boxes[i + 1] = right;
  }
}

void TCipher_Blowfish::EncodeCTS(const uint8_t* input, uint8_t* output, size_t length) {
  const auto encrypt = [this](uint32_t& left, uint32_t& right) { Encrypt(left, right); };
  EncodeCts64(encrypt, FeedbackBlock(), input, output, length);
}

void TCipher_Blowfish::DecodeCTS(const uint8_t* input, uint8_t* output, size_t length) {
  const auto encrypt = [this](uint32_t& left, uint32_t& right) { Encrypt(left, right); };
  const auto decrypt = [this](uint32_t& left, uint32_t& right) { Decrypt(left, right); };
  DecodeCts64(encrypt, decrypt, FeedbackBlock(), input, output, length);
}

}  // namespace xan
