// The framework's allocators: a page allocator pooling 4 KB and 64 KB pages
// taken straight from the system, fixed-block allocators cutting those
// pages into equal blocks, and the scoped stack allocator that bumps a
// pointer inside one 64 KB block and takes everything back when the last
// allocation of its scopes is released.
//
// Page layout (64-bit): a page starts with its header (64 bytes, the page's
// own address at byte 8). A 64 KB page is sixteen 4 KB sub-pages; bytes 8-15
// of each of the other fifteen hold the page's address, and their first 16
// bytes are never handed out, so the page owning any block is found by
// rounding the block's address down to 4096 and reading the pointer at
// offset 8. (The 32-bit layout had a 36-byte header, the pointer at byte 4
// and 8 reserved bytes per sub-page: every pointer slot doubles.) No block
// straddles a 4 KB boundary. Blocks of size s: (4032 div s) in a 4 KB page;
// (4032 div s) + 15 * (4080 div s) in a 64 KB page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xan {

constexpr size_t kPageHeaderSize = 64;
constexpr size_t kSubPageReserved = 16;
constexpr size_t kSubPageSize = 4096;

struct TPageMemoire;  // header at the start of every page

class TMemoryPageAllocator {
 public:
  // Takes `small_in_advance` 4 KB and `large_in_advance` 64 KB pages now.
  TMemoryPageAllocator(int small_in_advance, int large_in_advance);
  ~TMemoryPageAllocator();
  static TMemoryPageAllocator& Instance();  // created on first use, nothing in advance
  // Start-up creates it with 30 and 200 pages in advance.
  static void CreateWithAdvance();

  void* Take4K();
  void* Take64K();
  void Return4K(void* page);
  void Return64K(void* page);

  int pooled_small() const { return static_cast<int>(pool_small_.size()); }
  int pooled_large() const { return static_cast<int>(pool_large_.size()); }
  static constexpr int kMaxPooledSmall = 400;
  static constexpr int kMaxPooledLarge = 40;

 private:
  std::vector<void*> pool_small_;  // most recently returned last
  std::vector<void*> pool_large_;
};

// One allocator per block size, over 4 KB or 64 KB pages.
class TBlocMem_Manager {
 public:
  TBlocMem_Manager(size_t block_size, bool small_pages);
  ~TBlocMem_Manager();
  TBlocMem_Manager(const TBlocMem_Manager&) = delete;
  TBlocMem_Manager& operator=(const TBlocMem_Manager&) = delete;

  void* AllocBlock();
  void FreeBlock(void* block);

  size_t block_size() const { return block_size_; }
  size_t blocks_per_page() const { return blocks_per_page_; }
  int page_count() const { return page_count_; }
  // Blocks of size `s` that fit a page (the layout rule above).
  static size_t BlocksPerPage(size_t block_size, bool small_pages);

  // Sends every block operation to the heap (diagnostics; on by default in
  // sanitizer builds so that use-after-free is seen).
  static bool& HeapOnly();

  // The page holding a block (tests and diagnostics).
  static TPageMemoire* PageOf(const void* block);
  const TPageMemoire* current_page() const { return current_; }
  const TPageMemoire* first_page() const { return first_; }

 private:
  TPageMemoire* NewPage();
  void ReleasePage(TPageMemoire* page);

  size_t block_size_;
  bool small_pages_;
  size_t blocks_per_page_;
  int page_count_ = 0;
  int pages_created_ = 0;
  TPageMemoire* first_ = nullptr;
  TPageMemoire* last_ = nullptr;
  TPageMemoire* current_ = nullptr;
};

struct TPageMemoire {
  TBlocMem_Manager* manager;  // bytes 0-7
  TPageMemoire* self;         // bytes 8-15: the page's own address
  TPageMemoire* previous;
  TPageMemoire* next;
  void* free_head;
  uint8_t* bump;
  uint32_t blocks_in_use;
  uint16_t ordinal;         // pages the allocator had created before this one
  uint16_t extra_subpages;  // 15 for a 64 KB page, 0 for a 4 KB one
  uint64_t reserved;
};
static_assert(sizeof(TPageMemoire) == kPageHeaderSize);

// The scoped stack allocator.
class TPileAlloc {
 public:
  static constexpr size_t kBlockSize = 0x10000;

  static TPileAlloc& Instance();
  // True once Instance() has been asked for; the allocation path checks it
  // without creating the allocator.
  static TPileAlloc* Existing();

  void Enable() { ++enable_count_; }
  void Disable() { --enable_count_; }
  void OpenScope() { ++scope_depth_; }
  void CloseScope() { --scope_depth_; }
  bool IsActive() const { return enable_count_ >= 1 && scope_depth_ >= 1; }

  // Memory for `size` bytes; beyond the 64 KB block it falls back to the
  // heap and reports it on the debug channel.
  void* Alloc(size_t size);
  void* Realloc(void* memory, size_t new_size, size_t old_size);
  void Release(void* memory, size_t size);
  bool Owns(const void* address) const { return start_ != nullptr && address >= start_ && address < end_; }

  int live_allocations() const { return live_; }
  size_t used() const { return static_cast<size_t>(top_ - start_); }

 private:
  TPileAlloc() = default;
  int enable_count_ = 1;
  int scope_depth_ = 0;
  int live_ = 0;
  uint8_t* start_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* top_ = nullptr;
};

// Opens a stack-allocation scope for its lifetime.
class TPileScope {
 public:
  TPileScope() { TPileAlloc::Instance().OpenScope(); }
  ~TPileScope() { TPileAlloc::Instance().CloseScope(); }
  TPileScope(const TPileScope&) = delete;
  TPileScope& operator=(const TPileScope&) = delete;
};

// Disables the stack allocator for its lifetime (allocators' own objects,
// and everything that lives until the process ends).
class TPileSuspend {
 public:
  TPileSuspend() : pile_(TPileAlloc::Existing()) {
    if (pile_ != nullptr) pile_->Disable();
  }
  ~TPileSuspend() {
    if (pile_ != nullptr) pile_->Enable();
  }
  TPileSuspend(const TPileSuspend&) = delete;
  TPileSuspend& operator=(const TPileSuspend&) = delete;

 private:
  // The allocator as it was at the start: one created meanwhile was never disabled.
  TPileAlloc* pile_;
};

// A new T that outlives every stack scope (collectors, registries,
// singletons): made with the stack allocator suspended, so that it never
// pins a scope's block.
template <class T, class... Args>
T* NewLongLived(Args&&... args) {
  TPileSuspend no_pile;
  return new T(std::forward<Args>(args)...);
}

// Whether the stack allocator exists and is active.
inline bool PileActive() {
  const TPileAlloc* pile = TPileAlloc::Existing();
  return pile != nullptr && pile->IsActive();
}

}  // namespace xan
