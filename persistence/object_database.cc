// Named objects: registration, lookup with namespaces and property paths,
// and the hooks the base object and the codecs reach the database through.
#include "persistence/object_database.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/codec_registration.h"
#include "core/dictionary.h"
#include "core/new_string_list.h"
#include "persistence/property_explorer.h"
#include "persistence/property_values.h"
#include "platform/errors.h"
#include "platform/host_ui.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabase)
XAN_IMPLEMENT_CLASS(TQVLDatabase_FileRequired)
XAN_IMPLEMENT_CLASS(TQVLDatabase_DataPackerEnabler)
XAN_IMPLEMENT_CLASS(TQVLDatabase_SaveQVLBinTxtHelper)
XAN_IMPLEMENT_CLASS(TModuleFonctionnelQVL)

namespace {

// Each hook looks up the singleton on every call and does nothing, or gives an empty name, when
// there is no database instance; the base object and the codecs therefore keep working before the
// database exists.
void ObjectDestroyedHook(TSuperXanObject* object) {
  if (TQVLDatabase* database = TQVLDatabase::Instance()) database->ObjectDestroyed(object);
}

std::string NameOfHook(const TSuperXanObject* object) {
  TQVLDatabase* database = TQVLDatabase::Instance();
  return database != nullptr ? database->NameOf(object) : std::string();
}

void NameOfIntoBufferHook(const TSuperXanObject* object, TXanStringBuffer& buffer) {
  if (TQVLDatabase* database = TQVLDatabase::Instance()) database->NameOfIntoBuffer(object, buffer);
}

// Codecs published through the registrar get the full name as given, with no namespace prefix and
// no file, so codec names are always absolute.
void RegisterCodecHook(std::string_view full_name, TSuperXanObject* codec) {
  if (TQVLDatabase* database = TQVLDatabase::Instance()) database->RegisterAbsolute(full_name, codec);
}

// An empty left side gives the right side alone, so the root namespace adds no leading slash: ("",
// "x") gives "x", and ("a/b", "x") gives "a/b/x".
std::string Join(std::string_view left, std::string_view right) {
  if (left.empty()) return std::string(right);
  std::string joined;
  joined.reserve(left.size() + 1 + right.size());
  joined.append(left).append("/").append(right);
  return joined;
}

}  // namespace

// std::exit runs the static destructors and atexit handlers but unwinds no stack, so callers'
// locals are not destroyed.
void ExitOnDialogAbort() { std::exit(kDialogAbortExitCode); }

// ---- Content -------------------------------------------------------------------

TMapObjToName::TMapObjToName(size_t initial_size) {
  // Rounds up to a power of two of at least twice the requested size, so the mask in Home works
  // and the table starts at most half full: 2000 gives 16, 32, and so on up to 4096 slots.
  size_t size = 16;
  while (size < initial_size * 2) size *= 2;
  slots_.resize(size);
}

size_t TMapObjToName::Home(const TSuperXanObject* object) const {
  // The address less its alignment bits, higher bits folded in: objects a
  // load makes one after the other lie close together, and so do their
  // slots, which a load then fills a cache line at a time instead of one
  // miss per name.
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
  // With the high bits equal, two objects 16 bytes apart land in adjacent slots.
  return static_cast<size_t>((address >> 4) ^ (address >> 26)) & (slots_.size() - 1);
}

// Linear probing from the home slot; a free slot ends the run, because EraseSlot leaves no gaps
// inside a probe run.
size_t TMapObjToName::SlotOf(const TSuperXanObject* object) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = Home(object);; at = (at + 1) & mask) {
    if (slots_[at].object == object) return at;
    if (slots_[at].object == nullptr) return kNoSlot;
  }
}


void TMapObjToName::Grow() {
  // Rehashes every entry into a table twice as large; each slot keeps its whole name chain, so no
  // element is touched.
  std::vector<TSlot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.object == nullptr) continue;
    size_t at = Home(slot.object);
    while (slots_[at].object != nullptr) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void TMapObjToName::Add(TDatabaseElement* element) {
  // Grows before probing, to keep the table at most half full: with 16 slots and 8 objects, (8 +
  // 1) * 2 = 18 > 16, so it grows to 32.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const TSuperXanObject* object = element->object();
  size_t at = Home(object);
  while (slots_[at].object != nullptr && slots_[at].object != object) at = (at + 1) & mask;
  TSlot& slot = slots_[at];
  // A free slot means a new object; an object already present only gets a longer chain and does
  // not raise the count.
  if (slot.object == nullptr) {
    slot.object = object;
    ++count_;
  }
  // Prepends the element, so the chain runs newest first and Newest answers the latest
  // registration.
  element->older_name_ = slot.newest;
  slot.newest = element;
}

void TMapObjToName::EraseSlot(size_t at) {
  const size_t mask = slots_.size() - 1;
  slots_[at] = {};
  --count_;
  // Backward-shift deletion: each later entry of the run moves into the hole unless its home lies
  // cyclically between the hole and its own slot, so every remaining entry stays reachable from
  // its home without tombstones.
  for (size_t next = (at + 1) & mask; slots_[next].object != nullptr; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].object);
    if (((next - home) & mask) < ((next - at) & mask)) continue;  // its home lies after the hole
    slots_[at] = slots_[next];
    slots_[next] = {};
    at = next;
  }
}

// An element whose object has no slot answers false, which its caller reads as the object having
// no name left.
bool TMapObjToName::Remove(TDatabaseElement* element) {
  const size_t at = SlotOf(element->object());
  if (at == kNoSlot) return false;
  TSlot& slot = slots_[at];
  for (TDatabaseElement** link = &slot.newest; *link != nullptr; link = &(*link)->older_name_) {
    if (*link != element) continue;
    *link = element->older_name_;
    element->older_name_ = nullptr;
    break;
  }
  // Only when the chain is empty is the slot freed; an object that still has older names keeps the
  // slot, now headed by the next one.
  if (slot.newest == nullptr) {
    EraseSlot(at);
    return false;
  }
  return true;
}

TDatabaseContent::TDatabaseContent()
    : names_(new TXanDico(kInitialSize)), objects_(static_cast<size_t>(kInitialSize)) {}

// Clear runs first so that every element is freed and every object's mark reset before the
// dictionary itself goes.
TDatabaseContent::~TDatabaseContent() {
  Clear();
  names_->Free();
}

void TDatabaseContent::PrefetchName(std::string_view full_name) const { names_->PrefetchKey(full_name); }

TDatabaseElement* TDatabaseContent::Find(std::string_view full_name) {
  return static_cast<TDatabaseElement*>(names_->Get(full_name));
}

// Elements keep this pointer, which stays valid because unordered_set nodes do not move on rehash.
const std::string* TDatabaseContent::FileNameCopy(std::string_view full_file_name) {
  static const std::string kNoFile;
  // Every element registered by code shares one static empty string, so FFullFileName never
  // dereferences null.
  if (full_file_name.empty()) return &kNoFile;
  // A load adds many names from one file in a row, so the last copy is checked before hashing;
  // emplace returns the existing node for a name already stored.
  if (last_file_name_ != nullptr && *last_file_name_ == full_file_name) return last_file_name_;
  last_file_name_ = &*file_names_.emplace(full_file_name).first;
  return last_file_name_;
}

TDatabaseElement* TDatabaseElement::Make(std::string_view full_name, TSuperXanObject* object, uint8_t flag,
                                         const std::string* full_file_name) {
  // One allocation holds the element followed by the name's bytes, which FNom reads from this + 1;
  // the name carries no terminator, so its length is stored.
  void* memory = ::operator new(sizeof(TDatabaseElement) + full_name.size());
  auto* element = new (memory) TDatabaseElement(full_name.size(), object, flag, full_file_name);
  std::memcpy(static_cast<char*>(memory) + sizeof(TDatabaseElement), full_name.data(), full_name.size());
  return element;
}

// Undoes Make: an explicit destructor call, then operator delete on the raw block to match the
// operator new that made it.
void TDatabaseElement::Destroy(TDatabaseElement* element) {
  element->~TDatabaseElement();
  ::operator delete(static_cast<void*>(element));
}

// Adds the element to both indexes before setting the mark, so the mark is set only once the
// object can be found under its name and its names can be found from it.
TDatabaseElement* TDatabaseContent::Add(std::string_view full_name, TSuperXanObject* object, uint8_t flag,
                                        std::string_view full_file_name) {
  TDatabaseElement* element = TDatabaseElement::Make(full_name, object, flag, FileNameCopy(full_file_name));
  names_->Add(element->FNom(), element);
  objects_.Add(element);
  object->SetFlag(kFlagNamed, true);
  return element;
}

void TDatabaseContent::Remove(TDatabaseElement* element) {
  names_->RemoveValue(element->FNom(), element);
  // Remove answers false once the object's last name is gone (or when it had none), and only then
  // is the mark dropped.
  if (!objects_.Remove(element)) element->object()->SetFlag(kFlagNamed, false);
  TDatabaseElement::Destroy(element);
}

// Each pass removes the current newest name, so the loop ends when the object's slot is erased.
void TDatabaseContent::RemoveAllNamesOf(const TSuperXanObject* object) {
  while (TDatabaseElement* element = objects_.Newest(object)) Remove(element);
}

int TDatabaseContent::Count() const { return names_->Count(); }

std::vector<TDatabaseElement*> TDatabaseContent::Elements() const {
  std::vector<TDatabaseElement*> elements;
  elements.reserve(static_cast<size_t>(names_->Count()));
  names_->Iterate([&elements](TStDictNode* node) {
    elements.push_back(node->Value<TDatabaseElement>());
    return true;
  });
  return elements;
}

// Takes a snapshot first, because Remove changes the dictionary that Elements iterates.
void TDatabaseContent::Clear() {
  for (TDatabaseElement* element : Elements()) Remove(element);
}

// ---- Database ------------------------------------------------------------------

TQVLDatabase::TQVLDatabase() : name_stack_(new TNewStringList) {
  // The hooks are installed on construction, so the base object reaches the database by name and
  // by destruction from then on.
  ObjectHooks().object_destroyed = &ObjectDestroyedHook;
  ObjectHooks().name_of = &NameOfHook;
  ObjectHooks().name_of_into_buffer = &NameOfIntoBufferHook;
  StartReflection();
  SetCodecRegistrar(&RegisterCodecHook);
}

void TQVLDatabase::DestroyContent() {
  // A hook is cleared only while it is still this database's, so a hook someone else installed
  // later stays in place.
  if (ObjectHooks().object_destroyed == &ObjectDestroyedHook) ObjectHooks().object_destroyed = nullptr;
  if (ObjectHooks().name_of == &NameOfHook) ObjectHooks().name_of = nullptr;
  if (ObjectHooks().name_of_into_buffer == &NameOfIntoBufferHook) {
    ObjectHooks().name_of_into_buffer = nullptr;
  }
  SetCodecRegistrar(nullptr);
  // Runs after the hooks are removed, so objects losing their names here do not call back into the
  // database being torn down.
  content_.Clear();
  ::xan::FreeObject(name_stack_);
  name_stack_ = nullptr;
  ForgetNamespace();
  TSuperXanObjectSingleton::DestroyContent();
}

TDatabaseElement* TQVLDatabase::RegisterAbsolute(std::string_view full_name, TSuperXanObject* object,
                                                 uint8_t flag) {
  if (object == nullptr) {
    throw ECallerError("Objet nul enregistr\xE9 dans la BD sous le nom " + std::string(full_name));
  }
  // Performs no duplicate check: a name already held is shadowed, as TDatabaseContent::Add
  // describes.
  return content_.Add(full_name, object, flag, {});
}

TDatabaseElement* TQVLDatabase::Register(std::string_view name, TSuperXanObject* object, uint8_t flag) {
  return RegisterAbsolute(Join(CurrentNamespace(), name), object, flag);
}

TDatabaseElement* TQVLDatabase::RegisterFromFile(std::string_view name, TSuperXanObject* object, uint8_t flag,
                                                 std::string_view file_name) {
  if (object == nullptr) {
    throw ECallerError("Objet nul enregistr\xE9 dans la BD sous le nom " + std::string(name));
  }
  const std::string full_name = Join(CurrentNamespace(), name);
  // Unlike Register, a file-defined name that already exists is refused rather than shadowed.
  if (content_.Find(full_name) != nullptr) {
    // [Phase mémoire]
    const std::string text = "[Phase m\xE9moire]\rL'objet [" + full_name + "] est en double dans la BD";
    // Ignore, and any answer other than Abort, goes on to return null with nothing registered.
    if (host::ShowMessage(text, "Erreur", host::MessageIcon::kError, host::MessageButtons::kAbortIgnore) ==
        host::MessageResult::kAbort) {
      ExitOnDialogAbort();
    }
    return nullptr;
  }
  return content_.Add(std::move(full_name), object, flag, file_name);
}

bool TQVLDatabase::Remove(std::string_view full_name) {
  TDatabaseElement* element = content_.Find(full_name);
  if (element == nullptr) return false;
  content_.Remove(element);
  return true;
}

// Removes every name of the object, not only the newest.
void TQVLDatabase::ObjectDestroyed(const TSuperXanObject* object) { content_.RemoveAllNamesOf(object); }

std::string TQVLDatabase::NameOf(const TSuperXanObject* object) const {
  const TDatabaseElement* newest = content_.NewestNameOf(object);
  return newest != nullptr ? std::string(newest->FNom()) : std::string();
}

void TQVLDatabase::NameOfIntoBuffer(const TSuperXanObject* object, TXanStringBuffer& buffer) const {
  const TDatabaseElement* newest = content_.NewestNameOf(object);
  buffer.Assign(newest != nullptr ? newest->FNom() : std::string_view());
}

// A ".." counts only as a whole segment, bounded by the ends or by slashes: "a/../b", "../x" and
// "a/.." climb, "a..b" and "a/..." do not.
bool TQVLDatabase::Climbs(std::string_view path) {
  for (size_t at = path.find(".."); at != std::string_view::npos; at = path.find("..", at + 1)) {
    if ((at == 0 || path[at - 1] == '/') && (at + 2 == path.size() || path[at + 2] == '/')) return true;
  }
  return false;
}

std::string TQVLDatabase::NormalisePath(std::string_view path) {
  // Most names climb nowhere: they are their own normal form.
  if (!Climbs(path)) return std::string(path);
  std::vector<std::string_view> segments;
  size_t start = 0;
  // The bound uses <= so that a trailing slash yields a final empty segment; empty segments are
  // kept, so "a//b" keeps its double slash.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    // ".." drops the previous segment, and at the root it is dropped itself: "a/b/../c" gives
    // "a/c", and "../x" gives "x".
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string normalised;
  normalised.reserve(path.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) normalised += '/';
    normalised.append(segments[i]);
  }
  return normalised;
}

TQVLDatabase::TFound TQVLDatabase::Lookup(std::string_view full_name, bool want_temporary) {
  if (TDatabaseElement* element = content_.Find(full_name)) return {element->object(), false, element};
  return LookupPropertyPath(full_name, want_temporary);
}

// Only the last segment is searched for a dot, so in "v1.0/obj.Size" the dot of "v1.0" is part of
// the object name; everything before the first dot of the last segment must be a registered name.
TQVLDatabase::TFound TQVLDatabase::LookupPropertyPath(std::string_view full_name, bool want_temporary) {
  const size_t last_segment = full_name.rfind('/') + 1;  // npos + 1 is 0
  const size_t dot = full_name.find('.', last_segment);
  if (dot == std::string_view::npos) return {};
  TDatabaseElement* element = content_.Find(full_name.substr(0, dot));
  if (element == nullptr) return {};
  TSuperXanObject* current = element->object();
  bool temporary = false;
  std::string_view path = full_name.substr(dot + 1);
  // Walks "Size.Value" one piece at a time: each property is read from what the previous piece
  // gave, and a null value ends the walk with no answer.
  while (current != nullptr) {
    const size_t next = path.find('.');
    const TPropertyValue value = PropertyValueByName(*current, path.substr(0, next));
    // A temporary value object is freed once its property has been read, so only the final value
    // can outlive the walk.
    if (temporary) ::xan::FreeObject(current);
    current = value.value;
    temporary = value.is_temporary;
    if (next == std::string_view::npos) break;
    path.remove_prefix(next + 1);
  }
  if (current == nullptr) return {};
  // A caller that does not want a made value gets nothing, and the value is freed here rather than
  // leaked.
  if (temporary && !want_temporary) {
    ::xan::FreeObject(current);
    return {};
  }
  return {current, temporary, element};
}

namespace {

// prefix/name (the name alone for an empty prefix) with its ".." segments
// resolved; on the stack when it fits, as every reference a load reads
// makes a few. `climbs` tells whether the prefix or the name has a ".."
// segment (the joined name's segments are theirs).
class TJoinedName {
 public:
  // view_ may point into bytes_, text_, or the caller's name, so the caller's name must outlive
  // the object when it is used alone.
  TJoinedName(std::string_view prefix, std::string_view name, bool climbs) {
    view_ = name;
    if (!prefix.empty()) {
      const size_t size = prefix.size() + 1 + name.size();
      // Joins that fit in the 256-byte buffer need no heap allocation; longer ones go through
      // Join.
      if (size <= sizeof bytes_) {
        std::memcpy(bytes_, prefix.data(), prefix.size());
        bytes_[prefix.size()] = '/';
        std::memcpy(bytes_ + prefix.size() + 1, name.data(), name.size());
        view_ = {bytes_, size};
      } else {
        text_ = Join(prefix, name);
        view_ = text_;
      }
    }
    // Normalisation replaces the joined text, so the view always shows the resolved name.
    if (climbs) {
      text_ = TQVLDatabase::NormalisePath(view_);
      view_ = text_;
    }
  }
  // Copying would leave view_ pointing into the source's bytes_, so copying is deleted.
  TJoinedName(const TJoinedName&) = delete;
  TJoinedName& operator=(const TJoinedName&) = delete;
  std::string_view view() const { return view_; }

 private:
  char bytes_[256];
  std::string text_;
  std::string_view view_;
};

}  // namespace

// For name "x" and context "a/b", the tries run: "x" exactly, "a/b/x" with its property path, "x"
// through its property path, then "a/x" and "x" again; the first object found wins.
TQVLDatabase::TFound TQVLDatabase::Find(std::string_view name, std::string_view context,
                                        bool want_temporary) {
  if (TDatabaseElement* element = content_.Find(name)) return {element->object(), false, element};
  const bool name_climbs = Climbs(name);
  const bool context_climbs = Climbs(context);
  // With no ".." anywhere, every candidate ends with the name's last
  // segment: when that has no ".", no candidate has a property path.
  const bool may_have_path =
      name_climbs || context_climbs || name.find('.', name.rfind('/') + 1) != std::string_view::npos;
  // Where no candidate can have a property path, each try is a single dictionary lookup.
  auto lookup = [&](std::string_view full_name) -> TFound {
    if (may_have_path) return Lookup(full_name, want_temporary);
    if (TDatabaseElement* element = content_.Find(full_name)) return {element->object(), false, element};
    return {};
  };
  {
    const TJoinedName in_context(context, name, context_climbs || name_climbs);
    if (TFound found = lookup(in_context.view()); found.object != nullptr) return found;
    // The name itself was looked up first: only its property path is left.
    if (may_have_path && in_context.view() != name) {
      if (TFound found = LookupPropertyPath(name, want_temporary); found.object != nullptr) return found;
    }
  }
  // Up the context one segment at a time (a normal form has no ".."
  // segment: going up drops the last one), to the root.
  const std::string normal_context = context_climbs ? NormalisePath(context) : std::string();
  // Climbing works on the normalised context, so dropping the last segment really moves up one
  // level.
  std::string_view climbing = context_climbs ? std::string_view(normal_context) : context;
  while (!climbing.empty()) {
    const size_t slash = climbing.rfind('/');
    climbing = slash == std::string_view::npos ? std::string_view() : climbing.substr(0, slash);
    // The last pass, with an empty prefix, tries the name from the root.
    const TJoinedName candidate(climbing, name, name_climbs);
    if (TFound found = lookup(candidate.view()); found.object != nullptr) return found;
  }
  return {};
}

// Each push records one length, so namespace_lengths_ stays the same size as the name stack.
void TQVLDatabase::PushObjectName(std::string_view name) {
  name_stack_->Add(name);
  // A known namespace grows by the name (an explicit one stays), and the
  // pop cuts it back.
  if (!namespace_known_ || explicit_namespace_.has_value()) {
    // An unknown or explicit namespace is not grown here; the kUnknownLength entry makes the
    // matching pop force a rebuild.
    namespace_lengths_.push_back(kUnknownLength);
    return;
  }
  // Records the length before the push so the pop can cut back: from "f/a", pushing "b" records 3
  // and gives "f/a/b", and the pop resizes to "f/a".
  namespace_lengths_.push_back(namespace_.size());
  if (!namespace_.empty()) namespace_ += '/';
  namespace_.append(name);
}

// Pops the name first, then the length recorded by the matching push, so a cut back goes to what
// that push started from.
void TQVLDatabase::PopObjectName() {
  if (name_stack_->IsEmpty()) throw ECallerError("Pile des noms de la BD vide");
  name_stack_->DeleteLast();
  const size_t length = namespace_lengths_.empty() ? kUnknownLength : namespace_lengths_.back();
  if (!namespace_lengths_.empty()) namespace_lengths_.pop_back();
  if (explicit_namespace_.has_value()) return;
  // An unknown length leaves the cached text stale, so it is marked for NamespaceText to rebuild
  // from the stack.
  if (length == kUnknownLength) {
    namespace_known_ = false;
  } else if (namespace_known_) {
    namespace_.resize(length);
  }
}

void TQVLDatabase::ForgetNamespace() {
  namespace_known_ = false;
  // Lengths recorded against the old text are useless for cutting a rebuilt one, so every pending
  // pop is made to force a rebuild.
  std::fill(namespace_lengths_.begin(), namespace_lengths_.end(), kUnknownLength);
}

// Builds the text lazily and caches it in the mutable members; the returned reference is to
// namespace_ itself.
const std::string& TQVLDatabase::NamespaceText() const {
  if (namespace_known_) return namespace_;
  namespace_known_ = true;
  if (explicit_namespace_.has_value()) return namespace_ = *explicit_namespace_;
  std::string joined;
  for (int i = 0; i < name_stack_->Count(); ++i) {
    if (i != 0) joined += '/';
    joined += name_stack_->Get(i);
  }
  if (current_file_ == nullptr) return namespace_ = std::move(joined);
  // With folder "dir" and a stack of "A" and "B" this gives "dir/A/B"; with an empty stack, just
  // "dir".
  return namespace_ = joined.empty() ? current_file_folder_ : current_file_folder_ + "/" + joined;
}

// The folder is part of the namespace, so changing the file invalidates the cached text.
void TQVLDatabase::SetCurrentFile(TSuperXanObject* file, std::string_view folder_path) {
  current_file_ = file;
  current_file_folder_ = std::string(folder_path);
  ForgetNamespace();
}

void TQVLDatabase::ClearCurrentFile() {
  current_file_ = nullptr;
  current_file_folder_.clear();
  ForgetNamespace();
}

// ---- Companion singletons --------------------------------------------------------

std::string TQVLDatabase_DataPackerEnabler::EntryNameFor(std::string_view file_name) const {
  // Only lengths are compared, not characters: with a 5-character prefix, "data/x.txt" gives
  // "x.txt", and a name of 5 characters or fewer gives an empty string.
  return prefix_.size() >= file_name.size() ? std::string() : std::string(file_name.substr(prefix_.size()));
}

// Set marks the helper active and Clear resets all three fields, so active() tells whether
// load_record() and name() belong to a save in progress.
void TQVLDatabase_SaveQVLBinTxtHelper::Set(TSuperXanObject* load_record, std::string_view name) {
  active_ = true;
  load_record_ = load_record;
  name_ = std::string(name);
}

void TQVLDatabase_SaveQVLBinTxtHelper::Clear() {
  active_ = false;
  load_record_ = nullptr;
  name_.clear();
}

}  // namespace xan
