// A read-only view of a file, or of a range of it, mapped into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_file.h"

namespace xan::host {

class THostMapping {
 public:
  THostMapping() = default;
  THostMapping(THostMapping&& other) noexcept;
  THostMapping& operator=(THostMapping&& other) noexcept;
  THostMapping(const THostMapping&) = delete;
  THostMapping& operator=(const THostMapping&) = delete;
  ~THostMapping();

  // Opens the file for reading (others may read, not write) and maps all of
  // it. Throws EPlatformError. An empty file gives an empty view.
  static THostMapping MapFile(std::string_view path);
  // The same for `size` bytes from `offset` (any offset). Throws
  // EPlatformError, with ERANGE when the range passes the end of the file.
  static THostMapping MapRange(std::string_view path, uint64_t offset, uint64_t size);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool IsOpen() const { return file_.IsOpen(); }
  // The view will be read from start to end: the system may read ahead.
  void ExpectSequentialReads() const;
  // The bytes [offset, offset + size) of the view are not needed for now:
  // the system may drop them from the process's memory (touching them
  // again reads them back from the file). Only whole pages inside the
  // range are dropped.
  void Forget(size_t offset, size_t size) const;
  // Unmaps the view and closes the file.
  void Close();

 private:
  // Maps `size` bytes from `offset` of the open file.
  void MapOpenFile(std::string_view path, uint64_t offset, uint64_t size);

  THostFile file_;
  uint8_t* base_ = nullptr;  // the mapping, page-aligned
  size_t mapped_size_ = 0;
  uint8_t* data_ = nullptr;  // the view, inside it
  size_t size_ = 0;
};

}  // namespace xan::host
