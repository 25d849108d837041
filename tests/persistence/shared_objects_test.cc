// Shared-object promotion and development names.
#include "persistence/shared_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/host_fs.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

class SharedObjectsTest : public QVLBinTest {
 protected:
  void TearDown() override {
    // The promotion setting is global, so it is reset before the base teardown so that later tests
    // save without promotion.
    SharedObjectSettings().promote = false;
    QVLBinTest::TearDown();
  }
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Searching again from at+1 counts overlapping occurrences too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(SharedObjectsTest, AnObjectReachedTwiceIsWrittenOnceAndReferencedTwice) {
  // Held: a loaded root whose references resolve to it must not give it up.
  TObjectPtr<C> shared(new C);
  shared->SetFlag(kFlagHeld, true);
  shared->p_ = 4;
  TObjectPtr<TEveryKind> root(new TEveryKind);
  root->child_ = shared.get();
  root->link_ = shared.get();
  // With promotion on, an object reached twice is named before it is written.
  SharedObjectSettings().promote = true;
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network);
    const std::vector<uint8_t> bytes = Save({root.get()}, network);
    const std::string name = NameOf(shared.get());
    // A starts-with check: the saver gave shared a name under SharedObjects/.
    ASSERT_EQ(name.rfind("SharedObjects/", 0), 0u) << name;
    const std::string dump = Dump(bytes, network);
    // Shared is written once in full as a named record, and each of the two properties refers to
    // it by name.
    EXPECT_EQ(Occurrences(dump, "NamedRecord"), 1u);
    EXPECT_EQ(Occurrences(dump, "Record class"), 2u);
    EXPECT_EQ(Occurrences(dump, "NamedObject"), 2u);

    auto* loaded = static_cast<TEveryKind*>(Load(bytes, network));
    ASSERT_NE(loaded->child_, nullptr);
    // Both properties resolve to the one loaded copy.
    EXPECT_EQ(loaded->child_, loaded->link_);
    EXPECT_EQ(static_cast<C*>(loaded->child_)->p_, 4);
    FreeLoaded();
    // The copy only shadowed the name: the original holds it again. Without
    // it, the next save promotes the original afresh.
    EXPECT_EQ(NameOf(shared.get()), name);
    database_->content().RemoveAllNamesOf(shared.get());
  }
}

TEST_F(SharedObjectsTest, AnObjectReachedOnceIsLeftAlone) {
  TObjectPtr<TEveryKind> root(new TEveryKind);
  root->child_ = new C;
  root->integers_ = new TIntegerList;
  SharedObjectSettings().promote = true;
  const std::string dump = Dump(Save({root.get()}));
  // Reached only once, the child gets no named record and no name flag.
  EXPECT_EQ(Occurrences(dump, "NamedRecord"), 0u);
  EXPECT_FALSE(root->child_->HasFlag(kFlagNamed));
}

TEST_F(SharedObjectsTest, TheAnalyserCountsEveryReachAndExploresOnce) {
  TObjectPtr<TEveryKind> root(new TEveryKind);
  auto* inner = new C;
  auto* child = new TEveryKind;
  child->child_ = inner;
  root->child_ = child;
  root->items_ = new TNewList;
  root->items_->Add(child);
  root->dico_ = new TXanDico;
  root->dico_->Add("k", inner);
  root->integers_ = new TIntegerList;
  TObjectPtr<TObjectDependancyAnalysor> analysor(new TObjectDependancyAnalysor);
  analysor->Explore(root.get());
  // child twice (property, element) but explored once: inner from child's
  // property once and from the dictionary once; the integer list once.
  std::vector<TSuperXanObject*> found(analysor->found().begin(), analysor->found().end());
  EXPECT_EQ(std::count(found.begin(), found.end(), child), 2);
  EXPECT_EQ(std::count(found.begin(), found.end(), inner), 2);
  EXPECT_EQ(std::count(found.begin(), found.end(), root->integers_), 1);
  // 2+2+1 = 5, so neither the root nor the list and dictionary themselves are among the found
  // objects.
  EXPECT_EQ(found.size(), 5u);
  // The list and dictionary are emptied before the root goes, so child and inner are given up only
  // through the child_ properties that also hold them.
  root->items_->Clear();
  root->dico_->Clear();
}

TEST_F(SharedObjectsTest, DevelopmentNamesCountWithinOneSecond) {
  TObjectPtr<TDevNameManager> names(new TDevNameManager);
  const TDevNameManager::TTime when{2024, 5, 6, 7, 8, 9};
  EXPECT_EQ(names->MakeName("bob", when), "bob_2024a05m06j_07h08b09s_000000");
  // In the same second the six-digit counter goes up.
  EXPECT_EQ(names->MakeName("bob", when), "bob_2024a05m06j_07h08b09s_000001");
  TDevNameManager::TTime later = when;
  later.second = 10;
  // A new second restarts the counter at 000000.
  EXPECT_EQ(names->MakeName("bob", later), "bob_2024a05m06j_07h08b10s_000000");

  // The name falls back to kNoUser when the host reports no user.
  const std::string user = host::UserName().empty() ? TDevNameManager::kNoUser : host::UserName();
  const std::string made = names->NewName();
  EXPECT_EQ(made.rfind(user + "_", 0), 0u);
  // NewName uses the current time, so only the form of the date, time and counter is checked.
  EXPECT_TRUE(std::regex_search(made, std::regex(R"(_\d{4}a\d\dm\d\dj_\d\dh\d\db\d\ds_\d{6}$)"))) << made;
}

}  // namespace
}  // namespace xan::qvlbin_test
