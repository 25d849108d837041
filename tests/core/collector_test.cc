// Killable objects and the collectors behind them: a kill parks the object
// once, and the process-wide collectors never live in a stack scope.
#include "core/collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug_hook.h"
#include "core/memory_allocators.h"

namespace xan {
namespace {

// Counts OnKill and DestroyContent calls in static counters, so a test can see how often a kill
// notified the object and how often disposal destroyed its content; DestroyContent still chains to
// the base so the object is torn down normally.
class TCountedKillable : public TKillableSuperXanObject {
  XAN_CLASS(TCountedKillable, TKillableSuperXanObject)

 public:
  // Shared by every instance; SetUp zeroes both counters before each test so counts never carry
  // over.
  static inline int kills = 0;
  static inline int contents = 0;
  void OnKill() override { ++kills; }
  void DestroyContent() override {
    ++contents;
    TKillableSuperXanObject::DestroyContent();
  }
};
XAN_IMPLEMENT_CLASS(TCountedKillable)

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCountedKillable::kills = 0;
    TCountedKillable::contents = 0;
    // The current debug-line hook is kept so TearDown can put it back after the test has captured
    // the lines.
    saved_debug_line_ = DebugHooks().debug_line;
    // A captureless lambda that reaches the function-local list through DebugLines, so each debug
    // line emitted during the test is recorded as a string.
    DebugHooks().debug_line = [](std::string_view text) { DebugLines().emplace_back(text); };
    DebugLines().clear();
  }
  void TearDown() override {
    // Disposing first destroys whatever a test left parked in the collectors, before the hook is
    // restored and before the next test resets the counters.
    DisposeAllCollected();
    DebugHooks().debug_line = saved_debug_line_;
  }
  static std::vector<std::string>& DebugLines() {
    // A function-local static, so the captureless hook lambda can reach it without holding any
    // test state.
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  void (*saved_debug_line_)(std::string_view) = nullptr;
};

TEST_F(CollectorTest, ASecondKillIsIgnoredWithADebugLine) {
  auto* killable = new TCountedKillable();
  killable->Kill();
  // Snapshot of how many objects the kill collector holds after the first kill, to compare with
  // the count after the repeated kill.
  const int held = TXanGC_ForKillObject::KillCollector()->held();
  // A second kill on an already killed object must not call OnKill again or park the object twice;
  // it only emits one debug line naming the class.
  killable->Kill();
  EXPECT_EQ(TCountedKillable::kills, 1);
  EXPECT_EQ(TXanGC_ForKillObject::KillCollector()->held(), held);
  ASSERT_EQ(DebugLines().size(), 1u);
  EXPECT_NE(DebugLines()[0].find("TCountedKillable"), std::string::npos);
  // Content is destroyed only when the collector disposes of its objects, and only once even
  // though Kill ran twice.
  DisposeAllCollected();
  EXPECT_EQ(TCountedKillable::contents, 1);
}

TEST_F(CollectorTest, TheKillCollectorMadeInAStackScopeLivesOnTheHeap) {
  TPileAlloc& pile = TPileAlloc::Instance();
  // A reference to the process-wide pointer, so setting it to null forces the next Kill to create
  // a fresh collector.
  TXanGC_ForKillObject*& collector = TXanGC_ForKillObject::KillCollector();
  TXanGC_ForKillObject* saved = collector;
  collector = nullptr;
  auto* killable = new TCountedKillable();
  {
    // The collector is created lazily inside a stack scope here; it must not come from the pile,
    // which would reclaim it when the scope ends while the global pointer still refers to it.
    TPileScope scope;
    killable->Kill();
  }
  ASSERT_NE(collector, nullptr);
  EXPECT_FALSE(pile.Owns(collector));
  EXPECT_EQ(pile.live_allocations(), 0);
  // The collector this test caused to be made is emptied and freed, then the saved one is restored
  // so later tests use the original.
  collector->DisposeAll();
  collector->Free();
  collector = saved;
  EXPECT_EQ(TCountedKillable::contents, 1);
}

}  // namespace
}  // namespace xan
