// File tables: the entry records, the abstract table and the archive's
// table of contents with its name index, position list and listings.
#include "archive/data_fat_component.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "archive/data_big_file.h"
#include "archive/file_name_compressor.h"
#include "archive/virtual_file_stream.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Orders entries by position, then by size. The position list is kept sorted by this order for
// binary searches. Two entries with the same position and size compare equal, so lookups inside
// such a run still need a pointer comparison.
bool PositionOrder(const TFileInfo* a, const TFileInfo* b) {
  if (a->Position() != b->Position()) return a->Position() < b->Position();
  return a->Size() < b->Size();
}

// Table names and listing masks use backslashes, so a caller's forward slashes are turned into
// backslashes before any comparison.
std::string WithBackslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Builds the table-entry message from the index, the quoted name when one is known, and the
// problem, adding a closing period only when the problem lacks one. A problem already ending in
// "." is not given a second one.
[[noreturn]] void FailEntry(int index, std::string_view name, const std::string& problem) {
  std::string what = "Entr\xE9"
                     "e n\xB0" +
                     std::to_string(index);  // Entrée n°
  if (!name.empty()) what += " \"" + std::string(name) + "\"";
  const bool has_period = !problem.empty() && problem.back() == '.';
  throw ECorruptData(what + " de la FAT : " + problem + (has_period ? "" : "."));
}

}  // namespace

XAN_IMPLEMENT_CLASS(TSuperFileInfo)
XAN_IMPLEMENT_CLASS(TFileInfo)
XAN_IMPLEMENT_CLASS(TSuperDataFatComponent)
XAN_IMPLEMENT_CLASS(TDataFatComponent)

// ---- Entries -------------------------------------------------------------------

void TFileInfo::SetFileName(std::string_view name) {
  // The name is upper-cased (ASCII) before compression, and lookups upper-case theirs the same
  // way, so ASCII case never distinguishes two entries.
  file_name_compressed_ = FileNameCompressor().CompressFullName(UpperAscii(name));
}

// Decompression can throw ECorruptData on a malformed stored name; CheckLoadedEntries catches that
// to report the entry by index.
std::string TFileInfo::GetFullFileName() const {
  return FileNameCompressor().DecompressFullName(file_name_compressed_);
}

// Refuses empty names, names starting with a separator, any colon, any ".." segment, and a
// trailing separator. Empty segments in the middle pass. For example, "A\..\B" fails on its ".."
// segment, "A\B\" fails because its last segment is empty, and "A\\B" passes.
bool StaysInsideFolder(std::string_view entry_name) {
  if (entry_name.empty() || IsPathSeparator(entry_name.front()) ||
      entry_name.find(':') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < entry_name.size() && !IsPathSeparator(entry_name[end])) ++end;
    const std::string_view segment = entry_name.substr(start, end - start);
    if (segment == "..") return false;
    // Reaching the end means this is the last segment; it must name something.
    if (end == entry_name.size()) return !segment.empty();
    start = end + 1;
  }
}

// ---- Listing masks -----------------------------------------------------------------

TListingMask::TListingMask(std::string_view path_with_mask, bool recursive) : recursive_(recursive) {
  // folder_ is the upper-cased prefix up to and including the last backslash. A wildcard in it is
  // cut away segment by segment, and the listing then becomes recursive. Example: "A\*\B\*.TXT"
  // first gives folder "A\*\B\", then "A\*\", then "A\". A wildcard in the first segment leaves
  // nothing, so the mask lists nothing.
  const std::string path = WithBackslashes(path_with_mask);
  const size_t last_separator = path.rfind('\\');
  if (last_separator != std::string::npos) folder_ = UpperAscii(path.substr(0, last_separator + 1));
  if (folder_.find('*') != std::string::npos) {
    while (folder_.find('*') != std::string::npos) {
      folder_.pop_back();
      const size_t cut = folder_.rfind('\\');
      folder_.resize(cut == std::string::npos ? 0 : cut + 1);
    }
    lists_nothing_ = folder_.empty();
    recursive_ = true;
  }
  try {
    // No "^": the mask may match the tail of a longer name.
    pattern_ = std::regex(WildcardToRegex(path) + "$");
  } catch (const std::regex_error&) {
    throw ECallerError("Masque de recherche invalide : \"" + std::string(path_with_mask) + "\".");
  }
}

// Called only with names already under folder_. When the listing is not recursive, any backslash
// at or after the folder prefix means a deeper name, which is refused before the regex runs.
bool TListingMask::Matches(std::string_view full_name) const {
  if (lists_nothing_) return false;
  if (!recursive_ && full_name.find('\\', folder_.size()) != std::string_view::npos) return false;
  return std::regex_search(UpperCp1252(full_name), pattern_);
}

// ---- The abstract table ----------------------------------------------------------

void TSuperDataFatComponent::ListFiles(TNewStringList&, std::string_view, bool) {}
void TSuperDataFatComponent::ListFilesNamed(TNewStringList&, std::string_view, std::string_view) {}

// The out-parameter is cleared so a caller testing it never sees a stale pointer.
bool TSuperDataFatComponent::FindEntry(std::string_view, TSuperFileInfo*& entry) {
  entry = nullptr;
  return false;
}

int32_t TSuperDataFatComponent::GetEntryFileAge(std::string_view, const TSuperFileInfo*) { return 0; }
int32_t TSuperDataFatComponent::GetEntrySize(std::string_view, const TSuperFileInfo*) { return 0; }

TXanMemoryStreamPtr TSuperDataFatComponent::ExtractToMemoryStream(std::string_view, TSuperFileInfo*) {
  return nullptr;
}

bool TSuperDataFatComponent::FolderExists(std::string_view) { return false; }

TVirtualFileStream* TSuperDataFatComponent::OpenVirtualStream(std::string_view, TSuperFileInfo*) {
  return nullptr;
}

void TSuperDataFatComponent::ListFilesFiltered(std::string_view, TNewStringList&, void*, TFileSearchFilter) {}

// ---- The archive's table -----------------------------------------------------------

TDataFatComponent::TDataFatComponent() : version_(kNewVersion) {
  // The object reader sets FileInfoList itself (or leaves it out when the
  // stored list was empty); only a table built here needs one.
  if (!ObjectSwitches().constructing_for_load) {
    // A table being loaded gets its list from the reader, so a list is created only for a table
    // built directly.
    file_info_list_ = new TNewList();
  }
}

// Takes ownership of every object the load created; only one such list may be taken.
// DestroyContent frees them.
void TDataFatComponent::TakeLoadedObjects(TNewList* loaded_objects) {
  CoreAssert(loaded_objects_ == nullptr, "TDataFatComponent : objets charg\xE9s d\xE9j\xE0 pris");
  loaded_objects_ = loaded_objects;
}

// Validates a freshly loaded table against the end of its data area. A null list means the stored
// list was empty. Each item must be a distinct TFileInfo with a decodable name. Deletion markers
// skip the size and position checks. Duplicate names are caught later by RebuildIndexes.
void TDataFatComponent::CheckLoadedEntries(int64_t data_end) const {
  if (file_info_list_ == nullptr) return;
  std::unordered_set<const TSuperXanObject*> seen;
  seen.reserve(static_cast<size_t>(file_info_list_->Count()));
  for (int i = 0; i < file_info_list_->Count(); ++i) {
    const TSuperXanObject* item = file_info_list_->Object(i);
    if (item == nullptr || !item->Is<TFileInfo>())
      FailEntry(i, {},
                "ce n'est pas une entr\xE9"
                "e de fichier");
    if (!seen.insert(item).second) FailEntry(i, {}, "elle figure deux fois dans la liste");
    const auto& entry = static_cast<const TFileInfo&>(*item);
    std::string name;
    try {
      name = entry.GetFullFileName();
    } catch (const ECorruptData& error) {
      // The name could not be decoded, so the message names the entry by its index only.
      FailEntry(i, {}, error.what());
    }
    if (entry.IsDeletionMarker()) continue;
    if (entry.Criptage() > etcBlowFish) FailEntry(i, name, "type de cryptage inconnu");
    if (entry.Size() < 0 || entry.SizeNonCompressed() < 0) FailEntry(i, name, "taille n\xE9gative");
    if (entry.Position() < kDataStart || entry.End() > data_end) {
      FailEntry(i, name,
                "ses octets sortent de la zone de donn\xE9"
                "es");
    }
    if (!entry.Compress() && entry.Size() != entry.SizeNonCompressed()) {
      FailEntry(i, name,
                "taille stock\xE9"
                "e et taille d\xE9"
                "compress\xE9"
                "e diff\xE8rent");
    }
    // A compressed entry cannot claim a clear size larger than LZO can expand its stored size to.
    if (entry.Compress() && entry.SizeNonCompressed() > LzoExpansionLimit(entry.Size())) {
      FailEntry(i, name,
                "taille d\xE9"
                "compress\xE9"
                "e impossible pour sa taille stock\xE9"
                "e");
    }
  }
}

// A name the compressor cannot express yields null instead of an exception, since no entry can be
// stored under it.
TFileInfo* TDataFatComponent::LookupEntry(std::string_view name) const {
  const std::optional<std::string> key = FileNameCompressor().TryCompressFullName(UpperAscii(name));
  if (!key) return nullptr;
  return LookupCompressed(*key);
}

TFileInfo* TDataFatComponent::LookupCompressed(const std::string& compressed_name) const {
  return index_.Find(compressed_name);
}

void TDataFatComponent::AddToIndex(TFileInfo* entry) { index_.Assign(entry); }

// An entry must go into all three structures (list, position list and name index), or lookups,
// hole finding and removal disagree.
void TDataFatComponent::AddEntry(TFileInfo* entry) {
  file_info_list_->Add(entry);
  InsertInPositionList(entry);
  AddToIndex(entry);
}

// equal_range narrows the search to entries with the same position and size. If the entry's fields
// changed since it was inserted, it falls outside that range, so the whole list is searched
// instead. Removing an entry may open a hole, so the layout is rebuilt on the next use.
void TDataFatComponent::RemoveEntry(TFileInfo* entry) {
  file_info_list_->RemoveItem(entry);
  const auto [first, last] =
      std::equal_range(position_list_.begin(), position_list_.end(), entry, PositionOrder);
  auto at = std::find(first, last, entry);
  if (at == last) at = std::find(position_list_.begin(), position_list_.end(), entry);
  if (at != position_list_.end()) position_list_.erase(at);
  index_.Erase(entry);
  layout_valid_ = false;
  FreeObjectUnlessHeld(entry);
}

// Rebuilds, lazily, the holes and the furthest end from the sorted position list. Example: runs
// [100,150) and [200,260) give one hole {150,50} and an end of 260. A single run at 300 gives no
// hole and an end of 300; an empty table gives an end of 100.
void TDataFatComponent::RefreshLayout() const {
  if (layout_valid_) return;
  gaps_.clear();
  reach_ = kDataStart;
  // With one entry there is no hole at all, not even before it.
  const bool holes_count = position_list_.size() >= 2;
  for (const TFileInfo* entry : position_list_) {
    if (holes_count && entry->Position() > reach_) gaps_.push_back({reach_, entry->Position() - reach_});
    // The furthest end so far, not the previous entry's end: a zero-size
    // entry (or a forged overlap) must not open a hole inside a live run.
    reach_ = std::max(reach_, entry->End());
  }
  layout_valid_ = true;
}

// Takes the first hole, in position order, that is strictly longer than n, so a hole of exactly n
// bytes is passed over. With a 50-byte hole, n=49 uses it and n=50 does not.
bool TDataFatComponent::FindGap(int64_t n, int32_t& position) const {
  RefreshLayout();
  for (const TGap& gap : gaps_) {
    if (n < gap.length) {
      position = static_cast<int32_t>(gap.start);
      return true;
    }
  }
  return false;
}

// kDataStart when there are no entries, since reach_ starts there.
int32_t TDataFatComponent::EndOfData() const {
  RefreshLayout();
  return static_cast<int32_t>(reach_);
}

// An entry that does not sort before the last one is appended. Otherwise upper_bound puts it after
// any equal keys, keeping insertion order among them.
void TDataFatComponent::InsertInPositionList(TFileInfo* entry) {
  // Writers append at the end of data: compare with the last entry before
  // searching the whole list.
  const auto at = position_list_.empty() || !PositionOrder(entry, position_list_.back())
                      ? position_list_.end()
                      : std::upper_bound(position_list_.begin(), position_list_.end(), entry, PositionOrder);
  const bool appended = at == position_list_.end();
  position_list_.insert(at, entry);
  // Writers append at the end of data: keep the layout current for them
  // instead of a full pass per added entry.
  if (!layout_valid_) return;
  // Going from one entry to two makes the hole before the first entry count. Example: an entry at
  // 300 alone has no hole; adding one at 400 must produce the hole {100,200}. That needs a full
  // rebuild, as does any insertion in the middle.
  if (!appended || position_list_.size() <= 2) {
    layout_valid_ = false;
    return;
  }
  // Same step as RefreshLayout's loop, applied to the appended entry only.
  if (entry->Position() > reach_) gaps_.push_back({reach_, entry->Position() - reach_});
  reach_ = std::max(reach_, entry->End());
}

// Run after a load. It supplies the list the reader may have left out, refuses a second entry of
// the same name with ECorruptData, and stable-sorts so that entries with equal positions and sizes
// keep their list order.
void TDataFatComponent::RebuildIndexes() {
  if (file_info_list_ == nullptr) file_info_list_ = new TNewList();
  const int count = file_info_list_->Count();
  index_.Clear();
  index_.Reserve(static_cast<size_t>(count));
  position_list_.clear();
  position_list_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TFileInfo* entry = Entry(i);
    if (!index_.Insert(entry)) {
      FailEntry(i, entry->GetFullFileName(), "un autre fichier porte d\xE9j\xE0 ce nom");
    }
    position_list_.push_back(entry);
  }
  std::stable_sort(position_list_.begin(), position_list_.end(), PositionOrder);
  layout_valid_ = false;
}

// ---- Listings -----------------------------------------------------------------------

template <class Visit>
void TDataFatComponent::ForEachUnder(std::string_view folder, Visit visit) const {
  if (file_info_list_ == nullptr) return;
  const TFullFileNameCompressor& compressor = FileNameCompressor();
  const std::string compressed_folder = compressor.CompressFolderPath(folder);
  std::string full_name;
  for (int i = 0; i < file_info_list_->Count(); ++i) {
    TFileInfo& entry = *Entry(i);
    if (compressor.IsUnderFolder(compressed_folder, entry, full_name, folder) && !visit(entry, full_name)) {
      return;
    }
  }
}

// With null names it only tests for a match; first_only stops at the first one.
bool TDataFatComponent::ListMatching(TNewStringList* names, std::string_view path_with_mask, bool recursive,
                                     bool first_only) const {
  const TListingMask mask(path_with_mask, recursive);
  if (mask.ListsNothing()) return false;
  bool found = false;
  ForEachUnder(mask.folder(), [&](TFileInfo&, const std::string& full_name) {
    if (!mask.Matches(full_name)) return true;
    found = true;
    if (names != nullptr) names->Add(full_name);
    return !first_only;
  });
  return found;
}

void TDataFatComponent::ListFiles(TNewStringList& names, std::string_view path_with_mask, bool recursive) {
  ListMatching(&names, path_with_mask, recursive, false);
}

// Only the last name part is compared, ignoring case, for entries the compressor places under the
// folder.
void TDataFatComponent::ListFilesNamed(TNewStringList& names, std::string_view folder,
                                       std::string_view file_name) {
  ForEachUnder(WithBackslashes(folder), [&](TFileInfo&, const std::string& full_name) {
    if (SameTextCaseless(FileNamePart(full_name), file_name)) names.Add(full_name);
    return true;
  });
}

bool TDataFatComponent::FindEntry(std::string_view name, TSuperFileInfo*& entry) {
  entry = LookupEntry(name);
  return entry != nullptr;
}

// A supplied entry skips the name lookup; a missing entry gives 0.
int32_t TDataFatComponent::GetEntryFileAge(std::string_view name, const TSuperFileInfo* entry) {
  if (entry == nullptr) entry = LookupEntry(name);
  return entry == nullptr ? 0 : entry->XanFichierAge();
}

int32_t TDataFatComponent::GetEntrySize(std::string_view name, const TSuperFileInfo* entry) {
  if (entry == nullptr) entry = LookupEntry(name);
  return entry == nullptr ? 0 : entry->SizeNonCompressed();
}

// A given entry goes straight to the archive without a name lookup. A table not attached to an
// archive cannot extract and throws ECallerError.
TXanMemoryStreamPtr TDataFatComponent::ExtractToMemoryStream(std::string_view name, TSuperFileInfo* entry) {
  if (archive_ == nullptr) {
    throw ECallerError("Table sans archive : impossible d'extraire \"" + std::string(name) + "\".");
  }
  if (entry != nullptr) return archive_->CopyEntryToMemoryStream(*entry);
  return archive_->CopyToMemoryStream(name);
}

// Appends a separator and a recursive "*.*" mask, stopping at the first match. Example:
// "Data/Sounds" becomes "Data\Sounds\*.*".
bool TDataFatComponent::FolderExists(std::string_view folder) {
  std::string mask = WithBackslashes(folder);
  if (!mask.empty() && mask.back() != '\\') mask.push_back('\\');
  return ListMatching(nullptr, mask + "*.*", true, true);
}

std::string TDataFatComponent::GetRootPath() const { return ExeFolderPath(); }

TVirtualFileStream* TDataFatComponent::OpenVirtualStream(std::string_view name, TSuperFileInfo* entry) {
  if (entry == nullptr) entry = LookupEntry(name);
  if (entry == nullptr || archive_ == nullptr) return nullptr;
  return new TVirtualFileStream_DataPack(this, entry, archive_->FileName());
}

// Each entry becomes a search record whose directory is the full name minus its name part. The
// filter may rename the entry through recorded_name, which is cleared first. Without a filter
// every entry is listed, with the entry attached as the list object.
void TDataFatComponent::ListFilesFiltered(std::string_view folder, TNewStringList& names, void* user_value,
                                          TFileSearchFilter filter) {
  TFileSearchRecord record;
  std::string recorded_name;
  ForEachUnder(WithBackslashes(folder), [&](TFileInfo& entry, const std::string& full_name) {
    record.name = FileNamePart(full_name);
    record.size = entry.SizeNonCompressed();
    record.time = entry.XanFichierAge();
    recorded_name.clear();
    const std::string directory = full_name.substr(0, full_name.size() - record.name.size());
    if (filter == nullptr || filter(true, record, directory, user_value, recorded_name)) {
      names.AddObject(recorded_name.empty() ? full_name : recorded_name, &entry);
    }
    return true;
  });
}

// The index and the position list are emptied before the entries are freed, so no pointer outlives
// its entry. The table does not own archive_, which is only cleared.
void TDataFatComponent::DestroyContent() {
  index_.Clear();
  position_list_.clear();
  gaps_.clear();
  // Entries added here and the list, unless the load owns them.
  TNewList::FreeAllUnlessHeld(file_info_list_);
  file_info_list_ = nullptr;
  if (loaded_objects_ != nullptr) {
    // In creation order: an owner is created before what it points at, so
    // each object is released while everything it refers to still exists.
    for (int i = 0; i < loaded_objects_->Count(); ++i) ::xan::FreeObject(loaded_objects_->Object(i));
    loaded_objects_->Clear();
    ::xan::FreeObject(loaded_objects_);
    loaded_objects_ = nullptr;
  }
  archive_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
