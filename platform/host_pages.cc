// mmap-backed page reservation with size alignment.
#include "platform/host_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace xan::host {

void* ReservePages(size_t size) {
  // Ask for twice the size and trim, so the block starts on a multiple of
  // its own size whatever the system's granularity.
  const size_t alignment = size;
  const size_t span = size + alignment;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  const size_t head = aligned - start;
  const size_t tail = span - head - size;
  if (head > 0) ::munmap(raw, head);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

void ReleasePages(void* pages, size_t size) {
  if (pages != nullptr) ::munmap(pages, size);
}

}  // namespace xan::host
