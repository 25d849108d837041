// The memory-stream cache: eviction oldest first, oversized streams,
// counters, copies with positions.
#include "core/memory_stream_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "core/collector.h"

namespace xan {
namespace {

class CacheTest : public ::testing::Test {
 protected:
  void TearDown() override { DisposeAllCollected(); }
  // Builds a stream of size bytes of 'x' and offers it to the cache under name.
  static void Add(TSuperMemoryStreamManagor& cache, const std::string& name, size_t size) {
    TXanMemoryStreamPtr stream = MemoryStreamFromBytes(std::string(size, 'x'));
    cache.AddToCache(name, *stream);
  }
};

TEST_F(CacheTest, ExactlyMaxSizeEvictsOldestFirstOneByteMoreCachesNothing) {
  TObjectPtr<TSuperMemoryStreamManagor> cache(new TSuperMemoryStreamManagor(1));  // 1024 bytes
  Add(*cache, "a", 400);
  Add(*cache, "b", 400);
  Add(*cache, "c", 200);
  // 400 + 400 + 200 = 1000 of the 1024 bytes are used, which leaves 24.
  EXPECT_EQ(cache->AvailableSize(), 24);
  // 1025 bytes is more than the whole cache, so the stream is refused outright and nothing already
  // cached is evicted to make room for it.
  Add(*cache, "huge", 1025);
  EXPECT_TRUE(cache->Contains("a") && cache->Contains("b") && cache->Contains("c"));
  EXPECT_FALSE(cache->Contains("huge"));
  // Exactly 1024 bytes fits only in an empty cache. Evicting oldest first raises the free space
  // from 24 to 424, then 824, then 1024, so all three entries go.
  Add(*cache, "full", 1024);
  EXPECT_FALSE(cache->Contains("a") || cache->Contains("b") || cache->Contains("c"));
  EXPECT_TRUE(cache->Contains("full"));
  EXPECT_EQ(cache->AvailableSize(), 0);
}

TEST_F(CacheTest, EvictionStopsOnceEnoughRoomIsMade) {
  TObjectPtr<TSuperMemoryStreamManagor> cache(new TSuperMemoryStreamManagor(1));
  Add(*cache, "a", 300);
  Add(*cache, "b", 300);
  Add(*cache, "c", 300);
  Add(*cache, "d", 300);  // needs 176 more: only "a" goes
  // Three 300-byte entries leave 124 free. Dropping "a" brings that to 424, which is enough for
  // 300, so eviction stops before "b".
  EXPECT_FALSE(cache->Contains("a"));
  EXPECT_TRUE(cache->Contains("b") && cache->Contains("c") && cache->Contains("d"));
  // FileNames lists the newest entry first.
  EXPECT_EQ(cache->FileNames(), (std::vector<std::string>{"d", "c", "b"}));
}

TEST_F(CacheTest, ReAddingKeepsPotentialSizeAndAccounting) {
  TObjectPtr<TSuperMemoryStreamManagor> cache(new TSuperMemoryStreamManagor(4));
  Add(*cache, "a", 100);
  Add(*cache, "a", 50);
  // The second add of "a" replaces the first entry, yet the potential size stays at 100 rather
  // than becoming 50 or 150.
  EXPECT_EQ(cache->PotentialCacheSize(), 100);
  // Only the 50-byte replacement is charged against the 4096 bytes of a four-unit cache.
  EXPECT_EQ(cache->AvailableSize(), 4096 - 50);
  cache->Clear();
  // Clear gives the full capacity back and leaves the hit counter at zero.
  EXPECT_EQ(cache->AvailableSize(), 4096);
  EXPECT_EQ(cache->CacheHit(), 0);
}

TEST_F(CacheTest, ReAddingWithAStreamTooLargeForTheCacheChangesNothing) {
  TObjectPtr<TSuperMemoryStreamManagor> cache(new TSuperMemoryStreamManagor(1));
  TXanMemoryStreamPtr first = MemoryStreamFromBytes("first copy");
  cache->AddToCache("a", *first);
  Add(*cache, "b", 100);
  const int64_t available = cache->AvailableSize();
  const int32_t hits = cache->CacheHit();
  // This stream cannot fit even after evicting everything. The existing "a" entry, its 10 bytes
  // and its neighbour "b" therefore stay as they were.
  Add(*cache, "a", 1025);
  ASSERT_TRUE(cache->Contains("a"));
  EXPECT_EQ(StreamBytes(*cache->GetCachedStream("a")), "first copy");
  EXPECT_TRUE(cache->Contains("b"));
  EXPECT_EQ(cache->AvailableSize(), available);
  EXPECT_EQ(cache->CacheHit(), hits + 1);  // the look-up above
  EXPECT_EQ(cache->Entry("a")->MemoryStreamSize, 10u);
}

TEST_F(CacheTest, CachedCopyKeepsThePositionAndCountsHits) {
  TObjectPtr<TSuperMemoryStreamManagor> cache(new TSuperMemoryStreamManagor(4));
  TXanMemoryStreamPtr stream = MemoryStreamFromBytes("hello");
  stream->SetPosition(3);
  cache->AddToCache("h", *stream);
  // Adding a stream to the cache does not move the caller's stream.
  EXPECT_EQ(stream->Position(), 3u);
  TXanMemoryStreamPtr copy = cache->GetCachedCopy("H");  // keys ignore ASCII case
  ASSERT_NE(copy, nullptr);
  // The copy starts at the position the stream had when it was cached, not at 0.
  EXPECT_EQ(copy->Position(), 3u);
  EXPECT_EQ(StreamBytes(*copy), "hello");
  // These counts cover one add and one copy look-up; the miss for "absent" below comes after them.
  EXPECT_EQ(cache->CacheHit(), 2);
  EXPECT_EQ(cache->CacheMiss(), 1);
  EXPECT_EQ(cache->GetCachedCopy("absent"), nullptr);
}

}  // namespace
}  // namespace xan
