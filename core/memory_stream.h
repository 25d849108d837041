// The framework's memory streams: every buffer passed between layers (an
// archive entry, a serialised graph, a codec's input and output) is one.
// Streams are not destroyed by their users but given up with Recycle,
// which hands them to the memory-stream collector (or destroys them at
// once when FreeImmediately is on). TXanMemoryStreamPtr does that on every
// way out of a scope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/stream.h"
#include "core/xan_object.h"
#include "platform/host_mapping.h"
#include "platform/host_replace.h"

namespace xan {

class TSuperXanMemoryStream : public TCustomMemoryStream, public IIXanUnknown {
 public:
  TSuperXanMemoryStream() = default;
  ~TSuperXanMemoryStream() override = default;
  TSuperXanMemoryStream(const TSuperXanMemoryStream&) = delete;
  TSuperXanMemoryStream& operator=(const TSuperXanMemoryStream&) = delete;

  // IIXanUnknown: no counting; FreeObject recycles; Free destroys at once.
  int32_t QueryInterface(const TGUID& iid, void** out) override;
  int32_t AddRef() override { return -1; }
  int32_t Release() override { return -1; }
  void* GetObject() override { return this; }
  void DestroyContent() override { ReleaseResourcesOnce(); }
  bool IsValid() override { return true; }
  const char* ClassName() const override { return "TSuperXanMemoryStream"; }
  void FreeObject() override { Recycle(this); }
  int32_t ReservedQuery() override { return 0; }
  void Free() override;

  // Normalises the path, creates every missing folder of it and writes the
  // whole content to the file (created or overwritten).
  void SaveToFileForcingFolders(std::string_view path) const;

  // Gives a stream up (null accepted).
  static void Recycle(TSuperXanMemoryStream* stream);

 protected:
  // Runs once when the stream is given up or destroyed.
  virtual void ReleaseResources() {}
  void ReleaseResourcesOnce();

 private:
  bool resources_released_ = false;
  bool recycled_ = false;
};

class TXanMemoryStream : public TSuperXanMemoryStream {
 public:
  TXanMemoryStream() = default;
  ~TXanMemoryStream() override;
  const char* ClassName() const override { return "TXanMemoryStream"; }

  // An empty stream set to `size` bytes; position 0.
  static TXanMemoryStream* CreateWithSize(size_t size);
  // A copy of all of the source's bytes; position 0; the source's position
  // is not touched.
  static TXanMemoryStream* CreateCopy(TStream& source);

  // Reads `count` bytes from the source's position straight into the
  // buffer at offset 0. The size must already hold them; the stream's own
  // position does not move.
  void ReadInto(TStream& source, size_t count);
  // Copies all of the source over the content from offset 0 (both
  // positions go to 0 first). The size never shrinks.
  void ReplaceFrom(TStream& source);
  // The checksum register of the whole content (position irrelevant).
  uint32_t Checksum() const;
  // Replaces the content by its encipherment (decipherment) under the pass
  // phrase; the position ends after the last byte written.
  void EncipherWithPassPhrase(std::string_view pass_phrase);
  void DecipherWithPassPhrase(std::string_view pass_phrase);

 protected:
  // Exact-size growth: the capacity becomes exactly what is asked.
  uint8_t* Realloc(size_t& new_capacity) override;
  void ReleaseResources() override {}
};

// A read-only stream over a whole file mapped into memory.
class TXanMemoryStream_FileMapping : public TSuperXanMemoryStream {
 public:
  explicit TXanMemoryStream_FileMapping(std::string_view file_name);
  ~TXanMemoryStream_FileMapping() override;
  const char* ClassName() const override { return "TXanMemoryStream_FileMapping"; }
  size_t Write(const void*, size_t) override;
  const std::string& file_name() const { return file_name_; }
  bool IsMapped() const { return mapping_.IsOpen(); }

 protected:
  void ReleaseResources() override;

 private:
  std::string file_name_;
  host::THostMapping mapping_;
};

// Writes a file the way SaveToFileForcingFolders does: the path
// normalised, its folders created, the content written by `write_content`
// into a new file that replaces the target durably in one step
// (platform/host_replace.h). Throws EPlatformError naming the target; the
// old target is then left as it was.
// `durability` kLazy leaves the flush to the system (files that can be made again).
void WriteFileForcingFolders(std::string_view path, const std::function<void(TStream& out)>& write_content,
                             host::Durability durability = host::Durability::kDurable);

// Gives the stream up when it goes out of scope.
struct TRecycleDeleter {
  void operator()(TSuperXanMemoryStream* stream) const { TSuperXanMemoryStream::Recycle(stream); }
};
using TXanMemoryStreamPtr = std::unique_ptr<TXanMemoryStream, TRecycleDeleter>;

inline TXanMemoryStreamPtr MakeMemoryStream(size_t size = 0) {
  return TXanMemoryStreamPtr(TXanMemoryStream::CreateWithSize(size));
}
TXanMemoryStreamPtr MemoryStreamFromBytes(std::string_view bytes);
// The bytes of a memory stream, as a string (tests, tools).
std::string StreamBytes(const TCustomMemoryStream& stream);

// The cipher behind Encipher/DecipherWithPassPhrase lives above the core;
// start-up installs it.
using PassPhraseCoder = void (*)(TCustomMemoryStream& stream, std::string_view pass_phrase, bool encipher);
void SetPassPhraseCoder(PassPhraseCoder coder);

}  // namespace xan
