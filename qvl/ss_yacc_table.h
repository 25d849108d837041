// Parse tables: the LALR(1) tables the grammar compiler writes
// (grammar/parser_table_writer.h gives the layout byte by byte), read from
// an untrusted file. Every count, offset, state, production and conflict-
// list number is checked on load, so the parse engine can follow them
// without further checks; a file that breaks the layout raises
// ECorruptData. On load the rows are also spread into direct tables
// (ActionFor, FindGoto) with the same answers as the in-order scans of the
// rows, so the engine looks an action up with one read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/xan_object.h"
#include "qvl/ss_lex_table.h"
#include "qvl/ss_stack.h"

namespace xan {

class TStream;

class SSYaccTable : public TSuperXanObject {
  XAN_CLASS(SSYaccTable, TSuperXanObject)

 public:
  // Action word.
  static constexpr uint32_t kArgumentMask = 0x7FFFFFF;
  static constexpr uint32_t kShift = 0x40000000;
  static constexpr uint32_t kReduce = 0x20000000;
  static constexpr uint32_t kAccept = 0x10000000;
  static constexpr uint32_t kConflict = 0x08000000;
  static constexpr uint32_t kSync = 0x80000000;
  // Row flags.
  static constexpr uint32_t kRowSomeSync = 1;
  static constexpr uint32_t kRowHasError = 2;
  static constexpr uint32_t kRowAllSync = 4;

  struct Entry {
    uint32_t action = 0;
    int32_t symbol = 0;
  };
  struct Row {
    uint32_t flags = 0;
    std::vector<Entry> terminals;
    std::vector<Entry> gotos;
    bool has_error = false;
    Entry error;  // argument: the state entered after an error
  };
  struct Production {
    uint32_t length = 0;
    int32_t lhs = 0;
  };

  explicit SSYaccTable(std::span<const uint8_t> bytes);
  static SSYaccTable* FromStream(TStream& stream);

  size_t ProductionCount() const { return productions_.size(); }
  const Production& ProductionAt(size_t index) const { return productions_[index]; }
  int32_t StateCount() const { return static_cast<int32_t>(rows_.size()); }
  const Row& RowOf(int32_t state) const { return rows_[static_cast<size_t>(state)]; }
  size_t ConflictListCount() const { return conflict_lists_.size(); }
  const SSLexExpressionList& ConflictList(size_t index) const { return *conflict_lists_[index]; }
  // The first terminal entry of the state for the token, or null.
  const Entry* FindTerminal(int32_t state, int32_t token) const;
  // The action word of that entry, 0 (an error) when there is none.
  uint32_t ActionFor(int32_t state, int32_t token) const {
    const int64_t slot = int64_t{token} - kFirstIndexedToken;
    if (slot >= 0 && slot < static_cast<int64_t>(kIndexedTokens)) {
      return actions_[static_cast<size_t>(state) * token_columns_ + token_column_[slot]];
    }
    const Entry* entry = FindTerminal(state, token);
    return entry == nullptr ? 0 : entry->action;
  }
  // The goto target of the state for the nonterminal, or -1.
  int32_t FindGoto(int32_t state, int32_t symbol) const {
    const int64_t slot = int64_t{symbol} - first_goto_symbol_;
    if (goto_columns_ == 0) return ScanGoto(state, symbol);
    if (slot >= 0 && slot < static_cast<int64_t>(goto_columns_)) {
      return gotos_[static_cast<size_t>(state) * goto_columns_ + static_cast<size_t>(slot)];
    }
    return -1;
  }
  // The in-order scan of the state's goto entries.
  int32_t ScanGoto(int32_t state, int32_t symbol) const;
  // Adds the synchronisation tokens the state's row offers error
  // recovery: its terminals marked as such (all of them with kRowAllSync)
  // and, with an error entry, the first T terminals of the error state, T
  // being this row's terminal count.
  void AddSynchronisationTokens(int32_t state, SSSetOfLongint& set) const;
  // Size of the file read, for summaries.
  size_t FileSize() const { return file_size_; }

  void DestroyContent() override;

 private:
  static constexpr int32_t kFirstIndexedToken = -2;
  static constexpr size_t kIndexedTokens = 256;
  // Gotos are indexed directly when the nonterminal codes span at most this.
  static constexpr int64_t kMaxGotoColumns = 4096;
  // ... and when the direct table has at most this many cells per byte of
  // the file.
  static constexpr uint64_t kMaxGotoCellsPerByte = 16;

  std::vector<Production> productions_;
  std::vector<Row> rows_;
  // Built at load from the rows, so a lookup is one read: the action word
  // of each state for tokens -2..253 by column (tokens without an entry
  // anywhere share column 0, always 0), and the goto target of each state
  // by nonterminal code from the lowest one (-1 for none).
  uint16_t token_column_[kIndexedTokens] = {};
  size_t token_columns_ = 1;
  std::vector<uint32_t> actions_;
  int64_t first_goto_symbol_ = 0;
  size_t goto_columns_ = 0;
  std::vector<int32_t> gotos_;
  std::vector<SSLexExpressionList*> conflict_lists_;
  size_t file_size_ = 0;
};

}  // namespace xan
