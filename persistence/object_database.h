// The object database: the process-wide registry of named objects under
// slash-separated paths ("DirectoryManager", "CompressionCodec/
// CompressionCodec_LZO"). References in data files and streams resolve
// through it, writers ask it for names so that named objects are written as
// references, and every codec is found in it by its name.
//
// Names: segments separated by "/", ".." climbs one segment. The last
// segment may carry a property path, "obj.Size.Value": the first piece
// completes the object's name, each further piece reads a property of what
// the previous one gave (a new value object for scalars). Names are
// compared without regard to ASCII case, as every dictionary key.
//
// An object holds flag bit 0x01 while it has a name; destroying or giving
// it up removes its names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/singleton.h"

namespace xan {

class TNewStringList;
class TXanDico;
class TXanStringBuffer;

// Abort pressed in a data dialog (a duplicate name, a parse or save
// failure, a missing file): the process ends at once with this status, so
// that a stopped load never passes for a finished one.
inline constexpr int kDialogAbortExitCode = 1;
[[noreturn]] void ExitOnDialogAbort();

// One registration. Its full name lies just after it, in the same block:
// a load registers thousands of names.
class TDatabaseElement {
 public:
  // `full_file_name` is the content's shared copy, which outlives the element.
  static TDatabaseElement* Make(std::string_view full_name, TSuperXanObject* object, uint8_t flag,
                                const std::string* full_file_name);
  static void Destroy(TDatabaseElement* element);
  TDatabaseElement(const TDatabaseElement&) = delete;
  TDatabaseElement& operator=(const TDatabaseElement&) = delete;

  std::string_view FNom() const { return {reinterpret_cast<const char*>(this + 1), nom_length_}; }
  TSuperXanObject* object() const { return object_; }
  // Given by the registering caller, kept as it is.
  uint8_t flag() const { return flag_; }
  // The file that defined the object; empty for objects registered by code.
  const std::string& FFullFileName() const { return *full_file_name_; }

 private:
  friend class TMapObjToName;
  TDatabaseElement(size_t nom_length, TSuperXanObject* object, uint8_t flag, const std::string* full_file_name)
      : nom_length_(nom_length), object_(object), flag_(flag), full_file_name_(full_file_name) {}
  ~TDatabaseElement() = default;

  size_t nom_length_;
  TSuperXanObject* object_;
  uint8_t flag_;
  const std::string* full_file_name_;
  // The same object's previous name, when it has several.
  TDatabaseElement* older_name_ = nullptr;
};

// Object -> its registrations, the newest first, whose name is the
// object's full name: naming an object, which every writer does for every
// object it meets, reads one slot. An open-addressing table of object
// addresses, linear probing, no tombstones: a load registers and a release
// removes hundreds of thousands of names, with no allocation per name.
class TMapObjToName {
 public:
  explicit TMapObjToName(size_t initial_size);

  TDatabaseElement* Newest(const TSuperXanObject* object) const {
    const size_t at = SlotOf(object);
    return at == kNoSlot ? nullptr : slots_[at].newest;
  }
  // The element becomes its object's newest name.
  void Add(TDatabaseElement* element);
  // Starts loading the object's slot into the cache, for an Add a little later.
  void Prefetch(const TSuperXanObject* object) const { __builtin_prefetch(&slots_[Home(object)], 1); }
  // Unlinks the element; answers whether its object still has a name.
  bool Remove(TDatabaseElement* element);
  size_t NamedObjectCount() const { return count_; }

 private:
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  struct TSlot {
    const TSuperXanObject* object = nullptr;  // null: a free slot
    TDatabaseElement* newest = nullptr;
  };
  size_t Home(const TSuperXanObject* object) const;
  size_t SlotOf(const TSuperXanObject* object) const;
  void Grow();
  // Empties the slot and moves back the entries its probe runs need.
  void EraseSlot(size_t at);

  std::vector<TSlot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
};

// Hashes file names and the views that look them up.
struct TFileNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Full name -> element and object -> names. Owns the elements.
class TDatabaseContent {
 public:
  static constexpr int kInitialSize = 2000;

  TDatabaseContent();
  // Every remaining object loses its named mark.
  ~TDatabaseContent();
  TDatabaseContent(const TDatabaseContent&) = delete;
  TDatabaseContent& operator=(const TDatabaseContent&) = delete;

  TDatabaseElement* Find(std::string_view full_name);
  TDatabaseElement* NewestNameOf(const TSuperXanObject* object) const { return objects_.Newest(object); }
  // Registers the object under the name and sets its named mark. A name
  // already held is shadowed, not taken: the earlier holder keeps its
  // registration and its mark, and gets the name back when the newer
  // registration goes (a loaded copy named like a singleton cannot strip
  // the singleton's name).
  TDatabaseElement* Add(std::string_view full_name, TSuperXanObject* object, uint8_t flag,
                        std::string_view full_file_name);
  // For a caller about to Add the object: its slot of the object table is
  // fetched while the name is made (a load adds names at random places of
  // a large table).
  void PrefetchFor(const TSuperXanObject* object) const { objects_.Prefetch(object); }
  void PrefetchName(std::string_view full_name) const;
  // Frees the element; its object loses the mark when it has no name left.
  void Remove(TDatabaseElement* element);
  void RemoveAllNamesOf(const TSuperXanObject* object);
  int Count() const;
  void Clear();
  // Every registration, in no particular order.
  std::vector<TDatabaseElement*> Elements() const;

 private:
  // The one copy of a file name that every element from that file shares:
  // a load registers thousands of objects from one file.
  const std::string* FileNameCopy(std::string_view full_file_name);

  TXanDico* names_;
  TMapObjToName objects_;
  std::unordered_set<std::string, TFileNameHash, std::equal_to<>> file_names_;
  const std::string* last_file_name_ = nullptr;
};

class TQVLDatabase : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLDatabase, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase)

 public:
  // Installs the naming and destruction hooks of the base object, the
  // registrar the codecs publish themselves through, and the copy hook.
  TQVLDatabase();
  void DestroyContent() override;

  // Under the full name as given. A null object: ECallerError.
  TDatabaseElement* RegisterAbsolute(std::string_view full_name, TSuperXanObject* object, uint8_t flag = 0);
  // Under the current namespace.
  TDatabaseElement* Register(std::string_view name, TSuperXanObject* object, uint8_t flag = 0);
  // Under the current namespace, recording the defining file. A full name
  // already present is reported (Abort ends the process, Ignore goes on)
  // and nothing is registered: answers null.
  TDatabaseElement* RegisterFromFile(std::string_view name, TSuperXanObject* object, uint8_t flag,
                                     std::string_view file_name);
  // Answers whether the name was registered.
  bool Remove(std::string_view full_name);
  // The destruction hook: the object's names go.
  void ObjectDestroyed(const TSuperXanObject* object);

  // The object's full name, or empty.
  std::string NameOf(const TSuperXanObject* object) const;
  void NameOfIntoBuffer(const TSuperXanObject* object, TXanStringBuffer& buffer) const;
  bool IsRegistered(const TSuperXanObject* object) const { return content_.NewestNameOf(object) != nullptr; }

  struct TFound {
    TSuperXanObject* object = nullptr;
    // A value object made by a property path; the caller gives it up.
    bool is_temporary = false;
    // The registration the answer came from (the object's, for a property path).
    TDatabaseElement* element = nullptr;
  };
  // The name itself; then context/name; then the name with its property
  // path; then the name from each ancestor of the context up to the root.
  // Without `want_temporary`, property paths that make a value object fail.
  TFound Find(std::string_view name, std::string_view context, bool want_temporary = true);
  TFound FindInCurrentNamespace(std::string_view name, bool want_temporary = true) {
    return Find(name, NamespaceText(), want_temporary);
  }

  // The names of the objects a loader is inside, outermost first.
  void PushObjectName(std::string_view name);
  // ECallerError on an empty stack.
  void PopObjectName();
  const TNewStringList& NameStack() const { return *name_stack_; }

  void SetExplicitNamespace(std::string_view name_space) {
    explicit_namespace_ = std::string(name_space);
    ForgetNamespace();
  }
  void ClearExplicitNamespace() {
    explicit_namespace_.reset();
    ForgetNamespace();
  }
  // The explicit namespace when set; else the name stack joined with "/",
  // under the current file's folder when a file is being loaded.
  std::string CurrentNamespace() const { return NamespaceText(); }
  // The same, valid until the name stack, the explicit namespace or the
  // current file changes: every name a load reads is looked up in it.
  const std::string& NamespaceText() const;

  // The file loader record of the file being loaded and its folder.
  void SetCurrentFile(TSuperXanObject* file, std::string_view folder_path);
  void ClearCurrentFile();
  TSuperXanObject* current_file() const { return current_file_; }
  const std::string& current_file_folder() const { return current_file_folder_; }

  TDatabaseContent& content() { return content_; }

  // Resolves ".." segments; climbing above the root stops at the root.
  static std::string NormalisePath(std::string_view path);
  // Whether the path has a ".." segment.
  static bool Climbs(std::string_view path);

 private:
  // One name tried as find does: exact, else through its property path.
  TFound Lookup(std::string_view full_name, bool want_temporary);
  // The second half of Lookup: an object's name, ".", property names.
  TFound LookupPropertyPath(std::string_view full_name, bool want_temporary);

  TSuperXanObject* current_file_ = nullptr;
  std::string current_file_folder_;
  TNewStringList* name_stack_;
  TDatabaseContent content_;
  std::optional<std::string> explicit_namespace_;
  // NamespaceText's answer, while namespace_known_; pushes and pops keep it
  // up to date (every object a load reads pushes its name).
  void ForgetNamespace();
  static constexpr size_t kUnknownLength = static_cast<size_t>(-1);
  mutable std::string namespace_;
  mutable bool namespace_known_ = false;
  // Per name on the stack, the namespace's length before its push, or
  // kUnknownLength.
  std::vector<size_t> namespace_lengths_;
};

// Switch: saves are written as text files (on) or as generated binary files.
class TQVLDatabase_FileRequired : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLDatabase_FileRequired, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase_FileRequired)

 public:
  bool FQVLFileExistenceRequired = true;
};

// Where saves go when data packing is on: entries of an archive, named
// after the saved file's name less a leading path prefix.
class TQVLDatabase_DataPackerEnabler : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLDatabase_DataPackerEnabler, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase_DataPackerEnabler)

 public:
  // The archive (a data big file, which lives above this layer).
  TSuperXanObject* archive() const { return archive_; }
  void set_archive(TSuperXanObject* archive) { archive_ = archive; }
  const std::string& prefix() const { return prefix_; }
  void set_prefix(std::string_view prefix) { prefix_ = std::string(prefix); }
  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }
  // The entry name for a file name: as many leading characters removed as
  // the prefix has (none left when the name is shorter).
  std::string EntryNameFor(std::string_view file_name) const;

 private:
  TSuperXanObject* archive_ = nullptr;
  std::string prefix_;
  bool enabled_ = false;
};

// Carries a load record and a name through one save.
class TQVLDatabase_SaveQVLBinTxtHelper : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLDatabase_SaveQVLBinTxtHelper, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase_SaveQVLBinTxtHelper)

 public:
  void Set(TSuperXanObject* load_record, std::string_view name);
  void Clear();
  bool active() const { return active_; }
  TSuperXanObject* load_record() const { return load_record_; }
  const std::string& name() const { return name_; }

 private:
  bool active_ = false;
  TSuperXanObject* load_record_ = nullptr;
  std::string name_;
};

class TModuleFonctionnelQVL : public TSuperXanObjectSingleton {
  XAN_CLASS(TModuleFonctionnelQVL, TSuperXanObjectSingleton)
  XAN_SINGLETON(TModuleFonctionnelQVL)

 public:
  void Set() { flag_ = true; }
  void Clear() { flag_ = false; }
  bool flag() const { return flag_; }

 private:
  bool flag_ = false;
};

}  // namespace xan
