// The name index against a plain map under random additions, replacements
// and removals: every name found, none found twice, through growth and the
// shifting that removals make in runs of neighbouring slots.
#include "archive/entry_name_index.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace xan {
namespace {

struct TFakeEntry {
  std::string name;
  const std::string& FileNameCompressed() const { return name; }
};

TEST(EntryNameIndexTest, AgreesWithAMapUnderRandomChanges) {
  std::mt19937 random(11);
  std::vector<std::unique_ptr<TFakeEntry>> entries;
  for (int i = 0; i < 600; ++i)
    entries.push_back(std::make_unique<TFakeEntry>(TFakeEntry{"N" + std::to_string(i % 300)}));
  TEntryNameIndex<TFakeEntry> index;
  std::map<std::string, TFakeEntry*> expected;
  for (int step = 0; step < 20000; ++step) {
    TFakeEntry* entry = entries[random() % entries.size()].get();
    switch (random() % 4) {
      case 0:
        index.Assign(entry);
        expected[entry->name] = entry;
        break;
      case 1: {
        const bool free = expected.find(entry->name) == expected.end();
        ASSERT_EQ(index.Insert(entry), free) << step;
        if (free) expected[entry->name] = entry;
        break;
      }
      default:
        index.Erase(entry);
        if (const auto at = expected.find(entry->name); at != expected.end() && at->second == entry) {
          expected.erase(at);
        }
        break;
    }
    ASSERT_EQ(index.size(), expected.size()) << step;
    if (step % 97 == 0) {
      for (int i = 0; i < 300; ++i) {
        const std::string name = "N" + std::to_string(i);
        const auto at = expected.find(name);
        ASSERT_EQ(index.Find(name), at == expected.end() ? nullptr : at->second) << step << " " << name;
      }
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find("N1"), nullptr);
}

}  // namespace
}  // namespace xan
