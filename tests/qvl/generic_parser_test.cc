// The parser front end: ParseString, ParseFile and ParseQVL results, the
// parse-state register, and elements handed to a deallocation list.
#include "qvl/generic_parser.h"

#include <gtest/gtest.h>

#include "qvl/parser_state.h"
#include "tests/qvl/qvl_test_support.h"
#include "tests/support/temp_dir.h"
#include "vfs/directory_manager.h"

namespace xan::qvl_test {
namespace {

// One ParseString input and its expected outcome. Line and column are 0 when the parse succeeds.
struct ResultCase {
  const char* name;
  std::string text;
  bool success;
  int32_t line, column;
  std::string error_text;
};

TEST(GenericParserTest, ParseStringResults) {
  const ResultCase cases[] = {
      {"empty", "", true, 0, 0, ""},
      {"declarations", "OBJECT a : b x = 1 END CONST k = 2 END", true, 0, 0, ""},
      {"syntax error", "OBJECT a : b\nx = END", false, 2, 5,
       "Symbols attendus : <Float> ou <IntegerHexa> ou <IntegerDec> ou <Name> ou <[> ou <STRINGSTART> ou "
       "<(> ou <+> ou <-> ou <not> ou <DATE> ou <OBJECT> ou <VECTOR> ou <TRUE> ou <FALSE> ou <STRINGLIST> "
       "ou <VERTEX> ou <RGB> ou <RGBA> ou <D3DRGB> ou <D3DRGBA> ou <INTEGERLIST> ou <SINGLELIST> ou "
       "<MATRIX_3x3> ou <MATRIX_4x4> ou <BYTEPACKET> ou <FATHERLINK> ou <tripleint> ou <map> ou "
       "<inherited> ou <nil>"},
      {"lexical error", "OBJECT a : b\n x = $", false, 2, 6,
       "SSLex0105e: Invalid token, Line 2, Offset 6, $"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh result for every case, so no field carries over from the previous case.
    TOwned<TParseResultInfo> result(new TParseResultInfo);
    // The return value and result->success must agree for every case.
    EXPECT_EQ(QVLParser().ParseString(c.text, *result), c.success);
    EXPECT_EQ(result->success, c.success);
    EXPECT_EQ(result->error_line, c.line);
    EXPECT_EQ(result->error_column, c.column);
    EXPECT_EQ(result->error_text, c.error_text);
  }
}

class GenericParserFileTest : public ::testing::Test {
 protected:
  // The directory manager's data root is the temporary folder, which lets ParseFile open files by
  // bare name. TearDown frees the manager.
  void SetUp() override { manager_ = TDirectoryManager::CreateWithRoot(dir_.path()); }
  void TearDown() override { manager_->Free(); }

  testing::TTempDir dir_;
  TDirectoryManager* manager_ = nullptr;
};

// Names are relative to the directory manager's data root.
TEST_F(GenericParserFileTest, ParseFileReadsThroughTheDirectoryManager) {
  // CRLF line ends and a string that spans two lines must still parse.
  testing::WriteFileBytes(dir_.File("good.qvl"), "OBJECT a : b\r\n  x = 'multi\r\nline'\r\nEND\r\n");
  testing::WriteFileBytes(dir_.File("bad.qvl"), "OBJECT a : b\r\n  x = = END\r\n");
  TOwned<TParseResultInfo> result(new TParseResultInfo);
  EXPECT_TRUE(QVLParser().ParseFile("good.qvl", *result));
  EXPECT_TRUE(result->success);
  EXPECT_FALSE(QVLParser().ParseFile("bad.qvl", *result));
  EXPECT_EQ(result->error_line, 2);
  EXPECT_EQ(result->error_column, 7);
}

TEST_F(GenericParserFileTest, MissingFileIsAFailedParse) {
  TOwned<TParseResultInfo> result(new TParseResultInfo);
  // An unreadable file gives false rather than an exception, and the error text names the file.
  EXPECT_FALSE(QVLParser().ParseFile("missing.qvl", *result));
  EXPECT_FALSE(result->success);
  EXPECT_NE(result->error_text.find("missing.qvl"), std::string::npos) << result->error_text;
}

// Keeps what the parse registers and frees it when released.
class TTestDeallocationList : public IIParseDeallocationList {
 public:
  // Objects are only collected while parsing. Release frees each of them and empties the list.
  void RegisterParseObject(TSuperXanObject* object) override { objects.push_back(object); }
  void Release() {
    for (TSuperXanObject* object : objects) object->Free();
    objects.clear();
  }
  std::vector<TSuperXanObject*> objects;
};

TEST_F(GenericParserFileTest, ParseQVLRegistersElementsWithTheRunningContext) {
  testing::WriteFileBytes(dir_.File("a.qvl"), "OBJECT a : b x = [1, 2, 3] END");
  TParserState& state = *EnsureSingleton<TParserState>();
  TTestDeallocationList list;
  // Installing a list returns the one it replaced, none here. The last call in the test puts null
  // back and hands this list back.
  EXPECT_EQ(state.SetDeallocationList(TParserState::kQVLParserContext, &list), nullptr);
  TOwned<TParseResultInfo> result(new TParseResultInfo);
  // ParseQVL registers the elements it builds with the list installed for kQVLParserContext, and
  // clears FIsParsing when it ends.
  EXPECT_TRUE(QVLParser().ParseQVL("a.qvl", *result, nullptr));
  EXPECT_FALSE(list.objects.empty());
  EXPECT_FALSE(state.FIsParsing);
  EXPECT_EQ(QVLParser().DependencyPacket(), nullptr);
  // Outside a QVL parse nothing is registered.
  const size_t registered = list.objects.size();
  EXPECT_TRUE(QVLParser().ParseString("OBJECT a : b END", *result));
  // A ParseString call registers nothing with that list, so its size is unchanged.
  EXPECT_EQ(list.objects.size(), registered);
  EXPECT_EQ(state.SetDeallocationList(TParserState::kQVLParserContext, nullptr), &list);
  list.Release();
}

TEST(ParserStateTest, PushAndPopNest) {
  TParserState& state = *EnsureSingleton<TParserState>();
  // Earlier tests may have left saved states in the singleton, so the depth is compared with this
  // starting count.
  const size_t saved = state.SavedCount();
  state.Push(true, "QVLParser");
  state.Push(false, "GenericParser");
  // Push sets the current flag and context. Pop brings back the pair that the matching Push saved.
  EXPECT_FALSE(state.FIsParsing);
  EXPECT_EQ(state.FParseContext, "GenericParser");
  state.Pop();
  EXPECT_TRUE(state.FIsParsing);
  EXPECT_EQ(state.FParseContext, "QVLParser");
  state.Pop();
  EXPECT_EQ(state.SavedCount(), saved);
  // The extra Pop can only be tried safely when nothing was saved before. On an empty stack it
  // resets the state instead of failing.
  if (saved == 0) {
    // Nothing saved: false and empty.
    state.Push(true, "x");
    state.Pop();
    state.Pop();
    EXPECT_FALSE(state.FIsParsing);
    EXPECT_EQ(state.FParseContext, "");
  }
}

}  // namespace
}  // namespace xan::qvl_test
