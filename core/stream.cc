// Stream base behaviour and the memory and file streams.
#include "core/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "platform/host_replace.h"

namespace xan {

// The position is taken before reading, so the error reports the offset where the short read
// began, not where it stopped.
void TStream::ReadBuffer(void* buffer, size_t count) {
  const int64_t at = GetPosition();
  if (Read(buffer, count) != count) {
    throw ECorruptData("Lecture au-del\xE0 de la fin du flux", static_cast<uint64_t>(at));
  }
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (Write(buffer, count) != count) {
    throw ECallerError("\xC9"
                       "criture incompl\xE8te dans un flux");  // Écriture incomplète
  }
}

// A count of 0 rewinds the source and copies all of it. Data moves in chunks of at most 65536
// bytes. For example, 150000 bytes go as 65536, 65536 and then 18928. A short source throws from
// ReadBuffer partway through, after earlier chunks are already written.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)) + 1);
  int64_t left = count;
  while (left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(left, 1 << 16));
    source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    left -= static_cast<int64_t>(chunk);
  }
  return count;
}

// A position at or past the end, which Seek allows, reads nothing and leaves the position
// unchanged.
size_t TCustomMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= size_) return 0;
  const size_t available = size_ - position_;
  if (count > available) count = available;
  if (count > 0) std::memcpy(buffer, memory_ + position_, count);
  position_ += count;
  return count;
}

// For example, soEnd with offset -4 on a 10-byte stream gives 6. Targets past the end are
// accepted; only a negative target throws.
int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += static_cast<int64_t>(position_);
  if (origin == TSeekOrigin::soEnd) target += static_cast<int64_t>(size_);
  if (target < 0) throw ECallerError("Position n\xE9gative dans un flux m\xE9moire");
  position_ = static_cast<size_t>(target);
  return target;
}

// Growth goes through the virtual Realloc, which may round `wanted` up, and capacity_ keeps that
// adjusted value. In the base class Realloc throws, so a fixed block accepts writes only within
// its capacity.
size_t TCustomMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  const size_t end = position_ + count;
  if (end > capacity_) {
    size_t wanted = end;
    memory_ = Realloc(wanted);
    capacity_ = wanted;
  }
  if (end > size_) size_ = end;
  std::memcpy(memory_ + position_, buffer, count);
  position_ = end;
  return count;
}

// Realloc runs for shrinking as well as growing. A position beyond the new size is pulled back to
// the end.
void TCustomMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw ECallerError("Taille n\xE9gative pour un flux m\xE9moire");
  const size_t old_position = position_;
  size_t wanted = static_cast<size_t>(size);
  memory_ = Realloc(wanted);
  capacity_ = wanted;
  size_ = static_cast<size_t>(size);
  if (old_position > size_) position_ = size_;
}

uint8_t* TCustomMemoryStream::Realloc(size_t&) {
  throw ECallerError("Ce flux m\xE9moire est en lecture seule");
}

void TCustomMemoryStream::SetPointer(uint8_t* memory, size_t size) {
  memory_ = memory;
  size_ = size;
}

// Skipping empty content avoids passing a possibly null memory_ to WriteBuffer.
void TCustomMemoryStream::SaveToStream(TStream& target) const {
  if (size_ > 0) target.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(std::string_view path) const {
  host::ReplaceFileContent(path, memory_, size_);
}

// SetSize runs first so the block can hold the whole source before ReadBuffer fills it directly.
// The source is rewound, so its current position is ignored.
void TCustomMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.GetSize();
  SetSize(size);
  if (size > 0) source.ReadBuffer(memory_, static_cast<size_t>(size));
  position_ = 0;
}

void TCustomMemoryStream::LoadFromFile(std::string_view path) {
  // The file is opened for reading with others denied write access while it loads.
  TFileStream file(path, host::FileAccess::kRead, host::FileShare::kDenyWrite);
  LoadFromStream(file);
}

TMemoryStream::~TMemoryStream() { std::free(memory_); }

void TMemoryStream::Clear() {
  SetSize(0);
  position_ = 0;
}

// Requests are rounded up to a multiple of 8192; for example, 10000 becomes 16384. A request equal
// to the current size stays exact. A request of 0 frees the block and returns null. A failed
// realloc throws bad_alloc and leaves the old block in place.
uint8_t* TMemoryStream::Realloc(size_t& new_capacity) {
  constexpr size_t kDelta = 8192;
  if (new_capacity > 0 && new_capacity != size_) {
    new_capacity = (new_capacity + (kDelta - 1)) & ~(kDelta - 1);
  }
  if (new_capacity == capacity_) return memory_;
  if (new_capacity == 0) {
    std::free(memory_);
    return nullptr;
  }
  void* grown = std::realloc(memory_, new_capacity);
  if (grown == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(grown);
}

TFileStream::TFileStream(std::string_view path, host::FileAccess access, host::FileShare share,
                         host::FileDisposition disposition)
    : file_(host::THostFile::Open(path, access, share, disposition)) {}

size_t TFileStream::Write(const void* buffer, size_t count) {
  file_.Write(buffer, count);
  return count;
}

// The cast relies on host::SeekOrigin using the same values 0, 1 and 2 as TSeekOrigin.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  return file_.Seek(offset, static_cast<host::SeekOrigin>(origin));
}

}  // namespace xan

namespace xan {
namespace {
// Null until SetFileCreator installs a creator; while null, CreateFileForWriting falls back to a
// plain file stream.
FileCreator g_file_creator = nullptr;
}  // namespace

void SetFileCreator(FileCreator creator) { g_file_creator = creator; }

std::unique_ptr<TStream> CreateFileForWriting(std::string_view path) {
  if (g_file_creator != nullptr) return g_file_creator(path);
  // The fallback opens read-write with create-always, so an existing file is truncated, and denies
  // all sharing while the stream is open.
  return std::make_unique<TFileStream>(path, host::FileAccess::kReadWrite, host::FileShare::kDenyAll,
                                       host::FileDisposition::kCreateAlways);
}

}  // namespace xan
