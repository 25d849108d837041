// The model as JSON, and the round trip of the text forms: a file written
// back as QVL (the test data and the fuzz seeds that parse) parses to the
// same dump.
#include "qvl/qvl_json_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvl/qvl_yacc.h"
#include "tests/qvl/qvl_language_test_support.h"

namespace xan::qvl_test {
namespace {

class QVLJsonDumpTest : public QVLLanguageTest {};

// The whole JSON document is pinned at once: declaration kinds, member values, template
// parameters, namespace visibility, semantic groups and messages.
TEST_F(QVLJsonDumpTest, PinsTheDocumentsShape) {
  // The input has one declaration of each kind, together with a binary operation, a NIL and an
  // escaped string in a list, a fatherlink, a matrix and a nested object.
  TMemQVL_Start* start = Parse("GROUPE_SEMANTIQUE G a = 1 END\n"
                               "object O : C\n"
                               "  N = x + 2\n"
                               "  L = [NIL, 'it''s']\n"
                               "  F = @FATHERLINK@\n"
                               "  M = MATRIX_3x3[[1]]\n"
                               "  object I : C end\n"
                               "end\n"
                               "TEMPLATE T [p = 1.5, q] : C END\n"
                               "NAMESPACE PRIVATE Ici\n");
  ASSERT_NE(start, nullptr) << error_;
  std::vector<const TGroupeSemantique*> groups;
  // The dump takes the semantic groups from the parser's list, not from the parse result.
  for (TSuperXanObject* entry : TQVLYaccClass::SemanticGroupList()) {
    groups.push_back(static_cast<TGroupeSemantique*>(entry));
  }
  // Points to check in the expected JSON: the group member a is dumped as "G.A", and a string
  // keeps its doubled quote in text but has a single one in value. A fatherlink has no value
  // field, while the matrix and q, which has no default, both give null. The message's one-byte
  // character comes out as its two-byte UTF-8 form.
  EXPECT_EQ(
      DumpModelJson(*start, groups,
                    {"une bo\xEE"
                     "te"}),
      R"({"declarations":[{"kind":"object","name":"O","class":"C","members":[)"
      R"({"name":"N","value":{"type":"binop","text":"x + 2","op":"+",)"
      R"("left":{"type":"name","text":"x","value":"x"},"right":{"type":"integer","text":"2","value":2}}},)"
      R"({"name":"L","value":{"type":"list","items":[{"type":"nil","text":"NIL"},)"
      R"({"type":"string","text":"'it''s'","value":"it's"}]}},)"
      R"({"name":"F","fatherlink":true},{"name":"M","value":null},)"
      R"({"kind":"object","name":"I","class":"C","members":[]}]},)"
      R"({"kind":"template","name":"T","class":"C","parameters":[)"
      R"({"name":"p","default":{"type":"extended","text":"1.5","value":1.5}},{"name":"q","default":null}],)"
      R"("members":[]},{"kind":"namespace","name":"Ici","visibility":"private"}],)"
      R"("semantic-groups":[{"name":"G.A","value":{"type":"integer","text":"1","value":1}}],)"
      "\"messages\":[\"une bo\xC3\xAEte\"]}");
}

TEST_F(QVLJsonDumpTest, WrittenBackTextParsesToTheSameDump) {
  // Only .qvl files are read, and they are read in binary mode so that line endings and bytes
  // reach the parser unchanged.
  auto read_folder = [](const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".qvl") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream content;
      content << file.rdbuf();
      texts.push_back(content.str());
    }
    return texts;
  };
  std::vector<std::string> sources = read_folder(XAN_QVL_TEST_DATA);
  // At least two test data files must exist, so an empty or misplaced folder cannot pass silently.
  ASSERT_GE(sources.size(), 2u);
  // The fuzz seeds that parse (the others are there to fail).
  const std::filesystem::path corpus = std::filesystem::path(XAN_QVL_TEST_DATA) / "../../fuzz/corpus";
  size_t seeds_that_parse = 0;
  for (const char* folder : {"qvl_parse", "qvl_language"}) {
    for (std::string& text : read_folder(corpus / folder)) {
      // Seeds that fail to parse are skipped, since some are there to make the parser fail.
      if (DumpAndFormat(text).json.starts_with("error")) continue;
      sources.push_back(std::move(text));
      ++seeds_that_parse;
    }
  }
  // At least four seeds have to parse, so the loop cannot pass on seeds alone if the corpus turns
  // out empty.
  EXPECT_GE(seeds_that_parse, 4u);
  // These extra sources cover precedence and parentheses that the writer must keep, integer and
  // float division, both quote styles with doubled quotes, the smallest 32-bit integer, a hex
  // literal, a constant used in an expression, and two declarations in a row.
  sources.insert(sources.end(), {
                                    "object o : C a = 1 + 2 * 3 b = -7 div 2 c = 2.0 d = 1 div 4.0 end",
                                    "object o : C a = x - (y - z) b = (x + 1) * (y div 2) c = x * y * z end",
                                    "object o : C a = 'a''b' + \"c\"\"d\" b = -2147483648 c = $FFFFFFFF end",
                                    "CONST k = 2 END object o : C a = k * 1.5 b = k end",
                                    "object a : C end object b : C end",
                                });
  for (const std::string& source : sources) {
    // The trace shows the first 60 characters of the failing source.
    SCOPED_TRACE(source.substr(0, 60));
    const TDumped first = DumpAndFormat(source);
    ASSERT_FALSE(first.json.starts_with("error")) << first.json;
    const TDumped second = DumpAndFormat(first.text);
    // An equal dump shows that the text written back means the same as the source, even though its
    // spelling may differ.
    EXPECT_EQ(second.json, first.json) << first.text;
    // Writing is stable: the text written back writes itself the same.
    EXPECT_EQ(second.text, first.text);
  }
}

}  // namespace
}  // namespace xan::qvl_test
