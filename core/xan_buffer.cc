// The chained write buffer.
#include "core/xan_buffer.h"

#include <algorithm>
#include <string>

#include "platform/errors.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanBuffer)

TXanBuffer::TXanBuffer(TXanBuffer* first, size_t capacity)
    : capacity_(capacity), memory_(new uint8_t[std::max<size_t>(capacity, 1)]), first_(first) {}

// The new chunk's capacity is the larger of the last chunk's capacity and n, so one reservation
// always fits in a single chunk: with a last capacity of 10000 and n of 25000, the new chunk holds
// 25000 bytes, all of them used at once.
TXanBuffer& TXanBuffer::Grow(size_t n, uint8_t*& piece) {
  TXanBuffer& first = First();
  auto* chunk = new TXanBuffer(&first, std::max(first.last_->capacity_, n));
  // The list and last_ live only on the first chunk, so Grow goes through First even when it is
  // called on a follow-on. Once last_ points at the new chunk, the unused tail of the previous
  // chunk is never written again, because Reserve only looks at last_.
  first.follow_ons_.push_back(chunk);
  first.last_ = chunk;
  piece = chunk->memory_.get();
  chunk->used_ = n;
  return *chunk;
}

TXanBuffer& TXanBuffer::WriteString32(std::string_view text) {
  uint8_t* piece;
  // The length and the characters are reserved as one piece, so they always sit together in the
  // same chunk.
  TXanBuffer& chunk = Reserve(4 + text.size(), piece);
  EncodeU32(piece, static_cast<uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(piece + 4, text.data(), text.size());
  return chunk;
}

TXanBuffer& TXanBuffer::WriteString8(std::string_view text) {
  if (text.size() > 255) {
    throw ECallerError("Cha\xEEne de " + std::to_string(text.size()) +
                       " caract\xE8res trop longue pour une longueur sur un octet.");
  }
  uint8_t* piece;
  TXanBuffer& chunk = Reserve(1 + text.size(), piece);
  piece[0] = static_cast<uint8_t>(text.size());
  if (!text.empty()) std::memcpy(piece + 1, text.data(), text.size());
  return chunk;
}

void TXanBuffer::PatchU32(size_t offset, uint32_t value) {
  // Written as two comparisons so that offset + 4 is never computed and cannot wrap. With used_ of
  // 10, offset 6 passes and offset 7 throws.
  if (offset > used_ || used_ - offset < 4) {
    throw ECallerError("TXanBuffer : \xE9"
                       "criture hors des octets d\xE9j\xE0 \xE9"
                       "crits.");
  }
  EncodeU32(memory_.get() + offset, value);
}

// Sums written bytes, not capacities, so unused room in any chunk never counts.
size_t TXanBuffer::TotalSize() const {
  const TXanBuffer& first = First();
  size_t total = first.used_;
  for (const TXanBuffer* chunk : first.follow_ons_) total += chunk->used_;
  return total;
}

size_t TXanBuffer::ChunkCount() const { return 1 + First().follow_ons_.size(); }

// out must hold TotalSize bytes. Chunks are copied in list order, which is write order because
// Grow appends each new chunk to the end of the list.
void TXanBuffer::CopyTo(uint8_t* out) const {
  const TXanBuffer& first = First();
  std::memcpy(out, first.memory_.get(), first.used_);
  out += first.used_;
  for (const TXanBuffer* chunk : first.follow_ons_) {
    std::memcpy(out, chunk->memory_.get(), chunk->used_);
    out += chunk->used_;
  }
}

TXanMemoryStreamPtr TXanBuffer::ToMemoryStream() const {
  TXanMemoryStreamPtr stream = MakeMemoryStream(TotalSize());
  // CopyTo is skipped when the total is zero, so a zero-size stream's memory is never touched.
  if (stream->Size() != 0) CopyTo(stream->Memory());
  stream->SetPosition(0);
  return stream;
}

// After the follow-ons are given up, the chunk becomes an empty first chunk with no memory, and
// last_ points back at itself so it refers to no freed chunk.
void TXanBuffer::DestroyContent() {
  for (TXanBuffer* chunk : follow_ons_) ::xan::FreeObject(chunk);
  follow_ons_.clear();
  last_ = this;
  memory_.reset();
  capacity_ = 0;
  used_ = 0;
  inherited::DestroyContent();
}

}  // namespace xan
