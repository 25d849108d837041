// The stream listing: what it shows of a known stream, and that it refuses
// a malformed stream with the reader's own error.
#include "persistence/qvlbin_dump.h"

#include <gtest/gtest.h>

#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

class QVLBinDumpTest : public QVLBinTest {};

TEST_F(QVLBinDumpTest, ListsHeaderTablesAndOneIndentedLinePerTag) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  EXPECT_EQ(Dump(Save({object.get()})),
            "@0       header: objects 12..33, classes ..42, properties ..55, Xanor properties ..55\n"
            "@33      class 0: C\n"
            "@42      property 0: P of class 0 (C)\n"
            "@12      Record class 0 (C)\n"
            "@20        Byte property 0 (P) = 7\n"
            "@29      EndRecord\n");

  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->names_ = new TNewStringList;
  owner->names_->Add("a\"b");
  owner->items_ = new TNewList;
  owner->items_->Add(object.get());
  object->SetFlag(kFlagHeld, true);
  const std::string dump = Dump(Save({owner.get()}, true), true);
  EXPECT_NE(dump.find("  ObjectList property "), std::string::npos);
  EXPECT_NE(dump.find("      Record class "), std::string::npos);
  EXPECT_NE(dump.find("        Byte property "), std::string::npos);
  EXPECT_NE(dump.find("\"a\\x22b\""), std::string::npos);
  owner->items_->Clear();
}

TEST_F(QVLBinDumpTest, MalformedStreamsAreRefusedWithTheReadersError) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  const std::vector<uint8_t> example = Save({object.get()});
  struct TCase {
    const char* name;
    size_t at;
    uint8_t value;
  };
  const TCase cases[] = {
      {"objects end past the stream", 1, 0x10},
      {"class name past the end", 37, 100},
      {"record header neither 15 nor 16", 12, 17},
      {"negative property index of the table", 45, 0x80},
  };
  for (const TCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    std::vector<uint8_t> bytes = example;
    bytes[test_case.at] = test_case.value;
    std::string dump_error;
    std::string reader_error;
    try {
      DumpQVLBin(bytes, false);
    } catch (const ECorruptData& error) {
      dump_error = error.what();
    }
    try {
      Load(bytes);
    } catch (const ECorruptData& error) {
      reader_error = error.what();
    }
    EXPECT_FALSE(dump_error.empty());
    EXPECT_EQ(dump_error, reader_error);
  }
  for (size_t length = 0; length < example.size(); ++length) {
    EXPECT_THROW(DumpQVLBin(std::span<const uint8_t>(example.data(), length), false), ECorruptData) << length;
  }
}

}  // namespace
}  // namespace xan::qvlbin_test
