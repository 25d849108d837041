// Test helpers: hex text, seeded random bytes, and the pass-phrase cipher
// rebuilt by hand from Crypto++'s RIPEMD-256 and raw Blowfish block.
#pragma once

#include <cryptopp/blowfish.h>
#include <cryptopp/ripemd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xan::testing {

inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char pair[3];
  for (const uint8_t byte : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

inline std::vector<uint8_t> FromHex(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::vector<uint8_t> OracleRipeMD256(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> digest(CryptoPP::RIPEMD256::DIGESTSIZE);
  CryptoPP::RIPEMD256().CalculateDigest(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// Blowfish keyed with the pass phrase's RIPEMD-256 digest, and the feedback
// the cipher starts from: the encipherment of eight 0xFF bytes.
struct TOracleCipher {
  explicit TOracleCipher(std::string_view pass_phrase) {
    const std::vector<uint8_t> digest = OracleRipeMD256(Bytes(pass_phrase));
    block.SetKey(digest.data(), digest.size());
    for (uint8_t& byte : feedback) byte = 0xFF;
    block.ProcessBlock(feedback);
  }

  void XorIntoFeedback(const uint8_t* block_bytes) {
    for (int i = 0; i < 8; ++i) feedback[i] ^= block_bytes[i];
  }

  // cmCTS encipherment: C = E(P ^ FB), FB ^= C; an r-byte tail is P ^ E(FB).
  std::vector<uint8_t> Encipher(std::span<const uint8_t> plain) {
    std::vector<uint8_t> out(plain.begin(), plain.end());
    size_t at = 0;
    for (; at + 8 <= out.size(); at += 8) {
      for (int i = 0; i < 8; ++i) out[at + i] ^= feedback[i];
      block.ProcessBlock(&out[at]);
      XorIntoFeedback(&out[at]);
    }
    if (at < out.size()) {
      uint8_t key_stream[8];
      block.ProcessBlock(feedback, key_stream);
      for (size_t i = at; i < out.size(); ++i) out[i] ^= key_stream[i - at];
      XorIntoFeedback(key_stream);
    }
    return out;
  }

  CryptoPP::BlowfishEncryption block;
  uint8_t feedback[8];
};

}  // namespace xan::testing
