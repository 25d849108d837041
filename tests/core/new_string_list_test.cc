// The string list: growth, sorted adds and the duplicates rule, the
// locale-aware and ASCII searches, sorting, text and file round trips, Split.
#include "core/new_string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/collector.h"
#include "core/stream.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"
#include "tests/core/test_objects.h"
#include "tests/support/temp_dir.h"

namespace xan {
namespace {

using testing::TTestItem;

// Reads the entry strings in order and leaves the paired objects out.
std::vector<std::string> Strings(const TNewStringList& list) {
  std::vector<std::string> strings;
  for (const TStringListEntry& entry : list) strings.push_back(entry.string);
  return strings;
}

class NewStringListTest : public ::testing::Test {
 protected:
  void TearDown() override { DisposeAllCollected(); }
};

TEST_F(NewStringListTest, CapacityFollowsTheGrowthSteps) {
  TNewStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 96; ++i) {
    list.Add(std::to_string(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Unlike the array list there is no inline step: the first add already gives room for 4, and
  // after that the steps are the same.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  for (int i = 0; i < 96; ++i) ASSERT_EQ(list.Get(i), std::to_string(i));
}

TEST_F(NewStringListTest, SortedAddFollowsTheDuplicatesRule) {
  struct Case {
    const char* name;
    uint8_t duplicates;
    std::vector<std::string> added;
    std::vector<int> indexes;  // what each Add answered
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"ignore: Alpha after ALPHA", TNewStringList::kDuplicatesIgnore, {"ALPHA", "Alpha"}, {0, 0}, {"ALPHA"}},
      {"ignore keeps order",
       TNewStringList::kDuplicatesIgnore,
       {"b", "C", "a", "B"},
       {0, 1, 0, 1},
       {"a", "b", "C"}},
      {"accept inserts before equals",
       TNewStringList::kDuplicatesAccept,
       {"x", "X", "x"},
       {0, 0, 0},
       {"x", "X", "x"}},
      {"other values add too, before the equal", 2, {"a", "A"}, {0, 0}, {"A", "a"}},
  };
  // Each case adds into a fresh sorted list and records what each Add answered. Under ignore,
  // "Alpha" equals "ALPHA" without regard to case, so the existing index 0 comes back, and "B"
  // answers 1 for "b". Under accept, each "x" goes in at 0 before its equals: x, then X x, then x
  // X x.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNewStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.duplicates);
    std::vector<int> indexes;
    for (const std::string& s : c.added) indexes.push_back(list.Add(s));
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_EQ(Strings(list), c.expected);
  }
}

TEST_F(NewStringListTest, SearchFindsTheFirstOfEqualsOnlyWhenAccepting) {
  TNewStringList list;
  list.SetDuplicates(TNewStringList::kDuplicatesAccept);
  for (const char* s : {"a", "m", "m", "m", "m", "z"}) list.Add(s);
  // The entries are already in order when sorting is switched on.
  list.SetSorted(true);
  int index = -1;
  // With duplicates accepted, Find lands on the first of the four equal "m" entries, at index 1,
  // without regard to case.
  EXPECT_TRUE(list.Find("M", index));
  EXPECT_EQ(index, 1);
  // Under another rule Find may stop at any equal entry, so only the string it found is checked.
  list.SetDuplicates(2);
  EXPECT_TRUE(list.Find("M", index));
  EXPECT_EQ(list.Get(index), "m");
  EXPECT_FALSE(list.Find("n", index));
  // The absent "n" gives the insertion point 5, which is just before "z".
  EXPECT_EQ(index, 5);
}

TEST_F(NewStringListTest, LocaleAndAsciiSearches) {
  TNewStringList list;
  list.Add("abc");
  list.Add("\xE9t\xE9");  // été
  struct Case {
    const char* name;
    const char* probe;
    int index_of;
    int index_of_ascii;
  };
  const Case cases[] = {
      {"ASCII case folds in both", "ABC", 0, 0},
      {"accents fold only in the locale search", "\xC9T\xC9", 1, -1},  // ÉTÉ
      {"exact bytes", "\xE9t\xE9", 1, 1},
      {"prefix is not equal", "ab", -1, -1},
      {"absent", "xyz", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // IndexOf compares through the locale and folds accents and case, while IndexOfAscii folds
    // only ASCII letters. Contains follows the ASCII search.
    EXPECT_EQ(list.IndexOf(c.probe), c.index_of);
    EXPECT_EQ(list.IndexOfAscii(c.probe), c.index_of_ascii);
    EXPECT_EQ(list.Contains(c.probe), c.index_of_ascii != -1);
  }
}

TEST_F(NewStringListTest, SortUsesTheLocaleAwareOrder) {
  TNewStringList list;
  for (const char* s : {"\xE9"
                        "a",
                        "b", "A", "E", "\xC9", "c"})
    list.Add(s);  // éa, É
  // Case is ignored and accented letters sort after plain ones, so E comes before É and éa comes
  // last.
  list.Sort();
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"A", "b", "c", "E", "\xC9",
                                                     "\xE9"
                                                     "a"}));

  std::mt19937 random(3);
  for (int size : {2, 3, 17, 500}) {
    SCOPED_TRACE(size);
    TNewStringList big;
    std::vector<std::string> expected;
    for (int i = 0; i < size; ++i) {
      std::string s(1 + random() % 3, 'a');
      for (char& ch : s) ch = static_cast<char>("aAbBcC\xE9\xC9"[random() % 8]);
      // Each string is paired with its original index plus one, cast to an object pointer, so the
      // pairing can be checked after the sort.
      big.AddObject(s, reinterpret_cast<TSuperXanObject*>(static_cast<intptr_t>(i + 1)));
      expected.push_back(s);
    }
    big.Sort();
    // Neighbours must be in caseless order.
    for (int i = 1; i < size; ++i) ASSERT_LE(CompareTextCaseless(big.Get(i - 1), big.Get(i)), 0);
    // A permutation: each string kept its object.
    for (int i = 0; i < size; ++i) {
      const auto original = reinterpret_cast<intptr_t>(big.GetObject(i)) - 1;
      // Strings move together with their objects, and each object gives back the original index.
      ASSERT_EQ(big.Get(i), expected[static_cast<size_t>(original)]);
    }
  }
}

// The same letters as the array list's pinned sort, with the same
// comparison (the letter, without regard to case): the pivot is tracked
// through exchanges, so equal entries end up exactly where the array list
// puts its equal items.
TEST_F(NewStringListTest, SortLeavesEqualEntriesWhereThePivotOrderPutsThem) {
  const std::string letters = "bAcaBCdabDcAbadCBacdbaDcABdcaBCadbcDAbcA";
  TNewStringList list;
  for (size_t i = 0; i < letters.size(); ++i) list.Add(letters.substr(i, 1) + std::to_string(i));
  // The comparison receives the list and two indexes and compares only the first letter, without
  // regard to case.
  list.CustomSort([](const TNewStringList& sorted, int i, int j) {
    return CompareTextCaseless(sorted.Get(i).substr(0, 1), sorted.Get(j).substr(0, 1));
  });
  std::string positions;
  for (const std::string& entry : Strings(list)) positions += entry.substr(1) + " ";
  // These are the same positions as in the array list's pinned sort.
  EXPECT_EQ(positions, "21 24 7 11 17 36 13 3 31 1 39 28 33 25 29 20 16 12 4 37 0 8 27 5 2 30 34 10 18 15 38 "
                       "23 35 14 9 6 19 32 26 22 ");
}

TEST_F(NewStringListTest, SortLeavesAListFlaggedSortedAlone) {
  TNewStringList list;
  list.SetSorted(true);
  list.Add("b");
  list.Add("a");
  // The list now reads z, b while it is still flagged as sorted.
  list.Put(0, "z");  // breaks the order behind the flag's back
  // Sort and CustomSort both leave the list untouched while the sorted flag is set.
  list.Sort();
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"z", "b"}));
  list.CustomSort([](const TNewStringList&, int, int) { return 0; });
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"z", "b"}));
}

TEST_F(NewStringListTest, TextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF, CR and LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a final CR LF adds no line", "a\r\n", {"a"}},
      {"empty text", "", {}},
      {"no break", "a", {"a"}},
      {"a lone break", "\r\n", {""}},
      {"empty lines", "a\n\nb", {"a", "", "b"}},
      {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNewStringList list;
    list.Add("old");
    // SetText replaces the existing "old" entry. CR LF counts as one break, a lone CR or LF counts
    // as one each, and a break at the very end adds no empty line.
    list.SetText(c.text);
    EXPECT_EQ(Strings(list), c.lines);
  }
  TNewStringList list;
  list.SetText("x\ny\n\nz");
  // GetText ends every line with CR LF, the last line included.
  EXPECT_EQ(list.GetText(), "x\r\ny\r\n\r\nz\r\n");
}

TEST_F(NewStringListTest, Split) {
  struct Case {
    const char* name;
    const char* text;
    const char* separator;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"two parts", "x;y", ";", {"x", "y"}},
      {"empty part kept, final separator closes", "x;;y;", ";", {"x", "", "y"}},
      {"empty text is one empty part", "", ";", {""}},
      {"a lone separator", ";", ";", {""}},
      {"no separator", "abc", ";", {"abc"}},
      {"leading separator", ";a", ";", {"", "a"}},
      {"longer separator", "a::b::", "::", {"a", "b"}},
      {"empty separator", "a;b", "", {"a;b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Split returns a new list that the caller frees below. A final separator closes the last part
    // without adding an empty one, and an empty separator leaves the text whole.
    TNewStringList* parts = TNewStringList::Split(c.text, c.separator);
    EXPECT_EQ(Strings(*parts), c.parts);
    parts->Free();
  }
  // A class that is not a string list is refused with ECallerError.
  EXPECT_THROW(TNewStringList::Split("a", ";", &TTestItem::StaticClass()), ECallerError);
}

TEST_F(NewStringListTest, FileAndStreamRoundTrip) {
  ::xan::testing::TTempDir dir;
  const std::string path = dir.File("lines.txt");
  TNewStringList list;
  list.Add("premi\xE8re");  // première
  list.Add("");
  list.Add("last");
  list.SaveToFile(path);
  // Each line is written unchanged, followed by CR LF.
  EXPECT_EQ(::xan::testing::ReadFileBytes(path), "premi\xE8re\r\n\r\nlast\r\n");

  TNewStringList loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Strings(loaded), Strings(list));

  // From the stream's position to its end.
  TMemoryStream stream;
  const std::string bytes = "skip\r\nkeep\nthis";
  stream.WriteBuffer(bytes.data(), bytes.size());
  // Position 6 is just past "skip\r\n", so loading starts at "keep" and runs to the stream's end.
  stream.SetPosition(6);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Strings(loaded), (std::vector<std::string>{"keep", "this"}));
  stream.SetPosition(0);
  stream.SetSize(0);
  loaded.SaveToStream(stream);
  // "keep\r\nthis\r\n" is 4 + 2 + 4 + 2 = 12 bytes.
  EXPECT_EQ(stream.GetSize(), 12);
}

TEST_F(NewStringListTest, CopiesKeepPairs) {
  TTestItem object(1);
  TNewStringList list;
  list.SetSorted(true);
  // Sorted adds put "a" at index 0, so the object paired with "b" ends up at index 1.
  list.AddObject("b", &object);
  list.Add("a");

  TNewStringList* copy = TNewStringList::CreateCopy(list);
  // CreateCopy keeps the capacity, the strings and the objects paired with them.
  EXPECT_EQ(copy->Capacity(), list.Capacity());
  EXPECT_EQ(Strings(*copy), Strings(list));
  EXPECT_EQ(copy->GetObject(1), &object);
  copy->Free();

  auto* clone = dynamic_cast<TNewStringList*>(list.Clone());
  ASSERT_NE(clone, nullptr);
  // Clone also keeps the sorted flag.
  EXPECT_TRUE(clone->Sorted());
  EXPECT_EQ(Strings(*clone), Strings(list));
  EXPECT_EQ(clone->GetObject<TTestItem>(1), &object);
  clone->Free();

  TNewStringList target;
  target.Add("z");
  target.Assign(list);
  EXPECT_EQ(Strings(target), Strings(list));
  // Adding the list to itself doubles it to a, b, a, b.
  target.AddStrings(target);
  EXPECT_EQ(Strings(target), (std::vector<std::string>{"a", "b", "a", "b"}));
  // Exchange gives b a a b, Delete(3) gives b a a, DeleteLast gives b a, and Insert(0) gives c b
  // a.
  target.Exchange(0, 1);
  target.Delete(3);
  target.DeleteLast();
  target.Insert(0, "c");
  EXPECT_EQ(Strings(target), (std::vector<std::string>{"c", "b", "a"}));
  target.Clear();
  // Clear frees the array as well as the entries.
  EXPECT_EQ(target.Capacity(), 0);
}

TEST_F(NewStringListTest, ListInAStackScopeStartsWithRoomFor64) {
  TNewStringList* list;
  {
    TPileScope scope;
    list = new TNewStringList();
  }
  EXPECT_TRUE(list->HasFlag(kFlagAllocatedOnPile));
  // Created while a TPileScope is open, the list is flagged as living on the pile and starts with
  // room for 64.
  EXPECT_EQ(list->Capacity(), 64);
  for (int i = 0; i < 100; ++i) list->Add(std::string(40, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(list->Capacity(), 100);  // 64, 80, 100
  EXPECT_EQ(list->Get(99), std::string(40, 'v'));
  FreeObject(list);
}

}  // namespace
}  // namespace xan
