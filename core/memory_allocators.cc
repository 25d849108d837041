// Page, fixed-block and stack allocators.
#include "core/memory_allocators.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/debug_hook.h"
#include "platform/host_pages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
// Defining the GCC macro under clang lets the rest of the file test one name for address-sanitizer
// builds on both compilers.
#define __SANITIZE_ADDRESS__ 1  // clang spells it as a feature
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under the sanitizer, pile bytes not currently handed out are poisoned, so any read or write to
// them is reported.
#define XAN_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define XAN_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without the sanitizer the macros still evaluate their arguments, but only as void, so they do
// nothing and leave no unused-value warnings.
#define XAN_POISON(address, size) ((void)(address), (void)(size))
#define XAN_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace xan {
namespace {

// Both singletons are created on first use and never deleted; g_pile stays null until
// TPileAlloc::Instance runs, which is what Existing reports.
TMemoryPageAllocator* g_page_allocator = nullptr;
TPileAlloc* g_pile = nullptr;

constexpr size_t kAlignment = 16;
// Needs kAlignment to be a power of two: 1 gives 16, 16 stays 16, 17 gives 32.
size_t RoundUp(size_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }

}  // namespace

// ---- Page allocator --------------------------------------------------------

TMemoryPageAllocator::TMemoryPageAllocator(int small_in_advance, int large_in_advance) {
  for (int i = 0; i < small_in_advance; ++i) {
    pool_small_.push_back(host::ReservePages(host::kSmallPageSize));
  }
  for (int i = 0; i < large_in_advance; ++i) {
    pool_large_.push_back(host::ReservePages(host::kLargePageSize));
  }
}

// Only pooled pages are released here; pages still held by block managers are not tracked by this
// allocator.
TMemoryPageAllocator::~TMemoryPageAllocator() {
  for (void* page : pool_small_) host::ReleasePages(page, host::kSmallPageSize);
  for (void* page : pool_large_) host::ReleasePages(page, host::kLargePageSize);
}

TMemoryPageAllocator& TMemoryPageAllocator::Instance() {
  if (g_page_allocator == nullptr) g_page_allocator = new TMemoryPageAllocator(0, 0);
  return *g_page_allocator;
}

// Has no effect once Instance has created the allocator, so it must run before any page is taken
// to get its advance.
void TMemoryPageAllocator::CreateWithAdvance() {
  if (g_page_allocator == nullptr) g_page_allocator = new TMemoryPageAllocator(30, 200);
}

// Pages come back last-in first-out; an empty pool reserves a fresh page from the host.
void* TMemoryPageAllocator::Take4K() {
  if (!pool_small_.empty()) {
    void* page = pool_small_.back();
    pool_small_.pop_back();
    return page;
  }
  return host::ReservePages(host::kSmallPageSize);
}

void* TMemoryPageAllocator::Take64K() {
  if (!pool_large_.empty()) {
    void* page = pool_large_.back();
    pool_large_.pop_back();
    return page;
  }
  return host::ReservePages(host::kLargePageSize);
}

void TMemoryPageAllocator::Return4K(void* page) {
  // A page is pooled while the pool holds at most kMaxPooledSmall, so the pool peaks at one more
  // than that; beyond it pages go back to the host.
  if (static_cast<int>(pool_small_.size()) > kMaxPooledSmall) {
    host::ReleasePages(page, host::kSmallPageSize);
  } else {
    pool_small_.push_back(page);
  }
}

void TMemoryPageAllocator::Return64K(void* page) {
  // Also trims the start-up advance: while the pool holds more than its
  // maximum, returned pages go back to the system.
  if (static_cast<int>(pool_large_.size()) > kMaxPooledLarge) {
    host::ReleasePages(page, host::kLargePageSize);
  } else {
    pool_large_.push_back(page);
  }
}

// ---- Fixed-block allocators ------------------------------------------------

bool& TBlocMem_Manager::HeapOnly() {
#if defined(__SANITIZE_ADDRESS__)
  // A reference to a static so callers can flip it; blocks must be freed under the same setting
  // they were allocated with, since FreeBlock picks heap or page by the current value.
  static bool heap_only = true;
#else
  static bool heap_only = false;
#endif
  return heap_only;
}

size_t TBlocMem_Manager::BlocksPerPage(size_t block_size, bool small_pages) {
  // With 32-byte blocks: 4032 / 32 = 126 in a 4 KB page, plus 15 * (4080 / 32 = 127) = 1905,
  // giving 2031 in a 64 KB page.
  const size_t first = (kSubPageSize - kPageHeaderSize) / block_size;
  if (small_pages) return first;
  return first + 15 * ((kSubPageSize - kSubPageReserved) / block_size);
}

// Blocks are raised to pointer size because a free block stores the free-list link in its first
// bytes; blocks_per_page_ uses the raised size since it is declared after block_size_.
TBlocMem_Manager::TBlocMem_Manager(size_t block_size, bool small_pages)
    : block_size_(block_size < sizeof(void*) ? sizeof(void*) : block_size),
      small_pages_(small_pages),
      blocks_per_page_(BlocksPerPage(block_size_, small_pages)) {
  CoreAssert(block_size_ <= kSubPageSize - kPageHeaderSize, "block size larger than a sub-page");
}

// Returns every listed page to the page allocator, including pages that still hold live blocks.
TBlocMem_Manager::~TBlocMem_Manager() {
  TPageMemoire* page = first_;
  while (page != nullptr) {
    TPageMemoire* next = page->next;
    if (small_pages_) {
      TMemoryPageAllocator::Instance().Return4K(page);
    } else {
      TMemoryPageAllocator::Instance().Return64K(page);
    }
    page = next;
  }
}

TPageMemoire* TBlocMem_Manager::PageOf(const void* block) {
  const uintptr_t sub_page = reinterpret_cast<uintptr_t>(block) & ~(kSubPageSize - 1);
  TPageMemoire* page;
  // For the first sub-page offset 8 is the header's self field; for the others it is the stamp
  // NewPage writes, so one read serves both.
  std::memcpy(&page, reinterpret_cast<const void*>(sub_page + 8), sizeof page);
  return page;
}

TPageMemoire* TBlocMem_Manager::NewPage() {
  void* memory =
      small_pages_ ? TMemoryPageAllocator::Instance().Take4K() : TMemoryPageAllocator::Instance().Take64K();
  auto* page = static_cast<TPageMemoire*>(memory);
  page->manager = this;
  page->self = page;
  page->previous = last_;
  page->next = nullptr;
  page->free_head = nullptr;
  page->bump = static_cast<uint8_t*>(memory) + kPageHeaderSize;
  page->blocks_in_use = 0;
  // Ordinals only grow, even after pages are released, so a lower ordinal always means an older
  // page.
  page->ordinal = static_cast<uint16_t>(pages_created_++);
  page->extra_subpages = small_pages_ ? 0 : 15;
  page->reserved = 0;
  // Stamps the 16 reserved bytes of each further sub-page: zeros, then the page address that
  // PageOf reads.
  for (int i = 1; i <= page->extra_subpages; ++i) {
    uint8_t* sub_page = static_cast<uint8_t*>(memory) + i * kSubPageSize;
    std::memset(sub_page, 0, 8);
    std::memcpy(sub_page + 8, &page, sizeof page);
  }
  if (last_ != nullptr) last_->next = page;
  last_ = page;
  if (first_ == nullptr) first_ = page;
  ++page_count_;
  return page;
}

void* TBlocMem_Manager::AllocBlock() {
  if (HeapOnly()) return ::operator new(block_size_);
  // Keeps the pile from serving any allocation made while pages are managed, such as growth of the
  // page pools.
  TPileSuspend no_pile;
  if (current_ == nullptr) current_ = NewPage();
  // Full pages are skipped forward; a new page is added only when the walk reaches the last page.
  while (current_->blocks_in_use == blocks_per_page_) {
    current_ = current_ == last_ ? NewPage() : current_->next;
  }
  TPageMemoire* page = current_;
  void* block;
  // A freed block is reused first; its first pointer-sized bytes hold the next free block.
  if (page->free_head != nullptr) {
    block = page->free_head;
    std::memcpy(&page->free_head, block, sizeof(void*));
  } else {
    uint8_t* start = page->bump;
    // With 100-byte blocks the first sub-page ends at offset 4064 after 40 blocks; room is 32, so
    // the next block starts at offset 16 of the following sub-page, past its reserved bytes.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(start) & (kSubPageSize - 1);
    const size_t room = kSubPageSize - offset;
    if (block_size_ < room) {
      page->bump = start + block_size_;
    } else if (block_size_ == room) {
      page->bump = start + block_size_ + kSubPageReserved;
    } else {
      start += room + kSubPageReserved;
      page->bump = start + block_size_;
    }
    block = start;
  }
  ++page->blocks_in_use;
  return block;
}

void TBlocMem_Manager::FreeBlock(void* block) {
  if (block == nullptr) return;
  if (HeapOnly()) {
    ::operator delete(block);
    return;
  }
  TPileSuspend no_pile;
  // The block goes on its own page's free list, which need not be the current page.
  TPageMemoire* page = PageOf(block);
  std::memcpy(block, &page->free_head, sizeof(void*));
  page->free_head = block;
  --page->blocks_in_use;
  // An emptied page is handed back at once.
  if (page->blocks_in_use == 0) {
    ReleasePage(page);
  } else if (current_ != nullptr && page->ordinal < current_->ordinal) {
    current_ = page;  // refill the oldest pages first
  }
}

void TBlocMem_Manager::ReleasePage(TPageMemoire* page) {
  if (page->previous != nullptr) page->previous->next = page->next;
  if (page->next != nullptr) page->next->previous = page->previous;
  // Emptying the list leaves first_, last_ and current_ all null, and the next AllocBlock starts a
  // new page.
  if (first_ == page) first_ = page->next;
  if (last_ == page) last_ = page->previous;
  // The next allocation steps over full pages from here on; looking for a
  // page with room now would walk the list once per page released, which
  // made giving up many blocks at once quadratic.
  if (current_ == page) current_ = page->next != nullptr ? page->next : last_;
  --page_count_;
  if (small_pages_) {
    TMemoryPageAllocator::Instance().Return4K(page);
  } else {
    TMemoryPageAllocator::Instance().Return64K(page);
  }
}

// ---- Stack allocator -------------------------------------------------------

TPileAlloc& TPileAlloc::Instance() {
  if (g_pile == nullptr) g_pile = new TPileAlloc();
  return *g_pile;
}

TPileAlloc* TPileAlloc::Existing() { return g_pile; }

void* TPileAlloc::Alloc(size_t size) {
  if (start_ == nullptr) {
    // The 64 KB block is reserved once, 16-aligned, and kept for the life of the process.
    start_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kBlockSize));
    if (start_ == nullptr) throw std::bad_alloc();
    end_ = start_ + kBlockSize;
    top_ = start_;
    XAN_POISON(start_, kBlockSize);
  }
  // A zero-size request still takes 16 bytes, so each allocation has its own address.
  const size_t rounded = RoundUp(size == 0 ? 1 : size);
  if (rounded > static_cast<size_t>(end_ - top_)) {
    CoreDebugLine("TPileAlloc : bloc de 64 Ko plein, allocation de " + std::to_string(size) +
                  " octets sur le tas");
    // Heap fallbacks are not counted in live_; Release recognises them with Owns.
    return ::operator new(size);
  }
  void* memory = top_;
  top_ += rounded;
  ++live_;
  XAN_UNPOISON(memory, rounded);
  return memory;
}

// The size must match the one passed to Alloc, or the top test below misses.
void TPileAlloc::Release(void* memory, size_t size) {
  if (!Owns(memory)) {
    ::operator delete(memory);
    return;
  }
  const size_t rounded = RoundUp(size == 0 ? 1 : size);
  XAN_POISON(memory, rounded);
  --live_;
  // Only the topmost block rolls top_ back; others just lower live_. Alloc A(16), B(32), release
  // A: top_ stays; release B: live_ is 0 and top_ returns to start_.
  if (live_ == 0) {
    top_ = start_;
  } else if (static_cast<uint8_t*>(memory) + rounded == top_) {
    top_ = static_cast<uint8_t*>(memory);
  }
}

void* TPileAlloc::Realloc(void* memory, size_t new_size, size_t old_size) {
  if (memory == nullptr) {
    // Growing from nothing is a plain allocation that the caller already counted.
    void* fresh = Alloc(new_size);
    if (Owns(fresh)) --live_;
    return fresh;
  }
  // Memory outside the pile stays on the heap: a new block, the smaller of the two sizes copied,
  // the old one deleted.
  if (!Owns(memory)) {
    void* fresh = ::operator new(new_size == 0 ? 1 : new_size);
    std::memcpy(fresh, memory, old_size < new_size ? old_size : new_size);
    ::operator delete(memory);
    return fresh;
  }
  uint8_t* block = static_cast<uint8_t*>(memory);
  const size_t old_rounded = RoundUp(old_size == 0 ? 1 : old_size);
  if (new_size == 0) {
    if (block + old_rounded == top_) top_ = block;
    XAN_POISON(block, old_rounded);
    return nullptr;
  }
  const size_t new_rounded = RoundUp(new_size);
  // Grows in place only for the topmost block with room before end_: 20 to 40 bytes moves top_
  // from block + 32 to block + 48.
  if (block + old_rounded == top_ && new_rounded <= static_cast<size_t>(end_ - block)) {
    top_ = block + new_rounded;
    XAN_UNPOISON(block, new_rounded);
    return block;
  }
  // Otherwise it moves; when the new block is also in the pile the old bytes stay used until live_
  // falls to zero.
  void* fresh = Alloc(new_size);
  std::memcpy(fresh, block, (old_size < new_size ? old_size : new_size) & ~static_cast<size_t>(3));
  if (Owns(fresh)) {
    --live_;  // the block moved inside the pile: still one allocation
  } else {
    Release(block, old_size);  // it left for the heap: the pile block is done
  }
  return fresh;
}

}  // namespace xan
