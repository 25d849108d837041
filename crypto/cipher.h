// The block-cipher base: key schedule and vectors, keying from a pass phrase
// through RIPEMD-256, and the cmCTS feedback mode over buffers and streams.
// Blowfish (cipher_blowfish.h) is the one cipher built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace xan {

class TStream;

// Only cmCTS is implemented; coding in another mode raises ECipherException.
enum class TCipherMode : uint8_t { cmCTS, cmCBC, cmCFB, cmOFB, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC };

class ECipherException : public ECallerError {
 public:
  static constexpr int kKeySizeInvalid = 2;
  static constexpr int kNotInitialized = 3;
  static constexpr int kModeNotOffered = 4;

  ECipherException(int error_code, const std::string& message)
      : ECallerError(message), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

class TCipher {
 public:
  virtual ~TCipher();
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  virtual const char* ClassName() const = 0;

  // Keys the cipher from a pass phrase, hashed as its bytes (Windows-1252,
  // no terminator). Leaves the feedback equal to the initial vector.
  void InitKey(std::string_view pass_phrase);
  // Keys the cipher with raw key bytes and derives the initial vector from
  // them. A key longer than MaxKeySize() is cut to it, or raises
  // ECipherException (kKeySizeInvalid) when the key-size check is on.
  void Init(std::span<const uint8_t> key);
  // Restarts the feedback from the initial vector.
  void Done();
  // Wipes the schedule and the vectors; coding then raises until keyed again.
  void Protect();

  // Codes `length` bytes; `input` and `output` may be the same memory. The
  // feedback carries over, so pieces that are whole blocks (all but the last)
  // give the bytes of one call. Raises ECipherException when not keyed.
  void EncodeBuffer(const void* input, void* output, size_t length);
  void DecodeBuffer(const void* input, void* output, size_t length);
  // Codes `size` bytes read from `source`'s position into `destination` at
  // its position, 4096 bytes at a time; a negative size codes the whole
  // source from position 0. Stops early if the source runs dry.
  void EncodeStream(TStream& source, TStream& destination, int64_t size);
  void DecodeStream(TStream& source, TStream& destination, int64_t size);

  TCipherMode Mode() const { return mode_; }
  void SetMode(TCipherMode mode) { mode_ = mode; }
  bool CheckKeySize() const { return check_key_size_; }
  void SetCheckKeySize(bool check) { check_key_size_ = check; }

  size_t BlockSize() const { return block_size_; }
  size_t MaxKeySize() const { return max_key_size_; }
  size_t ScheduleSize() const { return schedule_size_; }
  std::span<const uint8_t> InitVector() const { return {init_vector_.get(), block_size_}; }
  std::span<const uint8_t> Feedback() const { return {feedback_.get(), block_size_}; }
  bool Initialized() const { return (flags_ & kFlagInitialized) != 0; }
  bool KeySet() const { return (flags_ & kFlagKeySet) != 0; }

 protected:
  // `schedule_size` is a multiple of 4; the schedule is kept as 32-bit words.
  TCipher(size_t block_size, size_t max_key_size, size_t schedule_size);

  // Builds the schedule from `key` (at most MaxKeySize() bytes).
  virtual void SetupKey(std::span<const uint8_t> key) = 0;
  // Enciphers one block in place with the current schedule.
  virtual void EncryptBlock(uint8_t* block) const = 0;
  // cmCTS over a whole buffer, updating the feedback: one call per buffer so
  // that the block function inlines into the loop.
  virtual void EncodeCTS(const uint8_t* input, uint8_t* output, size_t length) = 0;
  virtual void DecodeCTS(const uint8_t* input, uint8_t* output, size_t length) = 0;

  uint32_t* ScheduleWords() { return schedule_.get(); }
  const uint32_t* ScheduleWords() const { return schedule_.get(); }
  uint8_t* FeedbackBlock() { return feedback_.get(); }

 private:
  static constexpr uint32_t kFlagKeySet = 1u << 0;
  static constexpr uint32_t kFlagInitialized = 1u << 1;

  void CheckCodingAllowed() const;
  template <bool kEncode>
  void CodeStream(TStream& source, TStream& destination, int64_t size);

  TCipherMode mode_ = TCipherMode::cmCTS;
  bool check_key_size_ = false;
  uint32_t flags_ = 0;
  size_t block_size_;
  size_t max_key_size_;
  size_t schedule_size_;
  std::unique_ptr<uint8_t[]> init_vector_;
  std::unique_ptr<uint8_t[]> feedback_;
  std::unique_ptr<uint8_t[]> scratch_;
  std::unique_ptr<uint32_t[]> schedule_;
};

// cmCTS for ciphers with 8-byte blocks. A block is two big-endian words;
// `encrypt` and `decrypt` map (left, right) in place. FB is the feedback:
//   whole block    encode C = E(P ^ FB), FB ^= C;   decode P = D(C) ^ FB, FB ^= C
//   r-byte tail    K = E(FB), out = in ^ K (r bytes), FB ^= K  (both ways)
template <typename Encrypt>
void EncodeCts64(const Encrypt& encrypt, uint8_t* feedback, const uint8_t* input, uint8_t* output,
                 size_t length);
template <typename Encrypt, typename Decrypt>
void DecodeCts64(const Encrypt& encrypt, const Decrypt& decrypt, uint8_t* feedback, const uint8_t* input,
                 uint8_t* output, size_t length);

// ---- details ----

inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

template <typename Encrypt>
inline void CodeCtsTail64(const Encrypt& encrypt, uint32_t& fb_left, uint32_t& fb_right, const uint8_t* input,
                          uint8_t* output, size_t length) {
  uint32_t key_left = fb_left;
  uint32_t key_right = fb_right;
  encrypt(key_left, key_right);
  uint8_t key_stream[8];
  StoreBe32(key_stream, key_left);
  StoreBe32(key_stream + 4, key_right);
  for (size_t i = 0; i < length; ++i) output[i] = input[i] ^ key_stream[i];
  fb_left ^= key_left;
  fb_right ^= key_right;
}

template <typename Encrypt>
void EncodeCts64(const Encrypt& encrypt, uint8_t* feedback, const uint8_t* input, uint8_t* output,
                 size_t length) {
  uint32_t fb_left = LoadBe32(feedback);
  uint32_t fb_right = LoadBe32(feedback + 4);
  for (; length >= 8; length -= 8, input += 8, output += 8) {
    uint32_t left = LoadBe32(input) ^ fb_left;
    uint32_t right = LoadBe32(input + 4) ^ fb_right;
    encrypt(left, right);
    StoreBe32(output, left);
    StoreBe32(output + 4, right);
    fb_left ^= left;
    fb_right ^= right;
  }
  if (length > 0) CodeCtsTail64(encrypt, fb_left, fb_right, input, output, length);
  StoreBe32(feedback, fb_left);
  StoreBe32(feedback + 4, fb_right);
}

template <typename Encrypt, typename Decrypt>
void DecodeCts64(const Encrypt& encrypt, const Decrypt& decrypt, uint8_t* feedback, const uint8_t* input,
                 uint8_t* output, size_t length) {
  uint32_t fb_left = LoadBe32(feedback);
  uint32_t fb_right = LoadBe32(feedback + 4);
  for (; length >= 8; length -= 8, input += 8, output += 8) {
    const uint32_t cipher_left = LoadBe32(input);
    const uint32_t cipher_right = LoadBe32(input + 4);
    uint32_t left = cipher_left;
    uint32_t right = cipher_right;
    decrypt(left, right);
    StoreBe32(output, left ^ fb_left);
    StoreBe32(output + 4, right ^ fb_right);
    fb_left ^= cipher_left;
    fb_right ^= cipher_right;
  }
  if (length > 0) CodeCtsTail64(encrypt, fb_left, fb_right, input, output, length);
  StoreBe32(feedback, fb_left);
  StoreBe32(feedback + 4, fb_right);
}

}  // namespace xan
