// RIPEMD-256, the published 256-bit RIPEMD: turns a pass phrase into the
// 32 bytes that key a cipher. Streaming updates give the same digest as one call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace xan {

class THash_RipeMD256 {
 public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;
  using TDigest = std::array<uint8_t, kDigestSize>;

  THash_RipeMD256() { Init(); }

  // Starts a new message.
  void Init();
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes) {
    Update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  // Pads, returns the digest and starts a new message.
  TDigest Final();

  // The digest of one whole message. Text is hashed as its bytes, no terminator.
  static TDigest Calc(std::span<const uint8_t> bytes);
  static TDigest Calc(std::string_view bytes) {
    return Calc(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[8];
  uint64_t message_length_;  // bytes seen since Init
  uint8_t pending_[kBlockSize];
  size_t pending_count_;
};

}  // namespace xan
