// The QVL tables the program carries, the resource store they travel in,
// and the table readers facing truncated and forged files.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/byte_io.h"
#include "qvl/ressource_store.h"
#include "tests/qvl/qvl_test_support.h"

namespace xan::qvl_test {
namespace {

// Copies the named item of the parser's resource store into a vector of the test's own, which
// forging tests can alter. A name that is not in the store throws ERessourceStoreError.
std::vector<uint8_t> ItemBytes(const char* name) {
  const TXanMemoryStream& stream = QVLParser().ResourceStore()->ItemByName(name).Stream();
  return {stream.Memory(), stream.Memory() + stream.Size()};
}

TEST(QVLTablesTest, ParseTableFacts) {
  const SSYaccTable& table = QVLParseTable();
  // 132 productions over 289 states, with no conflict lists.
  EXPECT_EQ(table.ProductionCount(), 132u);
  EXPECT_EQ(table.StateCount(), 289);
  EXPECT_EQ(table.ConflictListCount(), 0u);
  // Production 0 stands apart: its left-hand side is 0, while the others use codes from 16385 to
  // 16441. That is 16441 − 16385 + 1 = 57 distinct codes, so the range has no gaps.
  EXPECT_EQ(table.ProductionAt(0).length, 2u);
  EXPECT_EQ(table.ProductionAt(0).lhs, 0);
  std::set<int32_t> nonterminals;
  // Starts at 1 so that production 0's lhs of 0 stays out of the set.
  for (size_t p = 1; p < table.ProductionCount(); ++p) nonterminals.insert(table.ProductionAt(p).lhs);
  EXPECT_EQ(nonterminals.size(), 57u);
  EXPECT_EQ(*nonterminals.begin(), 16385);
  EXPECT_EQ(*nonterminals.rbegin(), 16441);

  // The start state reduces the empty declarations on each of its ten terminals.
  const SSYaccTable::Row& start = table.RowOf(0);
  ASSERT_EQ(start.terminals.size(), 10u);
  for (const SSYaccTable::Entry& entry : start.terminals) {
    // kReduce | 1 means reduce by production 1, and every terminal of the start row does so.
    EXPECT_EQ(entry.action, SSYaccTable::kReduce | 1u);
  }
  EXPECT_EQ(start.terminals.back().symbol, -1);

  // One state has an error entry; the first terminals of its error state
  // are the error token and the declaration keywords, all reducing
  // "declaration : error"; no row carries synchronisation bits.
  int error_states = 0;
  // The sync flags must be clear on every row. Only a row with has_error goes on to the error
  // checks.
  for (int32_t s = 0; s < table.StateCount(); ++s) {
    const SSYaccTable::Row& row = table.RowOf(s);
    EXPECT_EQ(row.flags & (SSYaccTable::kRowSomeSync | SSYaccTable::kRowAllSync), 0u);
    if (!row.has_error) continue;
    ++error_states;
    EXPECT_EQ(row.error.symbol, -2);
    // The error entry's action, masked with kArgumentMask, is the number of the error state.
    const SSYaccTable::Row& error_row =
        table.RowOf(static_cast<int32_t>(row.error.action & SSYaccTable::kArgumentMask));
    // Nine terminals are compared. They are indexed in error_row, which must hold at least that
    // many.
    ASSERT_EQ(row.terminals.size(), 9u);
    std::vector<int32_t> first;
    for (size_t t = 0; t < row.terminals.size(); ++t) {
      first.push_back(error_row.terminals[t].symbol);
      EXPECT_EQ(error_row.terminals[t].action, SSYaccTable::kReduce | 3u);
    }
    // −2 is the error symbol, as row.error.symbol shows above.
    EXPECT_EQ(first, (std::vector<int32_t>{-2, 76, 82, 85, 87, 103, 106, 107, 108}));
    EXPECT_EQ(error_row.terminals.back().symbol, -1);
  }
  // Exactly one state has an error entry.
  EXPECT_EQ(error_states, 1);
}

// Compares each direct lookup with its row scan in every state. Tokens from −3 to 299 cover the
// negative codes and run well past the highest terminal seen above, 108. Symbols from 16380 to
// 16449 enclose 16385..16441 with a margin on each side. A token with no entry must give action 0.
TEST(QVLTablesTest, DirectTablesAgreeWithTheRowScans) {
  const SSYaccTable& table = QVLParseTable();
  for (int32_t s = 0; s < table.StateCount(); ++s) {
    for (int32_t token = -3; token < 300; ++token) {
      const SSYaccTable::Entry* entry = table.FindTerminal(s, token);
      ASSERT_EQ(table.ActionFor(s, token), entry == nullptr ? 0u : entry->action) << s << " " << token;
    }
    for (int32_t symbol = 16380; symbol < 16450; ++symbol)
      ASSERT_EQ(table.FindGoto(s, symbol), table.ScanGoto(s, symbol));
  }
}

TEST(QVLTablesTest, ParseTableHeaderLayout) {
  const std::vector<uint8_t> bytes = ItemBytes("parse.llr");
  // Guards the header reads up to byte 20 before the exact size is checked.
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(std::memcmp(bytes.data(), "CYSS", 4), 0);
  EXPECT_EQ(bytes.size(), 25180u);
  // Offsets 0x8B8 (2232) and 0x498 (1176) both lie inside the 25180-byte file.
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(bytes.data() + 12), 0x8B8u);  // first row
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(bytes.data() + 16), 0x498u);  // production table
}

TEST(QVLTablesTest, LexerTableFacts) {
  const SSLexTable& table = QVLLexTable();
  ASSERT_EQ(table.ListCount(), 6u);
  // The start-of-input pseudo-character leads to an ignored final state of token -1.
  const SSLexExpressionList& normal = table.List(0);
  // −1 is the start-of-input pseudo-character; kNoState would mean no transition.
  const int32_t start = normal.NextState(0, -1);
  ASSERT_NE(start, SSLexExpressionList::kNoState);
  EXPECT_EQ(normal.Record(start).token, -1);
  EXPECT_EQ(normal.Record(start).flags, kSSLexFinal | kSSLexIgnore);
  // The byte rows built at load agree with the row scan everywhere.
  for (size_t l = 0; l < table.ListCount(); ++l) {
    const SSLexExpressionList& list = table.List(l);
    for (int32_t s = 0; s < list.StateCount(); ++s) {
      // For all 256 byte values in every state of every list, the load-time table must match the
      // scan.
      for (int c = 0; c < 256; ++c)
        ASSERT_EQ(list.NextStateForByte(s, static_cast<uint8_t>(c)), list.NextState(s, c));
    }
  }
  const std::vector<uint8_t> bytes = ItemBytes("PARSE.DFA");  // names without regard to case
  // The lexer file starts with its list count, 6 as ListCount reports, followed by the XLSS
  // signature at byte 4.
  EXPECT_EQ(ByteReader::DecodeU32Unchecked(bytes.data()), 6u);
  EXPECT_EQ(std::memcmp(bytes.data() + 4, "XLSS", 4), 0);
}

TEST(QVLTablesTest, StoreErrors) {
  TRessourceStore& store = *QVLParser().ResourceStore();
  try {
    // "Parse.txt" differs from the stored names in its extension, not only in case, so it is not
    // found.
    store.ItemByName("Parse.txt");
    FAIL() << "no error";
  } catch (const ERessourceStoreError& error) {
    EXPECT_STREQ(error.what(), "Ressource \"Parse.txt\" non trouv\xE9"
                               "e");
  }
  try {
    // parse.dfa cannot take the name PARSE.LLR, because names compare without regard to case and
    // parse.llr already exists.
    store.ItemByName("parse.dfa").SetName("PARSE.LLR");
    FAIL() << "no error";
  } catch (const ERessourceStoreError& error) {
    EXPECT_STREQ(error.what(), "Le nom \"PARSE.LLR\" existe d\xE9j\xE0 !");
  }
  // The store's size is the sum of its two items' sizes.
  EXPECT_EQ(store.GetSize(),
            static_cast<int32_t>(ItemBytes("parse.dfa").size() + ItemBytes("parse.llr").size()));
}

TEST(QVLTablesTest, FormRoundTrip) {
  TOwned<TMD_QVL> form(new TMD_QVL);
  const std::string big(5000, 'z');
  // Three items: three bytes carrying a file name, 5000 'z' bytes, and an empty one.
  form->GetRessourceStore()->Add("one", std::vector<uint8_t>{1, 2, 3}, "dir/one.bin");
  form->GetRessourceStore()->Add("two", std::span(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  form->GetRessourceStore()->Add("empty", std::span<const uint8_t>());
  const TXanMemoryStreamPtr written = WriteRessourceForm(*form);
  // Writing compresses item 1: its 5000 equal bytes pack into fewer than 100.
  EXPECT_GT(form->GetRessourceStore()->Item(1)->SizeCompressed(), 0);
  EXPECT_LT(form->GetRessourceStore()->Item(1)->SizeCompressed(), 100);

  TNewList loaded;
  // The reader adds every object it makes to loaded, and the test frees them at the end.
  TMD_QVL* read = ReadRessourceForm({written->Memory(), written->Size()}, loaded);
  const TRessourceStore& store = *read->GetRessourceStore();
  ASSERT_EQ(store.ItemCount(), 3);
  EXPECT_EQ(store.Item(0)->FullFileName(), "dir/one.bin");
  // "ONE" finds "one" because lookup ignores case.
  EXPECT_EQ(StreamBytes(store.ItemByName("ONE").Stream()), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(StreamBytes(store.ItemByName("two").Stream()), big);
  EXPECT_EQ(store.ItemByName("empty").GetSize(), 0);
  // 3 + 5000 + 0 = 5003.
  EXPECT_EQ(store.GetSize(), 5003);
  for (int i = 0; i < loaded.Count(); ++i) loaded.Object(i)->Free();
}

// The reader gives up the item list a store starts with; the store must
// not give it up a second time (objects freed at once made that a crash).
TEST(QVLTablesTest, FormReadsWhileObjectsAreFreedAtOnce) {
  TOwned<TMD_QVL> form(new TMD_QVL);
  form->GetRessourceStore()->Add("one", std::vector<uint8_t>{1, 2, 3});
  const TXanMemoryStreamPtr written = WriteRessourceForm(*form);
  // Objects are freed at once until the scope ends, and the read must still leave its one item.
  TFlagScope at_once(ObjectSwitches().free_immediately, true);
  TNewList loaded;
  TMD_QVL* read = ReadRessourceForm({written->Memory(), written->Size()}, loaded);
  EXPECT_EQ(read->GetRessourceStore()->ItemCount(), 1);
  for (int i = 0; i < loaded.Count(); ++i) loaded.Object(i)->Free();
}

TEST(QVLTablesTest, ForgedResDataIsRefused) {
  TPackedItem item;
  // The packed data of 100 bytes of value 7, which every forged payload starts from.
  const std::string good = [] {
    TPackedItem source;
    source.SetBytes(std::vector<uint8_t>(100, 7));
    return source.GetResData();
  }();
  struct PayloadCase {
    const char* name;
    std::string payload;
  };
  std::string short_packed = good;
  // The case names give each edit's effect: the edit at byte 4 makes the packed size disagree, and
  // 0x7F at byte 3 makes the unpacked size too large.
  short_packed[4] = static_cast<char>(short_packed[4] + 1);
  std::string huge = good;
  huge[3] = 0x7F;
  const PayloadCase cases[] = {{"truncated sizes", good.substr(0, 6)},
                               {"packed size disagrees", short_packed},
                               {"unpacked size too large", huge},
                               {"packed bytes missing", good.substr(0, good.size() - 1)}};
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One item takes every bad payload, so a refused SetResData must leave it able to take the
    // good data afterwards.
    EXPECT_THROW(item.SetResData(c.payload), ECorruptData);
  }
  item.SetResData(good);
  // Accepting the good data gives the original 100 bytes.
  EXPECT_EQ(item.GetSize(), 100);
  item.DestroyContent();
}

// Every prefix up to 300 bytes, then a spread of longer ones.
std::vector<size_t> PrefixLengths(size_t size) {
  std::vector<size_t> lengths;
  // n steps by 1 below 300 and by 97 from there on. For a size of 500 the lengths are 0..299, then
  // 300, 397 and 494. The full size is never reached, so every length is a real truncation.
  for (size_t n = 0; n < size; n += n < 300 ? 1 : 97) lengths.push_back(n);
  return lengths;
}

// Every prefix of either table, the empty one included, must throw ECorruptData.
TEST(QVLTablesTest, TruncatedTablesAreRefused) {
  const std::vector<uint8_t> lexer = ItemBytes("parse.dfa");
  for (size_t n : PrefixLengths(lexer.size())) {
    SCOPED_TRACE(n);
    EXPECT_THROW(SSLexTable(std::span(lexer.data(), n)), ECorruptData);
  }
  const std::vector<uint8_t> parser = ItemBytes("parse.llr");
  for (size_t n : PrefixLengths(parser.size())) {
    SCOPED_TRACE(n);
    EXPECT_THROW(SSYaccTable(std::span(parser.data(), n)), ECorruptData);
  }
}

// One u32 of a good table overwritten.
struct Forge {
  const char* name;
  // Byte offset into the file.
  size_t offset;
  // The u32 written at that offset.
  uint32_t value;
};

// The pointer form carries no size, so callers keep offset + 4 within bytes.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  ByteWriter::EncodeU32(bytes.data() + offset, value);
}

TEST(QVLTablesTest, ForgedLexerTablesAreRefused) {
  const std::vector<uint8_t> good = ItemBytes("parse.dfa");
  // Offsets stored inside the block count from its start, hence kList + … throughout.
  constexpr size_t kList = 36;  // first list block
  // The record table's offset is stored at block byte 52 and the first row's offset at block byte
  // 88.
  const uint32_t records_at = ByteReader::DecodeU32Unchecked(good.data() + kList + 52);
  const uint32_t first_row = ByteReader::DecodeU32Unchecked(good.data() + kList + 88);
  const Forge forges[] = {
      {"list count past the file", 0, 1000},
      {"bad signature", 4, 0},
      {"block size past the file", kList + 4, 0x7FFFFFF0},
      {"block sizes disagree", kList + 44, 100},
      {"state count past the block", kList + 40, 0x00FFFFFF},
      {"row offset table past the block", kList + 48, 0xFFFFFFF0},
      {"record table past the block", kList + 52, 0xFFFFFFF0},
      {"row offset past the block", kList + 88, 0x7FFFFFFF},
      {"row count past the block", kList + first_row, 0x10000000},
      {"next state out of range", kList + first_row + 12, 5000},
      {"push of an unknown list", kList + records_at + 8, kSSLexPush | kSSLexFinal},
  };
  for (const Forge& forge : forges) {
    SCOPED_TRACE(forge.name);
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, forge.offset, forge.value);
    // This forge needs a second word: 9 is written just before the flags, past the six lists the
    // file holds.
    if (std::string(forge.name) == "push of an unknown list") PutU32(bytes, kList + records_at + 4, 9);
    EXPECT_THROW(SSLexTable{bytes}, ECorruptData);
  }
  // A single trailing zero is refused as well: the file must end where its blocks end.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_THROW(SSLexTable{longer}, ECorruptData);
}

// Every state of the first list pointed at its longest row: each row is
// sound on its own, but together they would not fit in the block.
TEST(QVLTablesTest, LexerStatesSharingOneRowAreRefused) {
  std::vector<uint8_t> bytes = ItemBytes("parse.dfa");
  constexpr size_t kList = 36;
  // The state count is at block byte 40 and the offset table's position at block byte 48.
  const uint32_t state_count = ByteReader::DecodeU32Unchecked(bytes.data() + kList + 40);
  const uint32_t offsets_at = ByteReader::DecodeU32Unchecked(bytes.data() + kList + 48);
  uint32_t longest = 0, longest_count = 0;
  for (uint32_t s = 0; s < state_count; ++s) {
    const uint32_t row_at = ByteReader::DecodeU32Unchecked(bytes.data() + kList + offsets_at + 4 * s);
    // A row starts with its entry count.
    const uint32_t count = ByteReader::DecodeU32Unchecked(bytes.data() + kList + row_at);
    if (count > longest_count) longest = row_at, longest_count = count;
  }
  // Each row is sound on its own, so only the sum of what the states point at can be refused.
  for (uint32_t s = 0; s < state_count; ++s) PutU32(bytes, kList + offsets_at + 4 * s, longest);
  EXPECT_THROW(SSLexTable{bytes}, ECorruptData);
}

TEST(QVLTablesTest, ForgedParseTablesAreRefused) {
  const std::vector<uint8_t> good = ItemBytes("parse.llr");
  // The first entry of the state offset table, which starts at byte 20: the row of state 0.
  const uint32_t row0 = ByteReader::DecodeU32Unchecked(good.data() + 20);
  // Each argument lies past what the table holds: state 5000 of 289, production 500 of 132,
  // conflict list 1 of 0. Adding 8 × 10 skips state 0's ten 8-byte terminal entries and reaches
  // its first goto.
  const Forge forges[] = {
      {"no states", 8, 0},
      {"production table past the file", 16, 0xFFFFFF00},
      {"row offset past the file", 20, 0xFFFFFFF0},
      {"terminal count past the file", row0 + 8, 0x40000000},
      {"shift to a state that does not exist", row0 + 12, 0x40000000u | 5000},
      {"reduce of a production that does not exist", row0 + 12, 0x20000000u | 500},
      {"conflict list that does not exist", row0 + 12, 0x08000000u | 1},
      {"goto to a state that does not exist", row0 + 12 + 8 * 10, 9999},
  };
  for (const Forge& forge : forges) {
    SCOPED_TRACE(forge.name);
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, forge.offset, forge.value);
    EXPECT_THROW(SSYaccTable{bytes}, ECorruptData);
  }
  // A conflict-list count with no list after the rows.
  std::vector<uint8_t> bytes = good;
  // Byte 6 is the conflict-list count, which no list follows.
  bytes[6] = 1;
  EXPECT_THROW(SSYaccTable{bytes}, ECorruptData);
}

// Thousands of states whose offsets all name one long row: a file of some
// 100 KB that, read row by row, would hold half a gigabyte of entries.
TEST(QVLTablesTest, StatesSharingOneLongRowAreRefused) {
  // The header takes 20 bytes and the offsets 4 × 8192 = 32768, so row_at = 32788. The row takes
  // 12 + 8 × 8192 bytes, so productions_at = 98336 and the file is 98344 bytes long. Reading the
  // row once per state would make 8192 × 8192 = 67,108,864 entries.
  constexpr uint32_t kStates = 8192, kEntries = 8192;
  const uint32_t row_at = 20 + 4 * kStates;
  const uint32_t productions_at = row_at + 12 + 8 * kEntries;
  std::vector<uint8_t> bytes(productions_at + 8, 0);
  std::memcpy(bytes.data(), "CYSS", 4);
  // Per the byte-6 forge above, byte 6 is the conflict-list count, left at 0 here.
  bytes[4] = 1;  // one production, no conflict lists
  PutU32(bytes, 8, kStates);
  PutU32(bytes, 12, row_at);
  PutU32(bytes, 16, productions_at);
  for (uint32_t s = 0; s < kStates; ++s) PutU32(bytes, 20 + 4 * s, row_at);
  PutU32(bytes, row_at + 8, kEntries);
  for (uint32_t t = 0; t < kEntries; ++t) {
    // Each entry reduces by production 0, the one that exists, with symbol t. Every row is sound,
    // so only the sharing can be refused.
    PutU32(bytes, row_at + 12 + 8 * t, SSYaccTable::kReduce);
    PutU32(bytes, row_at + 16 + 8 * t, t);
  }
  EXPECT_THROW(SSYaccTable{bytes}, ECorruptData);
}

}  // namespace
}  // namespace xan::qvl_test
