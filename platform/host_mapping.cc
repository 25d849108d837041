// mmap-backed read-only file views.
#include "platform/host_mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"

namespace xan::host {

THostMapping::THostMapping(THostMapping&& other) noexcept
    : file_(std::move(other.file_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

THostMapping& THostMapping::operator=(THostMapping&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    file_ = std::move(other.file_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

THostMapping::~THostMapping() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

THostMapping THostMapping::MapFile(std::string_view path) {
  THostMapping mapping;
  mapping.file_ = THostFile::Open(path, FileAccess::kRead, FileShare::kDenyWrite);
  const int64_t size = mapping.file_.Size();
  if (size > 0) {
    void* view =
        ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, mapping.file_.native_handle(), 0);
    if (view == MAP_FAILED) {
      throw EPlatformError("Impossible de projeter le fichier en m\xE9moire", std::string(path), errno);
    }
    ::madvise(view, static_cast<size_t>(size), MADV_RANDOM);
    mapping.data_ = static_cast<uint8_t*>(view);
    mapping.size_ = static_cast<size_t>(size);
  }
  return mapping;
}

void THostMapping::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  file_.Close();
}

}  // namespace xan::host
