// Dictionaries: prime bucket counts, key normalisation and equality,
// shadowing, move-to-front, object keys, resizing, the insertion-ordered
// dictionary, the counting set and the shared key buffer.
#include "core/dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "core/collector.h"
#include "core/memory_allocators.h"
#include "core/new_string_list.h"
#include "platform/text_encoding.h"
#include "tests/core/test_objects.h"

namespace xan {
namespace {

using testing::TTestItem;

// Turns small integers into distinct pointer values used as dictionary values; they are compared
// but never dereferenced.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

// Keys in walk order (bucket 0 first, each chain from its head).
std::vector<std::string> KeysInWalkOrder(const TStDictionary& dico) {
  // The callback returns true to keep walking; keys come back in the upper-case form the
  // dictionary stores.
  std::vector<std::string> keys;
  dico.Iterate([&keys](TStDictNode* node) {
    keys.emplace_back(node->key());
    return true;
  });
  return keys;
}

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { TTestItem::ResetCounters(); }
  void TearDown() override { DisposeAllCollected(); }
};

TEST_F(DictionaryTest, BucketCountIsTheNextPrime) {
  // Each pair is a requested count and the smallest prime at or above it: 1024 gives 1031, 4 gives
  // 5, 25 gives 29, a prime such as 997 stays, and both 1 and 0 give 1.
  const std::pair<int, int> cases[] = {{1024, 1031}, {2048, 2053}, {1000, 1009}, {997, 997},
                                       {1031, 1031}, {2039, 2039}, {2, 2},       {4, 5},
                                       {9, 11},      {25, 29},     {1, 1},       {0, 1}};
  for (const auto& [requested, expected] : cases) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(TXanDico(requested).BucketCount(), expected);
  }
}

TEST_F(DictionaryTest, KeyEquality) {
  // é and É (and è) hash apart; these two 33-byte keys hash alike because
  // their differing bytes sit 32 positions apart, where the rotation repeats.
  const std::string same_hash_a = "\xE9" + std::string(31, 'X') + "\xC9";  // é...É
  const std::string same_hash_b = "\xC9" + std::string(31, 'X') + "\xE9";  // É...é
  // Pins the precondition that the two keys collide, so the cases below test the equality check
  // and not the hash.
  ASSERT_EQ(TStDictionary::RotateXorHash(same_hash_a), TStDictionary::RotateXorHash(same_hash_b));
  struct Case {
    const char* name;
    std::string stored;
    std::string probe;
    bool case_sensitive;
    bool same;
  };
  // ASCII letters fold even in case-sensitive mode, since keys are stored upper-cased; accented
  // letters hash apart and never meet; with equal hashes only caseless mode treats the accented
  // pair as one key.
  const Case cases[] = {
      {"ASCII case folds", "abc", "ABC", false, true},
      {"ASCII case folds even case-sensitive", "abc", "aBc", true, true},
      {"accents do not fold by hash", "\xE9", "\xC9", false, false},
      {"same hash, caseless equal", same_hash_a, same_hash_b, false, true},
      {"same hash, case-sensitive", same_hash_a, same_hash_b, true, false},
      {"length differs", "ab", "abc", false, false},
      {"empty key", "", "", false, true},
  };
  // Each case runs with 1, 67 and 1024 buckets (the last rounds up to 1031), so the answers cannot
  // depend on how keys spread over chains.
  for (int requested : {1, 67, 1024}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / buckets " + std::to_string(requested));
      TXanDico dico(requested);
      dico.SetCaseSensitive(c.case_sensitive);
      dico.Add(c.stored, P(1));
      EXPECT_EQ(dico.Exists(c.probe), c.same);
      EXPECT_EQ(dico.Get(c.probe), c.same ? P(1) : nullptr);
    }
  }
}

TEST_F(DictionaryTest, SwitchingCaseSensitivityRegroupsTheEntries) {
  // One hash, equal only caselessly: one key until the switch, two after it.
  const std::string first = "\xE9" + std::string(31, 'X') + "\xC9";   // é...É
  const std::string second = "\xC9" + std::string(31, 'X') + "\xE9";  // É...é
  // Both keys share one hash and are equal caselessly, so in the default mode the second add
  // shadows the first rather than replacing it.
  TXanDico dico(3);
  dico.Add(first, P(1));
  dico.Add(second, P(2));
  EXPECT_EQ(dico.Get(first), P(2));
  // Case-sensitive lookups tell the two entries apart again, each giving its own value.
  dico.SetCaseSensitive(true);
  EXPECT_EQ(dico.Get(first), P(1));
  EXPECT_EQ(dico.Get(second), P(2));
  // Back in caseless mode the newer entry, still in front of its chain, answers for both
  // spellings.
  dico.SetCaseSensitive(false);
  EXPECT_EQ(dico.Get(first), P(2));  // the newer shadows the older again
  EXPECT_TRUE(dico.Remove(first));
  // Remove took the front entry holding 2, so the older entry holding 1 now answers for the other
  // spelling.
  EXPECT_EQ(dico.Get(second), P(1));
}

TEST_F(DictionaryTest, SameKeyTwiceShadows) {
  // Add never replaces: the two spellings make two entries and Count reports 2.
  TXanDico dico(7);
  dico.Add("key", P(1));
  dico.Add("KEY", P(2));
  EXPECT_EQ(dico.Count(), 2);
  EXPECT_EQ(dico.Get("Key"), P(2));
  dico.Resize(1);  // re-filing keeps the newer in front
  // Growing back to 13 buckets after squeezing into one must still leave the newer entry in front.
  dico.Resize(13);
  EXPECT_EQ(dico.Get("key"), P(2));
  // Each Remove takes one entry, newest first, until the key is gone and a further Remove returns
  // false.
  EXPECT_TRUE(dico.Remove("key"));
  EXPECT_EQ(dico.Get("key"), P(1));
  EXPECT_TRUE(dico.Remove("key"));
  EXPECT_FALSE(dico.Exists("key"));
  EXPECT_FALSE(dico.Remove("key"));
  EXPECT_EQ(dico.Count(), 0);
}

TEST_F(DictionaryTest, SetUpdateAndFind) {
  struct Case {
    const char* name;
    bool present;
    void* value;
    bool present_after;
    void* value_after;
  };
  // Set with a null value removes the key (or does nothing if it is absent); with a value it adds
  // or updates.
  const Case cases[] = {
      {"no value on a missing key does nothing", false, nullptr, false, nullptr},
      {"no value removes", true, nullptr, false, nullptr},
      {"a value on a missing key adds", false, P(5), true, P(5)},
      {"a value on a present key updates", true, P(5), true, P(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXanDico dico;
    dico.Add("other", P(9));
    if (c.present) dico.Add("k", P(1));
    dico.Set("k", c.value);
    // Preset to 77 so the test sees Find overwrite it with null on a miss.
    void* found = P(77);
    EXPECT_EQ(dico.Find("K", found), c.present_after);
    EXPECT_EQ(found, c.value_after);
    // The "other" entry always counts as one; "k" adds one only when it is still present.
    EXPECT_EQ(dico.Count(), 1 + (c.present_after ? 1 : 0));
  }
  TXanDico dico;
  // Update requires the key to exist and throws ECallerError otherwise; on a present key it
  // matches caselessly.
  EXPECT_THROW(dico.Update("missing", P(1)), ECallerError);
  dico.Add("k", P(1));
  dico.Update("K", P(2));
  EXPECT_EQ(dico.Get("k"), P(2));
}

TEST_F(DictionaryTest, FoundNodeMovesToTheFrontOfItsChain) {
  TXanDico dico(1);  // one bucket: a single chain
  dico.Add("a", P(1));
  dico.Add("b", P(2));
  dico.Add("c", P(3));
  // With a single bucket every key is in one chain, and each add goes to its head, so the walk is
  // newest first.
  EXPECT_EQ(KeysInWalkOrder(dico), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(dico.Get("a"), P(1));
  // Get moved A to the head, and the others keep their relative order behind it.
  EXPECT_EQ(KeysInWalkOrder(dico), (std::vector<std::string>{"A", "C", "B"}));
  // Exists moves the found node to the front too, not only Get.
  EXPECT_TRUE(dico.Exists("b"));
  EXPECT_EQ(KeysInWalkOrder(dico), (std::vector<std::string>{"B", "A", "C"}));
}

// Keys and values in walk order, "KEY:value KEY:value ...".
std::string EntriesInWalkOrder(const TStDictionary& dico) {
  std::string entries;
  dico.Iterate([&entries](TStDictNode* node) {
    if (!entries.empty()) entries += ' ';
    entries += std::string(node->key()) + ":" + std::to_string(reinterpret_cast<intptr_t>(node->value()));
    return true;
  });
  return entries;
}

// The binary format writes dictionaries, and the class registry lists the
// names it fingerprints, in walk order: the order that adds, look-ups
// (move to front), shadowing, removals and resizing give is pinned here.
TEST_F(DictionaryTest, TheWalkOrderOfAKnownHistoryIsPinned) {
  // Eleven buckets and thirty keys give chains of several entries, so move-to-front and shadowing
  // change the order visibly.
  TXanDico dico(11);
  for (int i = 0; i < 30; ++i) dico.Add("Object" + std::to_string(i), P(i + 1));
  intptr_t value = 100;
  // These keys take values 100 to 106 in the order listed.
  for (const char* key : {"Alpha", "beta", "Gamma_7", "DirectoryManager", "TFileInfo",
                          "CompressionCodec/CompressionCodec_LZO", "x"}) {
    dico.Add(key, P(value++));
  }
  // Called only for the move-to-front side effect; the absent key changes nothing.
  for (const char* key : {"Object3", "object17", "ALPHA", "Object29", "absent"}) dico.Exists(key);
  // OBJECT5 is caselessly equal to Object5, so it shadows the entry holding 6 instead of replacing
  // it.
  dico.Add("OBJECT5", P(200));
  dico.Get("Object4");
  dico.Remove("Object9");
  // Removes the front entry of the key, the one holding 200, leaving Object5:6 behind.
  dico.Remove("object5");
  // The new entry holding 201 goes in front of the remaining 6, giving the OBJECT5:201 … OBJECT5:6
  // pair seen in the walk.
  dico.Add("Object5", P(201));
  // Set on a present key changes its value to 202 rather than adding a second entry.
  dico.Set("Object12", P(202));
  // Any change to the hash, the bucket choice, chain order or move-to-front changes this string.
  EXPECT_EQ(EntriesInWalkOrder(dico),
            "X:106 OBJECT21:22 OBJECT8:9 OBJECT7:8 OBJECT29:30 OBJECT17:18 DIRECTORYMANAGER:103 "
            "OBJECT2:3 OBJECT4:5 ALPHA:100 OBJECT24:25 OBJECT10:11 OBJECT3:4 "
            "COMPRESSIONCODEC/COMPRESSIONCODEC_LZO:105 OBJECT27:28 OBJECT18:19 OBJECT5:201 "
            "OBJECT22:23 OBJECT15:16 OBJECT5:6 OBJECT16:17 OBJECT0:1 OBJECT25:26 OBJECT13:14 "
            "TFILEINFO:104 GAMMA_7:102 OBJECT20:21 OBJECT1:2 OBJECT28:29 OBJECT23:24 OBJECT14:15 "
            "OBJECT11:12 OBJECT6:7 OBJECT12:202 BETA:101 OBJECT26:27 OBJECT19:20");
  // Re-files every entry into five chains and pins the order the re-filing gives.
  dico.Resize(5);
  // The lookup moves OBJECT21 to the head of its new chain after the resize.
  dico.Get("Object21");
  EXPECT_EQ(EntriesInWalkOrder(dico),
            "COMPRESSIONCODEC/COMPRESSIONCODEC_LZO:105 OBJECT22:23 OBJECT16:17 OBJECT25:26 "
            "GAMMA_7:102 OBJECT1:2 OBJECT28:29 OBJECT8:9 DIRECTORYMANAGER:103 OBJECT13:14 "
            "TFILEINFO:104 OBJECT20:21 OBJECT14:15 OBJECT6:7 OBJECT19:20 OBJECT7:8 OBJECT29:30 "
            "OBJECT2:3 OBJECT23:24 OBJECT11:12 BETA:101 OBJECT26:27 OBJECT21:22 X:106 OBJECT17:18 "
            "OBJECT4:5 ALPHA:100 OBJECT24:25 OBJECT3:4 OBJECT18:19 OBJECT12:202 OBJECT10:11 "
            "OBJECT27:28 OBJECT5:201 OBJECT15:16 OBJECT5:6 OBJECT0:1");
}

// The chained table as a textbook keeps it, to check the dictionary
// against: N chains, each newest first, a found entry moved to the front.
class TChainedModel {
 public:
  // Uses the bucket count exactly as given, with no rounding to a prime; the test builds both
  // tables with 7, which is already prime.
  explicit TChainedModel(int buckets) : chains_(static_cast<size_t>(buckets)) {}

  // Stores the key upper-cased and always pushes to the head without replacing, which mirrors
  // shadowing.
  void Add(const std::string& key, intptr_t value) { Chain(key).push_front({UpperAscii(key), value}); }
  // The value of the key (moved to the front of its chain), or 0.
  intptr_t Get(const std::string& key) {
    // The first match from the head wins; splice moves it to the front without copying, and a miss
    // returns 0, which P turns into the null the dictionary gives.
    std::list<TEntry>& chain = Chain(key);
    for (auto entry = chain.begin(); entry != chain.end(); ++entry) {
      if (!Equal(entry->key, key)) continue;
      chain.splice(chain.begin(), chain, entry);
      return chain.front().value;
    }
    return 0;
  }
  // The first entry of the key (holding `value` unless 0) goes.
  bool Remove(const std::string& key, intptr_t value) {
    // A value of 0 matches any entry of the key; otherwise only the first entry holding that value
    // goes, so an older shadowed entry can be removed.
    std::list<TEntry>& chain = Chain(key);
    for (auto entry = chain.begin(); entry != chain.end(); ++entry) {
      if (!Equal(entry->key, key) || (value != 0 && entry->value != value)) continue;
      chain.erase(entry);
      return true;
    }
    return false;
  }
  // Walks the old chains bucket 0 first, head to tail, and appends to the back of each new chain,
  // so entries landing in the same chain keep their relative order.
  void Resize(int buckets) {
    std::vector<std::list<TEntry>> fresh(static_cast<size_t>(buckets));
    for (const std::list<TEntry>& chain : chains_) {
      for (const TEntry& entry : chain) fresh[Hash(entry.key) % fresh.size()].push_back(entry);
    }
    chains_.swap(fresh);
  }
  std::string Walk() const {
    std::string entries;
    for (const std::list<TEntry>& chain : chains_) {
      for (const TEntry& entry : chain) {
        if (!entries.empty()) entries += ' ';
        entries += entry.key + ":" + std::to_string(entry.value);
      }
    }
    return entries;
  }

 private:
  struct TEntry {
    std::string key;
    intptr_t value;
  };
  // Upper-casing before hashing lets a probe in any ASCII case land in the same chain as its
  // stored key.
  static uint32_t Hash(const std::string& key) { return TStDictionary::RotateXorHash(UpperAscii(key)); }
  // Equal hashes first, then a caseless compare: the accented pair passes both tests, while "é"
  // and "É" hash apart and never match.
  static bool Equal(const std::string& stored, const std::string& key) {
    const std::string upper = UpperAscii(key);
    return Hash(stored) == Hash(upper) && SameTextCaseless(stored, upper);
  }
  // The chain index is the hash modulo the bucket count, as the dictionary is expected to pick it.
  std::list<TEntry>& Chain(const std::string& key) { return chains_[Hash(key) % chains_.size()]; }

  std::vector<std::list<TEntry>> chains_;
};

// Random adds, look-ups, removals and resizes over keys that collide under
// rotate-xor, differ only in case or accents, or shadow each other: the
// dictionary answers and walks as the chained table does.
TEST_F(DictionaryTest, ItAnswersAndWalksAsTheChainedTableDoes) {
  std::vector<std::string> keys;
  // Three hundred ordinary keys plus keys differing only in case, accented keys, the empty key, a
  // one-letter key and the colliding pair.
  for (int i = 0; i < 300; ++i) keys.push_back("Object" + std::to_string(i));
  for (const char* key : {"alpha", "ALPHA", "\xE9t\xE9", "\xC9T\xC9", "", "x"})
    keys.push_back(key);                                   // été ÉTÉ
  keys.push_back("\xE9" + std::string(31, 'X') + "\xC9");  // é...É and É...é: one hash, equal caselessly
  keys.push_back("\xC9" + std::string(31, 'X') + "\xE9");
  // A fixed seed makes any failing step reproducible.
  std::mt19937 random(2024);
  auto any_key = [&] { return keys[random() % keys.size()]; };
  TXanDico dico(7);
  TChainedModel model(7);
  intptr_t next_value = 1;
  for (int step = 0; step < 6000; ++step) {
    const std::string key = any_key();
    // The operation mix: 40% adds, 30% gets, 15% removes, 10% removes by value and 5% resizes.
    const int operation = static_cast<int>(random() % 100);
    if (operation < 40) {
      dico.Add(key, P(next_value));
      model.Add(key, next_value++);
    } else if (operation < 70) {
      // Both sides move the found entry to the front, so later walk comparisons also check that.
      ASSERT_EQ(dico.Get(key), P(model.Get(key))) << key;
    } else if (operation < 85) {
      ASSERT_EQ(dico.Remove(key), model.Remove(key, 0)) << key;
    } else if (operation < 95) {
      // Any value given so far: sometimes an older entry of the key's.
      const intptr_t value = 1 + static_cast<intptr_t>(random() % static_cast<uint32_t>(next_value));
      // The value lies between 1 and next_value inclusive; next_value itself was never given and
      // removed values no longer exist, so both sides must answer false for those.
      ASSERT_EQ(dico.RemoveValue(key, P(value)), model.Remove(key, value)) << key;
    } else {
      // Any count from 1 to 600, prime or not, used as given on both sides.
      const int buckets = 1 + static_cast<int>(random() % 600);
      dico.Resize(buckets);
      model.Resize(buckets);
    }
    // Walks are compared every 50 steps and once more at the end, so an order difference is caught
    // near the step that caused it.
    if (step % 50 == 0) {
      ASSERT_EQ(EntriesInWalkOrder(dico), model.Walk()) << "step " << step;
    }
  }
  EXPECT_EQ(EntriesInWalkOrder(dico), model.Walk());
}

// A dictionary large enough to keep a filter of its keys, through growth,
// mass removal and refilling: present keys are found in any case, absent
// and removed ones are not, and keys equal only caselessly still meet.
TEST_F(DictionaryTest, LargeDictionariesFindPresentKeysAndOnlyThemThroughChurn) {
  constexpr int kKeys = 60000;
  // The second spelling differs only in ASCII case, so it must find the same entry as the first.
  auto key = [](int i) { return "Data/Carte" + std::to_string(i % 20) + "/Objet" + std::to_string(i); };
  auto lower_key = [](int i) { return "data/carte" + std::to_string(i % 20) + "/OBJET" + std::to_string(i); };
  // Starts with seven buckets, so 60,000 adds have to grow the table.
  TXanDico dico(7);
  const std::string accented_a = "\xE9" + std::string(31, 'X') + "\xC9";  // é...É
  const std::string accented_b = "\xC9" + std::string(31, 'X') + "\xE9";  // É...é
  // Samples every step-th index; indices in the present range must map to i + 1 and all others
  // must miss under either spelling.
  auto check = [&](int present_from, int present_to, int step) {
    for (int i = 0; i < kKeys; i += step) {
      const bool present = i >= present_from && i < present_to;
      ASSERT_EQ(dico.Get(key(i)), present ? P(i + 1) : nullptr) << key(i);
      ASSERT_EQ(dico.Get(lower_key(i)), present ? P(i + 1) : nullptr) << lower_key(i);
    }
    // The accented key added first stays reachable through its caselessly equal twin after all the
    // churn.
    ASSERT_EQ(dico.Get(accented_b), P(-1));
    ASSERT_EQ(dico.Get("Data/Carte1/Objet" + std::to_string(kKeys + 1)), nullptr);
  };
  dico.Add(accented_a, P(-1));
  for (int i = 0; i < kKeys; ++i) dico.Add(key(i), P(i + 1));
  check(0, kKeys, 1);
  // Removes all but the last thousand keys, using the lower-case spelling.
  for (int i = 0; i < kKeys - 1000; ++i) ASSERT_TRUE(dico.Remove(lower_key(i)));
  check(kKeys - 1000, kKeys, 7);
  // Refills the first half of the keys, then removes the last thousand, leaving indices 0 to
  // 29,999.
  for (int i = 0; i < kKeys / 2; ++i) dico.Add(key(i), P(i + 1));
  for (int i = kKeys - 1000; i < kKeys; ++i) ASSERT_TRUE(dico.Remove(key(i)));
  check(0, kKeys / 2, 3);
  // Thirty thousand keys plus the accented entry.
  EXPECT_EQ(dico.Count(), kKeys / 2 + 1);
}

TEST_F(DictionaryTest, IterateStopsWhereTheCallbackSaysSo) {
  TXanDico dico(1);
  dico.Add("a", P(1));
  dico.Add("b", P(2));
  dico.Add("c", P(3));
  int visited = 0;
  // With one bucket the walk is C, B, A, so it stops at B after two calls and returns that node.
  TStDictNode* stop = dico.Iterate([&visited](TStDictNode* node) {
    ++visited;
    return node->key() != "B";
  });
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->value(), P(2));
  EXPECT_EQ(visited, 2);
  // A walk that never stops returns null.
  EXPECT_EQ(dico.Iterate([](TStDictNode*) { return true; }), nullptr);

  // The kept callback of TXanDico; it may remove the node it is given.
  dico.SetIterationCallback(
      [](TStDictNode* node, void* data) {
        // The kept callback receives the data pointer given with it, and removes each node during
        // the walk.
        static_cast<TXanDico*>(data)->Remove(node->key());
        return true;
      },
      &dico);
  // Iterate without an argument uses the kept callback; the walk still reaches the end and leaves
  // the dictionary empty.
  EXPECT_EQ(dico.Iterate(), nullptr);
  EXPECT_EQ(dico.Count(), 0);
}

TEST_F(DictionaryTest, ObjectKeys) {
  TTestItem first(1);
  TTestItem second(2);
  TXanDico dico;
  // Object keys share the table with plain string keys.
  dico.AddObjectKey(&first, P(1));
  dico.Add("plain", P(3));
  EXPECT_EQ(dico.GetObjectKey(&first), P(1));
  EXPECT_FALSE(dico.ExistsObjectKey(&second));
  dico.AddObjectKey(&second, P(2));
  EXPECT_EQ(dico.GetObjectKey(&second), P(2));

  // One byte per address bit, lowest first: 0x81 set, 0x80 clear.
  const auto address = reinterpret_cast<uintptr_t>(&first);
  std::string expected_key;
  // The object key has kObjectKeyLength bytes, one per address bit.
  for (size_t bit = 0; bit < TStDictionary::kObjectKeyLength; ++bit) {
    expected_key += static_cast<char>(((address >> bit) & 1) != 0 ? 0x81 : 0x80);
  }
  // A plain Get with the same bytes finds the object-keyed entry, so object keys are ordinary
  // string keys.
  EXPECT_EQ(dico.Get(expected_key), P(1));

  EXPECT_TRUE(dico.RemoveObjectKey(&first));
  EXPECT_FALSE(dico.ExistsObjectKey(&first));
  // "plain" and the second object key remain after the removal.
  EXPECT_EQ(dico.Count(), 2);
}

TEST_F(DictionaryTest, ResizeRefusesEmptyTables) {
  TXanDico dico;
  dico.Add("a", P(1));
  // Zero or negative sizes throw EContainerError with kContainerErrorBadSize and leave the entry
  // in place.
  for (int size : {0, -1, -1000}) {
    SCOPED_TRACE(size);
    try {
      dico.Resize(size);
      ADD_FAILURE() << "no error";
    } catch (const EContainerError& error) {
      EXPECT_EQ(error.code(), kContainerErrorBadSize);
    }
  }
  // Two buckets are taken exactly as asked.
  dico.Resize(2);
  EXPECT_EQ(dico.BucketCount(), 2);
  EXPECT_EQ(dico.Get("A"), P(1));
}

TEST_F(DictionaryTest, ResizeKeepsEveryEntryUnderEitherHash) {
  for (bool spread : {false, true}) {
    SCOPED_TRACE(spread);
    TXanDico dico(3);
    // The hash routine is chosen before any add; the later attempt to change it on a filled
    // dictionary throws ECallerError.
    if (spread) dico.SetHashRoutine(&TStDictionary::SpreadHash);
    for (int i = 0; i < 500; ++i) dico.Add("key" + std::to_string(i), P(i + 1));
    // The routine cannot change once entries are filed under the current one.
    EXPECT_THROW(dico.SetHashRoutine(&TStDictionary::RotateXorHash), ECallerError);
    dico.Resize(1009);
    EXPECT_EQ(dico.Count(), 500);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(dico.Get("KEY" + std::to_string(i)), P(i + 1));
    EXPECT_TRUE(dico.Remove("Key7"));
    EXPECT_FALSE(dico.Exists("key7"));
  }
}

TEST_F(DictionaryTest, ListsOfKeysAndValues) {
  TTestItem object(1);
  TXanDico dico(1);
  dico.Add("one", &object);
  dico.Add("Two", nullptr);
  TNewStringList keys;
  keys.Add("stale");
  // The list's earlier content ("stale") is replaced; keys follow the walk order, newest first in
  // a single bucket, and each key carries its value as its object.
  dico.KeysToStringList(keys);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Get(0), "TWO");
  EXPECT_EQ(keys.Get(1), "ONE");
  EXPECT_EQ(keys.GetObject(1), &object);

  TNewList values;
  values.Add(P(9));
  // The earlier value 9 is replaced; values, null ones included, follow the same walk order.
  dico.ValuesToList(values);
  ASSERT_EQ(values.Count(), 2);
  EXPECT_EQ(values.Get(0), nullptr);
  EXPECT_EQ(values.Get(1), &object);
}

TEST_F(DictionaryTest, ClearKeepsValuesAndFreeAllGivesThemUp) {
  auto* dico = new TXanDico();
  auto* kept = new TTestItem(1);
  dico->Add("a", kept);
  // Clear drops the entries without destroying their values, so the item can be added again.
  dico->Clear();
  EXPECT_EQ(dico->Count(), 0);
  EXPECT_EQ(TTestItem::destroyed(), 0);
  dico->Add("a", kept);
  dico->Add("b", new TTestItem(2));
  dico->Add("c", nullptr);
  // Freeing the container destroys every non-null value (the reused item and the second item) and
  // skips the null one.
  TSuperXanContainer::FreeContainer(dico);
  EXPECT_EQ(TTestItem::destroyed(), 2);
}

TEST_F(DictionaryTest, NodesNeverComeFromAStackScope) {
  TXanDico dico;
  {
    // Nodes added while a stack scope is active must outlive the scope, since the dictionary keeps
    // them after the scope ends.
    TPileScope scope;
    dico.Add("scoped", P(1));
  }
  const TPileAlloc& pile = TPileAlloc::Instance();
  dico.Iterate([&pile](TStDictNode* node) {
    EXPECT_FALSE(pile.Owns(node));
    EXPECT_FALSE(node->HasFlag(kFlagAllocatedOnPile));
    return true;
  });
  EXPECT_EQ(dico.Get("SCOPED"), P(1));
}

TEST_F(DictionaryTest, InsertionOrderedDictionary) {
  auto* dico = new TDicoOrdreInsertion(17);
  EXPECT_TRUE(dico->IsEmpty());
  EXPECT_EQ(dico->Oldest(), nullptr);
  // Removing from an empty dictionary is a no-op.
  dico->RemoveOldest();  // nothing to remove
  dico->Add("A", P(1));
  dico->Add("B", P(2));
  dico->Add("C", P(3));
  EXPECT_EQ(dico->Oldest(), P(1));
  EXPECT_EQ(dico->Find("b"), P(2));

  // The list is newly made and the caller frees it; its text ends each key with a CR LF pair.
  TNewStringList* keys = dico->KeysNewestFirst();
  EXPECT_EQ(keys->GetText(), "C\r\nB\r\nA\r\n");
  keys->Free();

  // A and B are the two oldest and go first.
  dico->RemoveOldest();
  dico->RemoveOldest();
  EXPECT_EQ(dico->Count(), 1);
  EXPECT_EQ(dico->Oldest(), P(3));
  EXPECT_EQ(dico->Find("A"), nullptr);
  EXPECT_EQ(dico->Find("C"), P(3));

  // A key added again: the older entry is the oldest and goes first.
  dico->Add("C", P(4));
  EXPECT_EQ(dico->Find("c"), P(4));
  // Removes the older entry holding 3, so the lookup still finds 4.
  dico->RemoveOldest();
  EXPECT_EQ(dico->Find("c"), P(4));
  EXPECT_TRUE(dico->Remove("c"));
  EXPECT_FALSE(dico->Remove("c"));
  EXPECT_TRUE(dico->IsEmpty());

  dico->Add("x", P(1));
  dico->Add("y", P(2));
  // Clear empties both the lookup and the age order, and the dictionary stays usable afterwards.
  dico->Clear();
  EXPECT_TRUE(dico->IsEmpty());
  EXPECT_EQ(dico->Find("x"), nullptr);
  dico->Add("z", P(3));
  FreeObject(dico);
}

TEST_F(DictionaryTest, RemovingTheOldestOfManyKeysAddedTwiceKeepsTheNewerEntries) {
  auto* dico = new TDicoOrdreInsertion(17);
  constexpr int kKeys = 2000;
  for (int round = 0; round < 2; ++round) {
    // Round one gives values 1 to 2000 and round two 2001 to 4000, so every key has an older and a
    // newer entry.
    for (int i = 0; i < kKeys; ++i) dico->Add("Object" + std::to_string(i), P(round * kKeys + i + 1));
  }
  // Removing the 2000 oldest takes exactly the first-round entries, even though each of their keys
  // also has a newer entry.
  for (int i = 0; i < kKeys; ++i) dico->RemoveOldest();
  ASSERT_EQ(dico->Count(), kKeys);
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(dico->Find("OBJECT" + std::to_string(i)), P(kKeys + i + 1));
  // The first second-round entry, Object0 with value 2001, is now the oldest.
  EXPECT_EQ(dico->Oldest(), P(kKeys + 1));
  while (!dico->IsEmpty()) dico->RemoveOldest();
  EXPECT_EQ(dico->Find("Object0"), nullptr);
  FreeObject(dico);
}

TEST_F(DictionaryTest, CountingSet) {
  auto* set = new TXanCountingSet();
  // Duplicates are counted rather than ignored, and a negative value is a distinct member.
  set->Add(12);
  set->Add(-12);
  set->Add(12);
  EXPECT_TRUE(set->Contains(12));
  EXPECT_TRUE(set->Contains(-12));
  EXPECT_FALSE(set->Contains(1));
  EXPECT_EQ(set->CountOf(12), 2);
  EXPECT_EQ(set->CountOf(-12), 1);
  EXPECT_EQ(set->CountOf(7), 0);
  FreeObject(set);
}

TEST_F(DictionaryTest, StringBufferGrowsAndStaysTerminated) {
  TXanStringBuffer buffer;
  EXPECT_EQ(buffer.capacity(), TXanStringBuffer::kInitialCapacity);
  buffer.Assign("abc");
  // The source points into the buffer itself; appending must still copy the right bytes.
  buffer.Append(buffer.view());  // its own bytes
  EXPECT_EQ(buffer.view(), "abcabc");
  const std::string long_text(100, 'x');
  buffer.Append(long_text);
  // Appending 100 bytes to 6 needs at least 106.
  EXPECT_GE(buffer.capacity(), 106);
  EXPECT_EQ(buffer.view(), "abcabc" + long_text);
  // Appending its own 106 bytes forces growth while reading from itself, giving 212 bytes followed
  // by a terminator.
  buffer.Append(buffer.view());  // its own bytes, growing
  EXPECT_EQ(buffer.length(), 212);
  EXPECT_EQ(buffer.data()[buffer.length()], '\0');
  // Assigning a slice of its own content, bytes 3 to 5 of "abcabc…", leaves "abc".
  buffer.Assign(buffer.view().substr(3, 3));
  EXPECT_STREQ(buffer.data(), "abc");
  buffer.Clear();
  EXPECT_STREQ(buffer.data(), "");
}

}  // namespace
}  // namespace xan
