// The text language's process-wide tables: constants (name -> value, for
// the file being parsed), templates and semantic-group entries (key ->
// object, keys made of the object database's current path and the name).
// Lookups climb the current path: a/b/N, then N, then a/N.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary.h"
#include "core/singleton.h"

namespace xan {

class TQVLTextWriter;
class TMemQVLTemplate;
class TQVLLoadInstance;

// name -> value object of the CONST blocks of one file. Names are compared
// without regard to case.
class TQVLConstTable : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLConstTable, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLConstTable)

 public:
  static constexpr int kHashSize = 2048;
  TQVLConstTable();

  // The value of the name, or null.
  TSuperXanObject* Find(std::string_view name);
  // Adds the name unless it is there: answers false (the first value stays).
  bool Add(std::string_view name, TSuperXanObject* value);
  // Forgets every constant (the values are not given up).
  void Reset();
  int Count() const { return dico_->Count(); }
  void DestroyContent() override;

 private:
  TXanDico* dico_;
};

// key -> object, with the hierarchical lookup.
class TQVLCommonTable : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLCommonTable, TSuperXanObjectSingleton)

 public:
  static constexpr int kHashSize = 1024;
  TQVLCommonTable();

  // Files the object under the current path, "/" and the name (the name
  // alone without a current path); answers the key.
  virtual std::string Register(std::string_view name, TSuperXanObject* object);
  // The object filed under the key itself (no climbing), or null.
  TSuperXanObject* FindKey(std::string_view key);
  // From the current path: path/N, N, then each ancestor of the path.
  virtual TSuperXanObject* Lookup(std::string_view name);
  // Removes the newest entry of the key holding the object (any object when null).
  void Remove(std::string_view key, const TSuperXanObject* object = nullptr);
  int Count() const { return dico_->Count(); }
  // Forgets every entry (the objects are not given up).
  void Clear() { dico_->Clear(); }
  TXanDico& dico() { return *dico_; }
  virtual void WriteText(TQVLTextWriter& writer) const;
  void DestroyContent() override;

 protected:
  TSuperXanObject* LookupFrom(std::string_view name, std::string_view current_path);

 private:
  TXanDico* dico_;
};

class TQVLTemplateTable : public TQVLCommonTable {
  XAN_CLASS(TQVLTemplateTable, TQVLCommonTable)
  XAN_SINGLETON(TQVLTemplateTable)

 public:
  // Also records the key as the template's registered name.
  std::string Register(std::string_view name, TSuperXanObject* object) override;
  TMemQVLTemplate* LookupTemplate(std::string_view name);
};

class TGroupeSemantique;

class TQVLGroupeSemantiqueTable : public TQVLCommonTable {
  XAN_CLASS(TQVLGroupeSemantiqueTable, TQVLCommonTable)
  XAN_SINGLETON(TQVLGroupeSemantiqueTable)

 public:
  // Follows aliases: while the entry's value is a name that is itself
  // registered, goes on with that entry. A cycle of aliases stops at the
  // entry that closes it.
  TSuperXanObject* Lookup(std::string_view name) override;
  TGroupeSemantique* LookupEntry(std::string_view name);
  // Every entry, as WriteSemanticGroups writes them.
  void WriteText(TQVLTextWriter& writer) const override;
};

// Writes entries as nested groups rebuilt from their full names, in a form
// that parses back to the same entries: "GROUPE_SEMANTIQUE name", the
// "name = value" lines and inner groups, "end".
void WriteSemanticGroups(const std::vector<TGroupeSemantique*>& entries, TQVLTextWriter& writer);

// One entry of the semantic-group table: a value under an upper-case full
// name ("GROUP.SUB.NAME").
class TGroupeSemantique : public TSuperXanObjectFlaged {
  XAN_CLASS(TGroupeSemantique, TSuperXanObjectFlaged)
  XAN_PUBLISHED(TGroupeSemantique) {
    return {XanProp<&TGroupeSemantique::full_file_name_>("FullFileName"),
            XanProp<&TGroupeSemantique::name_>("GSName"),
            XanProp<&TGroupeSemantique::data_, &TGroupeSemantique::SetData>("Data")};
  }

 public:
  TGroupeSemantique() = default;
  // Marks the value kept and files the entry in the table under the name.
  TGroupeSemantique(TSuperXanObject* value, std::string_view defining_file, std::string_view full_name);

  const std::string& FullFileName() const { return full_file_name_; }
  const std::string& GSName() const { return name_; }
  TSuperXanObject* Data() const { return data_; }
  // Marks the value kept and files the entry under the current path and GSName.
  void SetData(TSuperXanObject* value);
  const std::string& key() const { return key_; }

  // Leaves the table.
  void DestroyContent() override;

  // Every entry that exists, in creation order.
  static std::vector<TGroupeSemantique*>& AllEntries();

 private:
  std::string full_file_name_;
  std::string name_;
  TSuperXanObject* data_ = nullptr;
  std::string key_;
};

}  // namespace xan
