// Reading one file of a file table in place, whichever kind of table holds
// it: a folder on disk, the memory-stream cache, or an archive. The table's
// OpenVirtualStream creates the stream of its own kind; the caller reads,
// seeks, and gives the stream up with FreeObject.
//
// Positions are relative to the file: 0 is its first byte, GetSize its
// length. Seeking from the end lands at size + offset on every kind. A
// position before 0 is refused (ECallerError or the host's error); reads at
// or past the end answer 0 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/data_fat_component.h"
#include "core/memory_stream.h"
#include "core/stream.h"
#include "core/xan_object.h"

namespace xan {

class TVirtualFileStream : public TSuperXanObject {
  XAN_CLASS(TVirtualFileStream, TSuperXanObject)

 public:
  // Neither the table nor the entry is owned; both must outlive the stream.
  TVirtualFileStream(TSuperDataFatComponent* table, TSuperFileInfo* entry, std::string_view name);

  // The base reads nothing, stays at 0 and has no size.
  virtual size_t Read(void* buffer, size_t count);
  // Origins other than the three of TSeekOrigin answer 0 and do not move.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin);
  virtual int64_t GetPosition();
  virtual int64_t GetSize();

  const std::string& FileName() const { return file_name_; }
  TSuperDataFatComponent* Table() const { return table_; }
  TSuperFileInfo* Entry() const { return entry_; }

  // Recycles the memory stream it holds, if any.
  void DestroyContent() override;

 protected:
  std::string file_name_;
  TSuperDataFatComponent* table_;
  TSuperFileInfo* entry_;
  TXanMemoryStreamPtr memory_stream_;
};

// A file on disk: the table's root + the name.
class TVirtualFileStream_RealDisk : public TVirtualFileStream {
  XAN_CLASS(TVirtualFileStream_RealDisk, TVirtualFileStream)

 public:
  // EPlatformError naming the file when it cannot be opened.
  TVirtualFileStream_RealDisk(TSuperDataFatComponent* table, TSuperFileInfo* entry, std::string_view name);

  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override;
  int64_t GetSize() override;
  void DestroyContent() override;

 private:
  std::unique_ptr<TFileStream> file_;
};

// A private copy of a cached file, so that the cached stream never moves.
class TVirtualFileStream_RamDisk : public TVirtualFileStream {
  XAN_CLASS(TVirtualFileStream_RamDisk, TVirtualFileStream)

 public:
  // The copy comes from the table's ExtractToMemoryStream(name).
  // ECallerError when the table has nothing under that name.
  TVirtualFileStream_RamDisk(TSuperDataFatComponent* table, TSuperFileInfo* entry, std::string_view name);

  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override;
  int64_t GetSize() override;
};

// One entry read straight from the archive file, without a copy in memory.
// Simple-crypted bytes are decoded as they are read; compressed and Blowfish
// entries come out as stored (read those with the archive's extraction).
// Reads never pass the entry's last byte.
class TVirtualFileStream_DataPack : public TVirtualFileStream {
  XAN_CLASS(TVirtualFileStream_DataPack, TVirtualFileStream)

 public:
  // `archive_file_name` is the archive's file; `entry` is required.
  // EPlatformError naming the archive when it cannot be opened.
  TVirtualFileStream_DataPack(TSuperDataFatComponent* table, TSuperFileInfo* entry,
                              std::string_view archive_file_name);

  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override { return position_; }
  int64_t GetSize() override { return size_; }
  void DestroyContent() override;

 private:
  std::unique_ptr<TFileStream> file_;
  int64_t origin_;  // the entry's Position in the archive
  int64_t size_;    // its stored Size
  enumTypeCryptage criptage_;
  int64_t position_ = 0;  // relative to origin_
};

}  // namespace xan
