// Page layout figures, free-list and page recycling rules, stack scopes.
#include "core/memory_allocators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace xan {
namespace {

// The allocator tests exercise the pages themselves, also in sanitizer builds.
class BlockAllocatorTest : public ::testing::Test {
 protected:
  // Clears the heap-only switch so the manager uses real pages; TearDown restores the saved
  // setting.
  void SetUp() override {
    saved_ = TBlocMem_Manager::HeapOnly();
    TBlocMem_Manager::HeapOnly() = false;
  }
  void TearDown() override { TBlocMem_Manager::HeapOnly() = saved_; }
  bool saved_ = false;
};

TEST_F(BlockAllocatorTest, BlocksPerPageFollowTheLayoutRule) {
  // 64-bit header of 64 bytes and 16 reserved bytes per sub-page.
  struct Case {
    size_t block_size;
    bool small_pages;
    size_t expected;
  };
  // A small page holds 4096 minus the 64-byte header, so 16-byte blocks give 4032 / 16 = 252; a
  // large page adds 15 sub-pages of 4080 bytes each, 255 blocks of 16, for 4077 in all.
  const Case cases[] = {
      {16, true, 252},              // 4032 div 16
      {16, false, 252 + 15 * 255},  // 4077
      {36, false, 112 + 15 * 113},  // 1807
      {32, true, 126},
      {48, false, 84 + 15 * 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block_size);
    EXPECT_EQ(TBlocMem_Manager::BlocksPerPage(c.block_size, c.small_pages), c.expected);
    TBlocMem_Manager manager(c.block_size, c.small_pages);
    std::vector<void*> blocks;
    // Exactly one page's worth fits in one page; the next block opens a second, and freeing every
    // block returns all pages.
    for (size_t i = 0; i < c.expected; ++i) blocks.push_back(manager.AllocBlock());
    EXPECT_EQ(manager.page_count(), 1);
    blocks.push_back(manager.AllocBlock());
    EXPECT_EQ(manager.page_count(), 2);
    for (void* block : blocks) manager.FreeBlock(block);
    EXPECT_EQ(manager.page_count(), 0);
  }
}

TEST_F(BlockAllocatorTest, FullSubPageSkipsTheNextSubPagesReservedBytes) {
  TBlocMem_Manager manager(16, false);
  // The first sub-page holds (4096 − 64) / 16 = 252 blocks, so block 253 starts the second
  // sub-page.
  const size_t first_sub_page_blocks = (4096 - kPageHeaderSize) / 16;
  std::vector<void*> blocks;
  for (size_t i = 0; i < first_sub_page_blocks + 1; ++i) blocks.push_back(manager.AllocBlock());
  const uintptr_t page = reinterpret_cast<uintptr_t>(manager.first_page());
  // Block 253 sits just past the reserved bytes at the start of the second sub-page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()), page + 4096 + kSubPageReserved);
  for (void* block : blocks) {
    EXPECT_EQ(TBlocMem_Manager::PageOf(block), manager.first_page());
    // No block straddles a 4 KB boundary.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(start / 4096, (start + 15) / 4096);
  }
  for (void* block : blocks) manager.FreeBlock(block);
}

TEST_F(BlockAllocatorTest, ReleasingIntoAnOlderPageMakesItCurrent) {
  TBlocMem_Manager manager(64, true);
  const size_t per_page = manager.blocks_per_page();
  std::vector<void*> blocks;
  // Two full pages plus one block need three pages.
  for (size_t i = 0; i < per_page * 2 + 1; ++i) blocks.push_back(manager.AllocBlock());
  EXPECT_EQ(manager.page_count(), 3);
  // Freeing into the oldest page makes it current, so the next allocation reuses that block.
  manager.FreeBlock(blocks[0]);
  EXPECT_EQ(manager.current_page(), manager.first_page());
  void* again = manager.AllocBlock();
  EXPECT_EQ(again, blocks[0]);  // the free list of the oldest page is refilled first
  for (void* block : blocks) manager.FreeBlock(block);
  EXPECT_EQ(manager.page_count(), 0);
}

TEST(PileAllocTest, ReleaseOrderOfAStackScope) {
  TPileAlloc& pile = TPileAlloc::Instance();
  TPileScope scope;
  // Nothing may be live when the scope starts, or the rewind checks below would be off.
  ASSERT_EQ(pile.live_allocations(), 0);
  const size_t start = pile.used();
  {
    void* a = pile.Alloc(40);
    void* b = pile.Alloc(24);
    // Releases in reverse order rewind the pile to where it began.
    pile.Release(b, 24);
    pile.Release(a, 40);
    EXPECT_EQ(pile.used(), start);
  }
  {
    void* a = pile.Alloc(40);
    void* b = pile.Alloc(24);
    // Releasing the lower block first cannot rewind, because the upper one is still live;
    // releasing the last live block resets usage to 0.
    pile.Release(a, 40);
    EXPECT_GT(pile.used(), start);  // B still sits above A
    pile.Release(b, 24);
    EXPECT_EQ(pile.used(), 0u);  // nothing live: back to the start
  }
}

TEST(PileAllocTest, LastBlockGrowsInPlaceOthersMove) {
  TPileAlloc& pile = TPileAlloc::Instance();
  TPileScope scope;
  void* a = pile.Alloc(32);
  // The topmost block grows in place.
  void* grown = pile.Realloc(a, 64, 32);
  EXPECT_EQ(grown, a);
  void* b = pile.Alloc(16);
  static_cast<uint8_t*>(grown)[0] = 42;
  // With b above it the block cannot grow in place, so it moves and keeps its bytes.
  void* moved = pile.Realloc(grown, 128, 64);
  EXPECT_NE(moved, grown);
  EXPECT_EQ(static_cast<uint8_t*>(moved)[0], 42);
  pile.Release(b, 16);
  pile.Release(moved, 128);
  EXPECT_EQ(pile.live_allocations(), 0);
}

TEST(PileAllocTest, BeyondTheBlockFallsBackToTheHeap) {
  TPileAlloc& pile = TPileAlloc::Instance();
  TPileScope scope;
  // A request larger than one pile block is served from the heap, is not owned by the pile, yet is
  // still released through the pile.
  void* big = pile.Alloc(TPileAlloc::kBlockSize + 1);
  EXPECT_FALSE(pile.Owns(big));
  pile.Release(big, TPileAlloc::kBlockSize + 1);
  EXPECT_EQ(pile.live_allocations(), 0);
}

}  // namespace
}  // namespace xan
