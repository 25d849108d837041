// A read-only view of a whole file mapped into memory.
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

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool IsOpen() const { return file_.IsOpen(); }
  // Unmaps the view and closes the file.
  void Close();

 private:
  THostFile file_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace xan::host
