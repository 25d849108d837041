// Blowfish: 64-bit blocks, keys of up to 56 bytes, sixteen Feistel rounds
// over four key-dependent S-boxes. Blocks are read as two big-endian words.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/cipher.h"

namespace xan {

class TCipher_Blowfish : public TCipher {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kMaxKeySize = 56;
  // Four S-boxes of 256 words, then the 18 P words.
  static constexpr size_t kScheduleSize = (4 * 256 + 18) * 4;

  // Unkeyed: coding raises until Init or InitKey.
  TCipher_Blowfish() : TCipher(kBlockSize, kMaxKeySize, kScheduleSize) {}
  // Keyed from the pass phrase (InitKey).
  explicit TCipher_Blowfish(std::string_view pass_phrase) : TCipher_Blowfish() { InitKey(pass_phrase); }

  const char* ClassName() const override { return "TCipher_Blowfish"; }

  // The raw block function and its inverse on one 8-byte block in place:
  // no mode, no feedback, no keyed check.
  void EncryptBlock(uint8_t* block) const override;
  void DecryptBlock(uint8_t* block) const;

 protected:
  void SetupKey(std::span<const uint8_t> key) override;
  void EncodeCTS(const uint8_t* input, uint8_t* output, size_t length) override;
  void DecodeCTS(const uint8_t* input, uint8_t* output, size_t length) override;

 private:
  const uint32_t* SBoxes() const { return ScheduleWords(); }
  const uint32_t* PArray() const { return ScheduleWords() + 4 * 256; }

  inline void Encrypt(uint32_t& left, uint32_t& right) const;
  inline void Decrypt(uint32_t& left, uint32_t& right) const;
};

}  // namespace xan
