// Memory streams, their giving up and the file-mapping stream.
#include "core/memory_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/checksum.h"
#include "core/collector.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"

namespace xan {
namespace {

// The installed pass-phrase coder. It stays null until SetPassPhraseCoder runs, and every encipher
// or decipher call goes through it.
PassPhraseCoder g_pass_phrase_coder = nullptr;

// Encipher and decipher share this path and differ only by the flag. With no coder installed, it
// throws ECallerError and leaves the content untouched.
void CodeWithPassPhrase(TXanMemoryStream& stream, std::string_view pass_phrase, bool encipher) {
  if (g_pass_phrase_coder == nullptr) {
    throw ECallerError("Chiffrement indisponible : le framework n'est pas d\xE9marr\xE9");
  }
  g_pass_phrase_coder(stream, pass_phrase, encipher);
}

}  // namespace

void SetPassPhraseCoder(PassPhraseCoder coder) { g_pass_phrase_coder = coder; }

// ---- TSuperXanMemoryStream -------------------------------------------------

int32_t TSuperXanMemoryStream::QueryInterface(const TGUID& iid, void** out) {
  // Only the IIXanUnknown identity is answered. Any other iid sets out to null and returns
  // E_NOINTERFACE.
  if (iid == kIID_IIXanUnknown) {
    *out = static_cast<IIXanUnknown*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void TSuperXanMemoryStream::ReleaseResourcesOnce() {
  // The flag is set before ReleaseResources runs. Free after Recycle, DestroyContent, or a
  // re-entrant call therefore cannot release twice, and a release that throws is not retried.
  if (resources_released_) return;
  resources_released_ = true;
  ReleaseResources();
}

void TSuperXanMemoryStream::Free() {
  ReleaseResourcesOnce();
  // Resources go first so that the subclass's ReleaseResources still runs on a live object before
  // deletion.
  delete this;
}

void TSuperXanMemoryStream::Recycle(TSuperXanMemoryStream* stream) {
  if (stream == nullptr) return;
  // A second Recycle of the same stream only logs its class name, so the collector never receives
  // it twice.
  if (stream->recycled_) {
    CoreDebugLine(std::string("Recycle : flux d\xE9j\xE0 rendu (") + stream->ClassName() + ")");
    return;
  }
  stream->recycled_ = true;
  TObjectSwitches& switches = ObjectSwitches();
  // When FreeImmediately is on, Free releases and deletes now, and nothing reaches the collector.
  if (switches.free_immediately) {
    stream->Free();
    return;
  }
  // Resources, such as a file mapping, are released now rather than when the collector finally
  // destroys the object. The handing_over switch is set while the stream is added.
  stream->ReleaseResourcesOnce();
  TFlagScope handing(switches.handing_over, true);
  TXanGC::Ensure()->Add(static_cast<IIXanUnknown*>(stream));
}

void TSuperXanMemoryStream::SaveToFileForcingFolders(std::string_view path) const {
  WriteFileForcingFolders(path, [this](TStream& out) {
    // The whole content from offset 0 is written, whatever the position. An empty stream yields an
    // empty file.
    if (size_ > 0) out.WriteBuffer(memory_, size_);
  });
}

namespace {

// The new file of a replacement, as a stream; the replacement owns the file.
class TReplacementStream : public TStream {
 public:
  // Wraps the replacement's file by reference, so it must not outlive the TReplacement that owns
  // it.
  explicit TReplacementStream(host::THostFile& file) : file_(file) {}
  size_t Read(void* buffer, size_t count) override { return file_.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override {
    file_.Write(buffer, count);
    // Returns count itself, so the caller's WriteBuffer sees every byte as taken.
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // The cast relies on TSeekOrigin and host::SeekOrigin sharing their enumerator values.
    return file_.Seek(offset, static_cast<host::SeekOrigin>(origin));
  }
  int64_t GetSize() const override { return file_.Size(); }
  void SetSize(int64_t size) override { file_.SetSize(size); }

 private:
  host::THostFile& file_;
};

}  // namespace

void WriteFileForcingFolders(std::string_view path, const std::function<void(TStream& out)>& write_content,
                             host::Durability durability) {
  const std::string normalized = NormalizePath(path);
  const std::string folder = FolderPart(normalized);
  // A bare file name has an empty folder part, so nothing is created. A failing creation throws
  // before the target is touched.
  if (!folder.empty() && !host::CreateDirectories(folder)) {
    throw EPlatformError("Impossible de cr\xE9"
                         "er le dossier",
                         folder, errno);
  }
  host::TReplacement replacement(normalized, durability);
  TReplacementStream out(replacement.file());
  // If write_content throws, Commit is never reached and the target keeps its old content.
  write_content(out);
  replacement.Commit();
}

// ---- TXanMemoryStream ------------------------------------------------------

TXanMemoryStream::~TXanMemoryStream() { std::free(memory_); }

TXanMemoryStream* TXanMemoryStream::CreateWithSize(size_t size) {
  auto* stream = new TXanMemoryStream();
  if (size > 0) {
    // The stream has no owner yet, so a throwing SetSize must delete it here before rethrowing.
    try {
      stream->SetSize(static_cast<int64_t>(size));
    } catch (...) {
      delete stream;
      throw;
    }
  }
  return stream;
}

TXanMemoryStream* TXanMemoryStream::CreateCopy(TStream& source) {
  const int64_t size = source.GetSize();
  // Held by TXanMemoryStreamPtr, so a throwing read recycles the half-filled copy.
  TXanMemoryStreamPtr copy(CreateWithSize(static_cast<size_t>(size)));
  if (auto* memory_source = dynamic_cast<TCustomMemoryStream*>(&source)) {
    // Memory streams are copied straight from their buffer, which leaves their position untouched.
    // Other streams are read from 0 and then put back at their saved position.
    if (size > 0) std::memcpy(copy->memory_, memory_source->Memory(), static_cast<size_t>(size));
  } else {
    const int64_t saved = source.GetPosition();
    source.SetPosition(0);
    if (size > 0) source.ReadBuffer(copy->memory_, static_cast<size_t>(size));
    source.SetPosition(saved);
  }
  return copy.release();
}

void TXanMemoryStream::ReadInto(TStream& source, size_t count) {
  // Precondition: count ≤ size_. The size is never grown here.
  if (count > size_) {
    throw ECallerError("ReadInto : le flux doit d\xE9j\xE0 avoir la taille \xE0 lire");
  }
  if (count > 0) source.ReadBuffer(memory_, count);
}

void TXanMemoryStream::ReplaceFrom(TStream& source) {
  source.SetPosition(0);
  position_ = 0;
  const int64_t size = source.GetSize();
  if (size > 0) {
    // Grows only when the source is larger. For example, a 100-byte stream refilled from a 40-byte
    // source keeps size 100, with bytes 40 to 99 unchanged.
    if (static_cast<size_t>(size) > size_) SetSize(size);
    source.ReadBuffer(memory_, static_cast<size_t>(size));
  }
  position_ = 0;
}

// Runs over all size_ bytes from kChecksumStart.
uint32_t TXanMemoryStream::Checksum() const { return UpdateChecksum(kChecksumStart, memory_, size_); }

void TXanMemoryStream::EncipherWithPassPhrase(std::string_view pass_phrase) {
  CodeWithPassPhrase(*this, pass_phrase, true);
}

void TXanMemoryStream::DecipherWithPassPhrase(std::string_view pass_phrase) {
  CodeWithPassPhrase(*this, pass_phrase, false);
}

uint8_t* TXanMemoryStream::Realloc(size_t& new_capacity) {
  // new_capacity is taken by reference, as the override signature requires. An unchanged capacity
  // keeps the same block.
  if (new_capacity == capacity_) return memory_;
  if (new_capacity == 0) {
    // Capacity 0 frees the buffer and hands back null.
    std::free(memory_);
    return nullptr;
  }
  void* resized = std::realloc(memory_, new_capacity);
  // When std::realloc fails, the old block is still valid and still owned, so throwing bad_alloc
  // loses nothing.
  if (resized == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(resized);
}

TXanMemoryStreamPtr MemoryStreamFromBytes(std::string_view bytes) {
  TXanMemoryStreamPtr stream = MakeMemoryStream(bytes.size());
  // The stream already has exactly bytes.size() bytes from MakeMemoryStream, so a plain copy fills
  // it.
  if (!bytes.empty()) std::memcpy(stream->Memory(), bytes.data(), bytes.size());
  return stream;
}

std::string StreamBytes(const TCustomMemoryStream& stream) {
  // Copies Size() bytes from Memory(); the position is ignored.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

// ---- TXanMemoryStream_FileMapping ------------------------------------------

TXanMemoryStream_FileMapping::TXanMemoryStream_FileMapping(std::string_view file_name)
    : file_name_(file_name), mapping_(host::THostMapping::MapFile(file_name)) {
  // The stream reads the mapped bytes in place. Write always throws, so the const_cast pointer is
  // never written through the stream.
  SetPointer(const_cast<uint8_t*>(mapping_.data()), mapping_.size());
  capacity_ = mapping_.size();
  CoreDebugLine("File Mapping : " + file_name_);
}

TXanMemoryStream_FileMapping::~TXanMemoryStream_FileMapping() {
  // Destroyed without being given up: close what is still open.
  if (!mapping_.IsOpen()) return;
  try {
    ReleaseResources();
  } catch (const EXanError& error) {
    CoreDebugLine(error.what());
  }
}

size_t TXanMemoryStream_FileMapping::Write(const void*, size_t) {
  // Every write throws ECallerError naming the file, whatever the count.
  throw ECallerError("Le flux projet\xE9 de \"" + file_name_ + "\" est en lecture seule");
}

void TXanMemoryStream_FileMapping::ReleaseResources() {
  // After closing, the pointer, capacity and position are cleared, so the stream reads as empty
  // instead of pointing into unmapped memory.
  mapping_.Close();
  SetPointer(nullptr, 0);
  capacity_ = 0;
  position_ = 0;
  CoreDebugLine("File Mapping closed : " + file_name_);
  TSuperXanMemoryStream::ReleaseResources();
}

}  // namespace xan
