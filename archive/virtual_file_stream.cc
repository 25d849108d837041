// Virtual file streams over disk files, cached copies and archive entries.
#include "archive/virtual_file_stream.h"

#include <algorithm>
#include <span>

#include "codecs/caesar_code.h"
#include "core/singleton.h"
#include "platform/errors.h"

namespace xan {
namespace {

// True only for the three origins TSeekOrigin names. Each Seek override tests this first, so any
// other enum value returns 0 without moving the stream or reaching SeekTarget.
bool IsKnownOrigin(TSeekOrigin origin) {
  return origin == TSeekOrigin::soBeginning || origin == TSeekOrigin::soCurrent ||
         origin == TSeekOrigin::soEnd;
}

// The position a seek asks for, relative to the file; ECallerError before
// its start (an archive entry must not reach into its neighbour).
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size,
                   const std::string& file_name) {
  // The target is computed in 64 bits before the check. For example, offset -10 from soEnd on a
  // 100-byte file gives 90, while offset -10 from soCurrent at position 4 gives -6 and throws. A
  // target past the end is returned unchanged.
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += position;
  if (origin == TSeekOrigin::soEnd) target += size;
  if (target < 0) {
    // Position négative (...) dans le fichier "..."
    throw ECallerError("Position n\xE9gative (" + std::to_string(target) + ") dans le fichier \"" +
                       file_name + "\".");
  }
  return target;
}

}  // namespace

XAN_IMPLEMENT_CLASS(TVirtualFileStream)
XAN_IMPLEMENT_CLASS(TVirtualFileStream_RealDisk)
XAN_IMPLEMENT_CLASS(TVirtualFileStream_RamDisk)
XAN_IMPLEMENT_CLASS(TVirtualFileStream_DataPack)

// ---- Base ----------------------------------------------------------------------

TVirtualFileStream::TVirtualFileStream(TSuperDataFatComponent* table, TSuperFileInfo* entry,
                                       std::string_view name)
    : file_name_(name), table_(table), entry_(entry) {}

// The base behaves as an empty file: no bytes, position 0 and size 0. Each of the three subclasses
// overrides these.
size_t TVirtualFileStream::Read(void*, size_t) { return 0; }
int64_t TVirtualFileStream::Seek(int64_t, TSeekOrigin) { return 0; }
int64_t TVirtualFileStream::GetPosition() { return 0; }
int64_t TVirtualFileStream::GetSize() { return 0; }

// The memory stream is reset before the inherited teardown runs. RamDisk has no DestroyContent of
// its own, so its copy is released here.
void TVirtualFileStream::DestroyContent() {
  memory_stream_.reset();
  inherited::DestroyContent();
}

// ---- Disk ----------------------------------------------------------------------

TVirtualFileStream_RealDisk::TVirtualFileStream_RealDisk(TSuperDataFatComponent* table, TSuperFileInfo* entry,
                                                         std::string_view name)
    : TVirtualFileStream(table, entry, name),
      file_(std::make_unique<TFileStream>(table->GetRootPath() + std::string(name), host::FileAccess::kRead,
                                          host::FileShare::kDenyNone)) {}

// The host stream covers the whole disk file, so its positions are already relative to the file's
// first byte.
size_t TVirtualFileStream_RealDisk::Read(void* buffer, size_t count) { return file_->Read(buffer, count); }

int64_t TVirtualFileStream_RealDisk::Seek(int64_t offset, TSeekOrigin origin) {
  // A known origin is passed through unchanged, so a negative target is left for the host stream
  // to refuse.
  if (!IsKnownOrigin(origin)) return 0;
  return file_->Seek(offset, origin);
}

int64_t TVirtualFileStream_RealDisk::GetPosition() { return file_->GetPosition(); }
int64_t TVirtualFileStream_RealDisk::GetSize() { return file_->GetSize(); }

void TVirtualFileStream_RealDisk::DestroyContent() {
  file_.reset();
  inherited::DestroyContent();
}

// ---- Memory cache --------------------------------------------------------------

TVirtualFileStream_RamDisk::TVirtualFileStream_RamDisk(TSuperDataFatComponent* table, TSuperFileInfo* entry,
                                                       std::string_view name)
    : TVirtualFileStream(table, entry, name) {
  // The constructor either leaves a memory stream in place or throws, which is why the other
  // methods dereference memory_stream_ without a check.
  memory_stream_ = table->ExtractToMemoryStream(name, entry);
  if (memory_stream_ == nullptr) {
    // Le fichier "..." n'est pas dans le cache mémoire.
    throw ECallerError("Le fichier \"" + file_name_ + "\" n'est pas dans le cache m\xE9moire.");
  }
  // Rewinds so that reading starts at the first byte, whatever position the extraction left
  // behind.
  memory_stream_->SetPosition(0);
}

size_t TVirtualFileStream_RamDisk::Read(void* buffer, size_t count) {
  return memory_stream_->Read(buffer, count);
}

int64_t TVirtualFileStream_RamDisk::Seek(int64_t offset, TSeekOrigin origin) {
  if (!IsKnownOrigin(origin)) return 0;
  // The relative target is turned into an absolute seek from the beginning, so SeekTarget alone
  // decides whether a negative position is refused.
  const int64_t size = static_cast<int64_t>(memory_stream_->Size());
  const int64_t position = static_cast<int64_t>(memory_stream_->Position());
  return memory_stream_->Seek(SeekTarget(offset, origin, position, size, file_name_),
                              TSeekOrigin::soBeginning);
}

int64_t TVirtualFileStream_RamDisk::GetPosition() { return static_cast<int64_t>(memory_stream_->Position()); }
int64_t TVirtualFileStream_RamDisk::GetSize() { return static_cast<int64_t>(memory_stream_->Size()); }

// ---- Archive entry -------------------------------------------------------------

TVirtualFileStream_DataPack::TVirtualFileStream_DataPack(TSuperDataFatComponent* table, TSuperFileInfo* entry,
                                                         std::string_view archive_file_name)
    : TVirtualFileStream(table, entry, archive_file_name),
      origin_(entry->Position()),
      size_(std::max<int32_t>(entry->Size(), 0)),
      criptage_(entry->Criptage()) {
  // In the initializer list, a negative stored Size becomes 0 through std::max, so every Read on
  // such an entry answers 0 bytes.
  file_ =
      std::make_unique<TFileStream>(archive_file_name, host::FileAccess::kRead, host::FileShare::kDenyNone);
  // Read calls TCaesarCode::Instance() only for simple-crypted entries, so the singleton is
  // ensured here for those alone.
  if (criptage_ == etcSimpleCryptage) EnsureSingleton<TCaesarCode>();
}

size_t TVirtualFileStream_DataPack::Read(void* buffer, size_t count) {
  // At or past the entry's end, nothing is read and the archive file is not touched.
  if (position_ >= size_) return 0;
  // The clamp keeps a read inside the entry. For example, with size_ 1000, position_ 900 and count
  // 4096, only 100 bytes are read, so the neighbouring entry is never reached.
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - position_));
  // Seek on this class only changes position_, so the archive file is positioned again before
  // every read.
  file_->Seek(origin_ + position_, TSeekOrigin::soBeginning);
  const size_t read = file_->Read(buffer, count);
  if (criptage_ == etcSimpleCryptage) {
    // Only the bytes actually read are decoded, in place in the caller's buffer.
    TCaesarCode::Instance()->DecodeBuffer(std::span<uint8_t>(static_cast<uint8_t*>(buffer), read));
  }
  // The position advances by the bytes read, not the bytes asked for, so a short read leaves it at
  // the true place.
  position_ += static_cast<int64_t>(read);
  return read;
}

int64_t TVirtualFileStream_DataPack::Seek(int64_t offset, TSeekOrigin origin) {
  if (!IsKnownOrigin(origin)) return 0;
  // Only position_ moves and the archive file is left alone. A target past the end is kept, and
  // the next Read answers 0.
  position_ = SeekTarget(offset, origin, position_, size_, file_name_);
  return position_;
}

void TVirtualFileStream_DataPack::DestroyContent() {
  // Closes the archive file before the base releases its own content.
  file_.reset();
  inherited::DestroyContent();
}

}  // namespace xan
