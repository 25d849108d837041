// The chained write buffer: a serialiser appends to it without knowing the
// final size, written bytes never move, and the chunks are joined into one
// memory stream at the end. The first chunk keeps the list of follow-on
// chunks; each follow-on knows the first.
//
// Writers answer the chunk that received the bytes: callers continue in
// it (`chunk = &chunk->WriteU32(v)`). Whatever chunk a writer is called
// on, the bytes go at the end of the whole buffer, so an out-of-date chunk
// pointer never puts bytes out of order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"
#include "core/xan_object.h"

namespace xan {

class TXanBuffer : public TSuperXanObject {
  XAN_CLASS(TXanBuffer, TSuperXanObject)

 public:
  static constexpr size_t kDefaultCapacity = 10000;

  // A first chunk (`first` null) or a follow-on chunk of `first`.
  explicit TXanBuffer(TXanBuffer* first = nullptr, size_t capacity = kDefaultCapacity);

  // Room for n more bytes at the end of the buffer: in the last chunk when
  // they fit, else in a new chunk of capacity max(that chunk's capacity, n).
  // Answers the chunk and, in `piece`, where the n bytes go.
  TXanBuffer& Reserve(size_t n, uint8_t*& piece) {
    TXanBuffer& last = *First().last_;
    if (n > last.capacity_ - last.used_) return Grow(n, piece);
    piece = last.memory_.get() + last.used_;
    last.used_ += n;
    return last;
  }

  TXanBuffer& WriteBytes(const void* bytes, size_t count) {
    uint8_t* piece;
    TXanBuffer& chunk = Reserve(count, piece);
    if (count != 0) std::memcpy(piece, bytes, count);
    return chunk;
  }
  TXanBuffer& WriteBytes(std::span<const uint8_t> bytes) { return WriteBytes(bytes.data(), bytes.size()); }
  TXanBuffer& WriteU8(uint8_t value) {
    uint8_t* piece;
    TXanBuffer& chunk = Reserve(1, piece);
    piece[0] = value;
    return chunk;
  }
  TXanBuffer& WriteU16(uint16_t value) {
    uint8_t* piece;
    TXanBuffer& chunk = Reserve(2, piece);
    piece[0] = static_cast<uint8_t>(value);
    piece[1] = static_cast<uint8_t>(value >> 8);
    return chunk;
  }
  TXanBuffer& WriteU32(uint32_t value) {
    uint8_t* piece;
    TXanBuffer& chunk = Reserve(4, piece);
    EncodeU32(piece, value);
    return chunk;
  }
  TXanBuffer& WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
  TXanBuffer& WriteF32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return WriteU32(bits);
  }
  // 32-bit length, then the characters.
  TXanBuffer& WriteString32(std::string_view text);
  // 8-bit length, then the characters; ECallerError beyond 255 characters.
  TXanBuffer& WriteString8(std::string_view text);

  // Overwrites four bytes already written in this chunk, at `offset` from
  // its start (header words known only at the end). ECallerError when they
  // were not written yet.
  void PatchU32(size_t offset, uint32_t value);

  size_t Capacity() const { return capacity_; }
  // Bytes written in this chunk.
  size_t UsedSize() const { return used_; }
  // Bytes written in the first chunk and all its follow-ons.
  size_t TotalSize() const;
  std::span<const uint8_t> Bytes() const { return {memory_.get(), used_}; }
  // The first chunk and its follow-ons, in order (a follow-on answers the same list).
  size_t ChunkCount() const;
  // A new stream of every byte in order, position 0.
  TXanMemoryStreamPtr ToMemoryStream() const;
  // Copies every byte in order to `out` (TotalSize bytes).
  void CopyTo(uint8_t* out) const;

  // Gives the follow-on chunks up with the first.
  void DestroyContent() override;

 private:
  static void EncodeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  // Reserve when the last chunk is full.
  TXanBuffer& Grow(size_t n, uint8_t*& piece);
  const TXanBuffer& First() const { return first_ != nullptr ? *first_ : *this; }
  TXanBuffer& First() { return first_ != nullptr ? *first_ : *this; }

  size_t capacity_;
  std::unique_ptr<uint8_t[]> memory_;
  size_t used_ = 0;
  std::vector<TXanBuffer*> follow_ons_;  // first chunk only
  TXanBuffer* last_ = this;              // first chunk only: where bytes go next
  TXanBuffer* first_;                    // follow-ons only
};

}  // namespace xan
