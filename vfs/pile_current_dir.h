// The current-directory stack and the file operations of the disk file
// table: loading, testing, dating and creating files on normalised paths.
// Creating it makes CreateFileAt the framework's file creator
// (core/stream.h), so every writer gets its folders made and read-only
// targets cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "core/singleton.h"
#include "core/stream.h"

namespace xan {

class TNewStringList;

class TPileCurrentDir : public TSuperXanObjectSingleton {
  XAN_CLASS(TPileCurrentDir, TSuperXanObjectSingleton)
  XAN_SINGLETON(TPileCurrentDir)

 public:
  TPileCurrentDir();

  // Saves the current directory, then makes `folder` current.
  // EPlatformError naming the folder when it cannot be entered (nothing saved).
  void PushCurrentDir(std::string_view folder);
  // Makes the last saved directory current again. ECallerError when none is saved.
  void PopCurrentDir();
  int Depth() const;

  // A new stream with the whole file; EPlatformError naming it when it cannot be read.
  TXanMemoryStreamPtr LoadFile(std::string_view name) const;
  bool FileExistsAt(std::string_view name) const;
  // Packed DOS date-time, or -1 when the file is missing.
  int32_t FileAgeAt(std::string_view name) const;
  // Size, or -1 when the file cannot be opened.
  int32_t FileSizeAt(std::string_view name) const;
  bool FolderExistsAt(std::string_view folder) const;
  // Creates (or truncates) the file for writing, with its folders, after
  // clearing a read-only attribute; null for an empty name. EPlatformError
  // naming the folder or file that could not be made.
  std::unique_ptr<TFileStream> CreateFileAt(std::string_view name) const;

  void DestroyContent() override;

 private:
  TNewStringList* saved_dirs_;
};

// The stack, created on first need (the disk file table works before start-up).
TPileCurrentDir& PileCurrentDir();

}  // namespace xan
