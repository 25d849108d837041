// Little-endian fixed-width fields over untrusted bytes. Every read is
// checked against what remains and throws ECorruptData naming the field and
// its offset; nothing is ever read past the end of the span.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace xan {

// Reads from a span it does not own: the bytes must outlive the reader and every span Bytes
// returns. The base offset only shifts the offsets reported in errors.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, uint64_t base_offset = 0)
      : bytes_(bytes), base_offset_(base_offset) {}

  uint8_t U8(const char* field = "octet") {
    Need(1, field);
    return bytes_[at_++];
  }
  uint16_t U16(const char* field = "entier 16 bits") {
    Need(2, field);
    // The bytes promote to int before shifting, low byte first: bytes 34 12 give 0x1234.
    const uint16_t v = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t U24(const char* field = "entier 24 bits") {
    Need(3, field);
    // The largest shift is 16, so the value fits in int before it becomes uint32_t.
    const uint32_t v = bytes_[at_] | (bytes_[at_ + 1] << 8) | (bytes_[at_ + 2] << 16);
    at_ += 3;
    return v;
  }
  uint32_t U32(const char* field = "entier 32 bits") {
    Need(4, field);
    const uint32_t v = DecodeU32Unchecked(bytes_.data() + at_);
    at_ += 4;
    return v;
  }
  int32_t I32(const char* field = "entier 32 bits") { return static_cast<int32_t>(U32(field)); }
  uint64_t U64(const char* field = "entier 64 bits") {
    Need(8, field);
    uint64_t v = 0;
    // Assembled from the last byte down, so the first byte lands lowest: 01 00 00 00 00 00 00 00
    // gives 1.
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[at_ + static_cast<size_t>(i)];
    at_ += 8;
    return v;
  }
  int64_t I64(const char* field = "entier 64 bits") { return static_cast<int64_t>(U64(field)); }
  // The literal is split so the escape \xE9 cannot swallow the following 'e' as another hex digit.
  float F32(const char* field = "r\xE9"
                                "el simple") {
    const uint32_t bits = U32(field);
    float v;
    // Copies the bit pattern rather than converting the integer, so every float bit pattern comes
    // through unchanged.
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double F64(const char* field = "r\xE9"
                                 "el double") {
    const uint64_t bits = U64(field);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::span<const uint8_t> Bytes(size_t count, const char* field = "octets") {
    Need(count, field);
    // The result is a view into the reader's span, not a copy.
    std::span<const uint8_t> out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }
  std::string String(size_t count, const char* field = "cha\xEEne") {
    const std::span<const uint8_t> raw = Bytes(count, field);
    return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
  }
  void Skip(size_t count, const char* field = "octets") {
    Need(count, field);
    at_ += count;
  }
  // Moves to an absolute offset inside the span (offset == size allowed).
  void SeekTo(size_t offset, const char* field = "position") {
    // An offset equal to the size places the reader at its end; the error reports the requested
    // offset, not the current one.
    if (offset > bytes_.size()) Fail(field, offset);
    at_ = offset;
  }

  size_t Remaining() const { return bytes_.size() - at_; }
  // Position inside the span, and the absolute offset for messages.
  size_t Position() const { return at_; }
  uint64_t Offset() const { return base_offset_ + at_; }
  size_t Size() const { return bytes_.size(); }
  bool AtEnd() const { return at_ == bytes_.size(); }
  const uint8_t* Current() const { return bytes_.data() + at_; }

  static uint32_t DecodeU32Unchecked(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  void Need(size_t count, const char* field) {
    // Comparing against what remains, rather than adding count to at_, keeps a huge count from
    // wrapping past the check; at_ never exceeds the size, so the subtraction cannot underflow.
    if (count > bytes_.size() - at_) Fail(field, at_);
  }
  [[noreturn]] void Fail(const char* field, size_t at) const {
    // The reported offset is absolute: the base offset plus the position within the span.
    throw ECorruptData(std::string("Donn\xE9"
                                   "es tronqu\xE9"
                                   "es en lisant : ") +
                           field,
                       base_offset_ + at);
  }

  std::span<const uint8_t> bytes_;
  uint64_t base_offset_;
  size_t at_ = 0;
};

// Appends to a vector owned by the caller, which must outlive the writer; it never clears it, so
// Offset includes bytes already there.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U24(uint32_t v) {
    // Only the low three bytes are written, low first; the top byte of v is dropped.
    for (int i = 0; i < 3; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    uint8_t raw[4];
    EncodeU32(raw, v);
    out_.insert(out_.end(), raw, raw + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
  }
  void Bytes(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Bytes(std::string_view bytes) {
    out_.insert(out_.end(), reinterpret_cast<const uint8_t*>(bytes.data()),
                reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
  }
  size_t Offset() const { return out_.size(); }

  // Writes the same layout DecodeU32Unchecked reads; p needs four writable bytes.
  static void EncodeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace xan
