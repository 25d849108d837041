// mmap-backed read-only file views.
#include "platform/host_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"

namespace xan::host {
namespace {

// Both the range check and an mmap failure throw with this text and the path.
constexpr const char* kCannotMap = "Impossible de projeter le fichier en m\xE9moire";

size_t PageSize() {
  // The page size is read only once; a static local is initialized once even when several threads
  // call this.
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

THostMapping::THostMapping(THostMapping&& other) noexcept
    : file_(std::move(other.file_)),
      base_(std::exchange(other.base_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

THostMapping& THostMapping::operator=(THostMapping&& other) noexcept {
  if (this != &other) {
    if (base_ != nullptr) ::munmap(base_, mapped_size_);
    file_ = std::move(other.file_);
    base_ = std::exchange(other.base_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

THostMapping::~THostMapping() {
  if (base_ != nullptr) ::munmap(base_, mapped_size_);
}

// file_ stays open for the life of the view, with writing denied to others. MADV_RANDOM turns off
// read-ahead until ExpectSequentialReads asks for it.
THostMapping THostMapping::MapFile(std::string_view path) {
  THostMapping mapping;
  mapping.file_ = THostFile::Open(path, FileAccess::kRead, FileShare::kDenyWrite);
  mapping.MapOpenFile(path, 0, static_cast<uint64_t>(mapping.file_.Size()));
  if (mapping.base_ != nullptr) ::madvise(mapping.base_, mapping.mapped_size_, MADV_RANDOM);
  return mapping;
}

THostMapping THostMapping::MapRange(std::string_view path, uint64_t offset, uint64_t size) {
  THostMapping mapping;
  mapping.file_ = THostFile::Open(path, FileAccess::kRead, FileShare::kDenyWrite);
  const uint64_t file_size = static_cast<uint64_t>(mapping.file_.Size());
  // The test is written as size > file_size - offset so the sum cannot overflow. For a file of 100
  // bytes, offset 90 and size 20 give 20 > 10, which throws ERANGE.
  if (offset > file_size || size > file_size - offset) {
    throw EPlatformError(kCannotMap, std::string(path), ERANGE);
  }
  mapping.MapOpenFile(path, offset, size);
  return mapping;
}

void THostMapping::MapOpenFile(std::string_view path, uint64_t offset, uint64_t size) {
  // mmap refuses a length of 0, so an empty range leaves data() null and size() 0.
  if (size == 0) return;
  // mmap needs a page-aligned offset. With 4096-byte pages, offset 5000 maps from 4096, the length
  // is 904 + size, and data_ starts 904 bytes into the mapping.
  const uint64_t start = offset - offset % PageSize();
  const size_t length = static_cast<size_t>(offset - start + size);
  void* view =
      ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file_.native_handle(), static_cast<off_t>(start));
  if (view == MAP_FAILED) throw EPlatformError(kCannotMap, std::string(path), errno);
  base_ = static_cast<uint8_t*>(view);
  mapped_size_ = length;
  data_ = base_ + (offset - start);
  size_ = static_cast<size_t>(size);
}

void THostMapping::ExpectSequentialReads() const {
  if (base_ != nullptr) ::madvise(base_, mapped_size_, MADV_SEQUENTIAL);
}

void THostMapping::Forget(size_t offset, size_t size) const {
  // Ranges outside the view are ignored; the bounds are checked without overflow, as in MapRange.
  if (offset > size_ || size > size_ - offset) return;
  const size_t page = PageSize();
  // Whole pages only: the neighbours' bytes may still be in use.
  const uintptr_t first = reinterpret_cast<uintptr_t>(data_ + offset);
  const uintptr_t last = reinterpret_cast<uintptr_t>(data_ + offset + size);
  // The start rounds up and the end rounds down. Bytes at addresses 5000 to 13000 with 4096-byte
  // pages drop only the page from 8192 to 12288.
  const uintptr_t from = (first + page - 1) / page * page;
  const uintptr_t to = last / page * page;
  // A hint: a failure only keeps the pages.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void THostMapping::Close() {
  if (base_ != nullptr) ::munmap(base_, mapped_size_);
  base_ = nullptr;
  mapped_size_ = 0;
  data_ = nullptr;
  size_ = 0;
  file_.Close();
}

}  // namespace xan::host
