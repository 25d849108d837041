// Constant, template and semantic-group tables.
#include "qvl/qvl_common_table.h"

#include <algorithm>
#include <unordered_set>

#include "persistence/object_database.h"
#include "persistence/xanb_values.h"
#include "qvl/mem_qvl.h"
#include "qvl/qvl_text_writer.h"

namespace xan {

// Implements the constant table, the key-to-object tables whose lookup climbs the object
// database's current path, and the semantic-group entries that file themselves in their table. A
// key is the current path, "/" and the name. CurrentPath is empty when the database singleton does
// not exist, so keys are then bare names. Each TGroupeSemantique keeps its key and a place in the
// creation-ordered AllEntries list, so DestroyContent can take it out of both. WriteSemanticGroups
// turns dotted full names back into nested GROUPE_SEMANTIQUE blocks.
XAN_IMPLEMENT_CLASS(TQVLConstTable)
XAN_IMPLEMENT_CLASS(TQVLCommonTable)
XAN_IMPLEMENT_CLASS(TQVLTemplateTable)
XAN_IMPLEMENT_CLASS(TQVLGroupeSemantiqueTable)
XAN_IMPLEMENT_CLASS(TGroupeSemantique)

namespace {

std::string CurrentPath() {
  TQVLDatabase* database = TQVLDatabase::Instance();
  return database != nullptr ? database->CurrentNamespace() : std::string();
}

// ("a/b", "N") gives "a/b/N"; an empty path gives "N" with no leading slash.
std::string JoinKey(std::string_view path, std::string_view name) {
  if (path.empty()) return std::string(name);
  std::string key;
  key.reserve(path.size() + 1 + name.size());
  key.append(path).append("/").append(name);
  return key;
}

}  // namespace

// ---- Constants -------------------------------------------------------------------

TQVLConstTable::TQVLConstTable() : dico_(new TXanDico(kHashSize)) {}

TSuperXanObject* TQVLConstTable::Find(std::string_view name) {
  return static_cast<TSuperXanObject*>(dico_->Get(name));
}

bool TQVLConstTable::Add(std::string_view name, TSuperXanObject* value) {
  if (dico_->Exists(name)) return false;
  dico_->Add(name, value);
  return true;
}

void TQVLConstTable::Reset() { dico_->Clear(); }

void TQVLConstTable::DestroyContent() {
  ::xan::FreeObject(dico_);
  dico_ = nullptr;
  TSuperXanObjectSingleton::DestroyContent();
}

// ---- Keyed tables ----------------------------------------------------------------

TQVLCommonTable::TQVLCommonTable() : dico_(new TXanDico(kHashSize)) {}

// No existence check is made here, unlike the constant table's Add.
std::string TQVLCommonTable::Register(std::string_view name, TSuperXanObject* object) {
  std::string key = JoinKey(CurrentPath(), name);
  dico_->Add(key, object);
  return key;
}

TSuperXanObject* TQVLCommonTable::FindKey(std::string_view key) {
  return static_cast<TSuperXanObject*>(dico_->Get(key));
}

TSuperXanObject* TQVLCommonTable::Lookup(std::string_view name) { return LookupFrom(name, CurrentPath()); }

TSuperXanObject* TQVLCommonTable::LookupFrom(std::string_view name, std::string_view current_path) {
  // An empty table answers null at once, before any path work.
  if (dico_->Count() == 0) return nullptr;
  std::string key(name);
  if (!current_path.empty()) {
    key = TQVLDatabase::NormalisePath(JoinKey(current_path, name));
    if (TSuperXanObject* found = FindKey(key)) return found;
  }
  // The bare name is probed unless it was already probed. With an empty path, key is the name and
  // the first block was skipped. With a path whose normalised key equals the name, that probe
  // already failed.
  if (key != name || current_path.empty()) {
    if (TSuperXanObject* found = FindKey(name)) return found;
  }
  // Each ancestor of the path; the walk stops when the parent is the root.
  std::string parent = TQVLDatabase::NormalisePath(JoinKey(current_path, ".."));
  while (!parent.empty()) {
    if (TSuperXanObject* found = FindKey(TQVLDatabase::NormalisePath(JoinKey(parent, name)))) return found;
    parent = TQVLDatabase::NormalisePath(parent + "/..");
  }
  return nullptr;
}

void TQVLCommonTable::Remove(std::string_view key, const TSuperXanObject* object) {
  if (object == nullptr) {
    dico_->Remove(key);
  } else {
    dico_->RemoveValue(key, object);
  }
}

void TQVLCommonTable::WriteText(TQVLTextWriter& writer) const {
  // Writes one "key= value" line per entry, in the dictionary's iteration order; the lambda
  // returns true for every node.
  dico_->Iterate([&writer](TStDictNode* node) {
    writer.Write(node->key()).Write("= ");
    WriteModelValue(node->Value<TSuperXanObject>(), writer);
    writer.EndLine();
    return true;
  });
}

void TQVLCommonTable::DestroyContent() {
  ::xan::FreeObject(dico_);
  dico_ = nullptr;
  TSuperXanObjectSingleton::DestroyContent();
}

std::string TQVLTemplateTable::Register(std::string_view name, TSuperXanObject* object) {
  std::string key = TQVLCommonTable::Register(name, object);
  // The base Register does the filing; only template objects get the key recorded, and other
  // objects are filed unchanged.
  if (object != nullptr && object->Is<TMemQVLTemplate>())
    static_cast<TMemQVLTemplate*>(object)->SetRegisteredKey(key);
  return key;
}

TMemQVLTemplate* TQVLTemplateTable::LookupTemplate(std::string_view name) {
  TSuperXanObject* found = Lookup(name);
  return found != nullptr && found->Is<TMemQVLTemplate>() ? static_cast<TMemQVLTemplate*>(found) : nullptr;
}

// ---- Semantic groups -------------------------------------------------------------

TGroupeSemantique* TQVLGroupeSemantiqueTable::LookupEntry(std::string_view name) {
  // Base Lookup is named explicitly because this class's Lookup override calls LookupEntry, and
  // the virtual call would recurse.
  TSuperXanObject* found = TQVLCommonTable::Lookup(name);
  if (found == nullptr || !found->Is<TGroupeSemantique>()) return nullptr;
  auto* entry = static_cast<TGroupeSemantique*>(found);
  // seen holds every entry visited, so a repeat ends the walk. For A naming B and B naming A, the
  // walk moves to B, finds A already seen, and answers B.
  std::unordered_set<const TGroupeSemantique*> seen{entry};
  while (entry->Data() != nullptr && entry->Data()->Is<TMemQVLName>()) {
    TSuperXanObject* next = TQVLCommonTable::Lookup(static_cast<TMemQVLName*>(entry->Data())->Name());
    // A name that is unregistered, or is registered to a non-group object, ends the walk at the
    // current entry, which is answered rather than null.
    if (next == nullptr || !next->Is<TGroupeSemantique>()) break;
    auto* next_entry = static_cast<TGroupeSemantique*>(next);
    if (!seen.insert(next_entry).second) break;
    entry = next_entry;
  }
  return entry;
}

TSuperXanObject* TQVLGroupeSemantiqueTable::Lookup(std::string_view name) { return LookupEntry(name); }

void TQVLGroupeSemantiqueTable::WriteText(TQVLTextWriter& writer) const {
  WriteSemanticGroups(TGroupeSemantique::AllEntries(), writer);
}

void WriteSemanticGroups(const std::vector<TGroupeSemantique*>& entries, TQVLTextWriter& writer) {
  // Nested groups rebuilt from the full names ("JEU.MONSTRES.FORCE" is
  // FORCE in MONSTRES in JEU), so that the entries are registered together
  // when the text is read back, as they were.
  std::vector<std::string> open;
  // Pops open groups down to the given depth, writing an outdented "end" for each.
  auto close_to = [&](size_t depth) {
    while (open.size() > depth) {
      open.pop_back();
      writer.Outdent();
      writer.Line("end");
    }
  };
  for (const TGroupeSemantique* entry : entries) {
    std::vector<std::string> path;
    size_t start = 0;
    const std::string& full_name = entry->GSName();
    // Each dot-separated part before the last becomes a group, and the text after the last dot is
    // the entry name: "JEU.MONSTRES.FORCE" gives path {JEU, MONSTRES} and name FORCE.
    for (size_t dot = full_name.find('.'); dot != std::string::npos; dot = full_name.find('.', start)) {
      path.push_back(full_name.substr(start, dot - start));
      start = dot + 1;
    }
    const std::string name = full_name.substr(start);
    // A name with no dot, or one ending in a dot, has no group or no name and is skipped.
    if (path.empty() || name.empty()) continue;
    // common counts the leading groups shared with those already open. With {JEU, MONSTRES} open
    // and path {JEU, ARMES}, it is 1, so MONSTRES is closed and ARMES is opened inside JEU.
    size_t common = 0;
    while (common < open.size() && common < path.size() && open[common] == path[common]) ++common;
    // A different top-level group is a group of its own.
    close_to(common == 0 ? 0 : common);
    for (size_t i = open.size(); i < path.size(); ++i) {
      writer.Line("GROUPE_SEMANTIQUE " + path[i]);
      writer.Indent();
      open.push_back(path[i]);
    }
    writer.Write(name).Write(" = ");
    WriteModelValue(entry->Data(), writer);
    // EndLine is called only when WriteModelValue left the line open, so a value that ends its own
    // line adds no blank one.
    if (!writer.AtLineStart()) writer.EndLine();
  }
  // Closes every group still open after the last entry.
  close_to(0);
}

TGroupeSemantique::TGroupeSemantique(TSuperXanObject* value, std::string_view defining_file,
                                     std::string_view full_name)
    : full_file_name_(defining_file), name_(full_name) {
  SetData(value);
}

void TGroupeSemantique::SetData(TSuperXanObject* value) {
  TQVLGroupeSemantiqueTable* table = EnsureSingleton<TQVLGroupeSemantiqueTable>();
  // The old key is removed first: the key is rebuilt from the current path, so setting the data
  // again under another path moves the entry to a new key.
  if (!key_.empty()) table->Remove(key_, this);
  data_ = value;
  KeepModelValue(value);
  key_ = table->TQVLCommonTable::Register(name_, this);
  std::vector<TGroupeSemantique*>& all = AllEntries();
  // The find keeps AllEntries free of duplicates when SetData is called again on the same entry.
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void TGroupeSemantique::DestroyContent() {
  // The Instance check skips the table when that singleton does not exist.
  if (!key_.empty() && TQVLGroupeSemantiqueTable::Instance() != nullptr) {
    TQVLGroupeSemantiqueTable::Instance()->Remove(key_, this);
  }
  std::erase(AllEntries(), this);
  TSuperXanObjectFlaged::DestroyContent();
}

std::vector<TGroupeSemantique*>& TGroupeSemantique::AllEntries() {
  // The list is heap-allocated and never deleted, so no static destructor runs for it and entries
  // destroyed late can still erase themselves.
  static auto* entries = new std::vector<TGroupeSemantique*>;
  return *entries;
}

}  // namespace xan
