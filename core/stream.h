// The byte streams every layer passes around: the abstract stream, the
// growable memory stream and the file stream. The framework's own memory
// streams (memory_stream.h) build on TCustomMemoryStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace xan {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to `count` bytes at the position; fewer only at the end.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes at the position, growing the stream as needed.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize() const = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Reads or writes exactly `count` bytes; throws ECorruptData / EPlatformError.
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies `count` bytes from `source`'s position (0 = all of it, from 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over one block of memory. Subclasses decide how the block
// grows (Realloc) or whether it may change at all.
class TCustomMemoryStream : public TStream {
 public:
  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() const override { return size_; }
  size_t Write(const void*, size_t) override;
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return memory_; }
  const uint8_t* Memory() const { return memory_; }
  size_t Size() const { return size_; }
  size_t Position() const { return position_; }
  size_t Capacity() const { return capacity_; }

  void SaveToStream(TStream& target) const;
  // Writes the whole content to a file, replacing it durably in one step.
  void SaveToFile(std::string_view path) const;
  // Replaces the content by a whole file; position 0.
  void LoadFromFile(std::string_view path);
  void LoadFromStream(TStream& source);

 protected:
  // Adjusts the block to hold at least `new_capacity` bytes and returns it.
  virtual uint8_t* Realloc(size_t& new_capacity);
  void SetPointer(uint8_t* memory, size_t size);

  uint8_t* memory_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  size_t capacity_ = 0;
};

// The plain growable memory stream (capacity rounded up like the
// platform's own: in 8 KB steps).
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;
  void Clear();

 protected:
  uint8_t* Realloc(size_t& new_capacity) override;
};

// A stream over an open host file.
class TFileStream : public TStream {
 public:
  TFileStream(std::string_view path, host::FileAccess access, host::FileShare share,
              host::FileDisposition disposition = host::FileDisposition::kOpenExisting);
  size_t Read(void* buffer, size_t count) override { return file_.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() const override { return file_.Size(); }
  void SetSize(int64_t size) override { file_.SetSize(size); }
  // Closes the file, reporting a failed close.
  void Close() { file_.Close(); }
  host::THostFile& file() { return file_; }

 private:
  host::THostFile file_;
};

// Creates (or truncates) a file for writing, normalising the path and
// creating its folders. The current-directory stack installs itself here
// once it exists; until then a plain file stream is opened.
using FileCreator = std::unique_ptr<TStream> (*)(std::string_view path);
void SetFileCreator(FileCreator creator);
std::unique_ptr<TStream> CreateFileForWriting(std::string_view path);

}  // namespace xan
