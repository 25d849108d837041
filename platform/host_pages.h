// Whole pages of memory straight from the operating system, aligned to
// their own size (4 KB or 64 KB), for the framework's page allocator.
#pragma once

#include <cstddef>

namespace xan::host {

constexpr size_t kSmallPageSize = 4096;
constexpr size_t kLargePageSize = 65536;

// Reserves and commits `size` bytes (a multiple of 4 KB) aligned to `size`
// when it is 4 KB or 64 KB. Throws std::bad_alloc when the system refuses.
void* ReservePages(size_t size);
void ReleasePages(void* pages, size_t size);

}  // namespace xan::host
