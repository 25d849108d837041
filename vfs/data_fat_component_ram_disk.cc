// The memory-stream cache as a file table. Its listings follow the
// archive's rules (a mask matches the end of a full name; a "*" among the
// folders lists recursively from the folder before it).
#include "vfs/data_fat_component_ram_disk.h"

#include <vector>

#include "archive/virtual_file_stream.h"
#include "core/file_utils.h"
#include "core/new_string_list.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Turns every '/' into '\' so cached names and folder prefixes compare alike whichever separator
// they were written with; "maps/a.txt" becomes "maps\a.txt".
std::string WithBackslashes(std::string_view path) {
  std::string text(path);
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// An empty folder stays empty, so it matches every cached name; "maps" and "maps/" both become
// "maps\", which keeps "maps2\x" from matching.
std::string AsFolder(std::string_view folder) {
  std::string text = WithBackslashes(folder);
  if (!text.empty() && text.back() != '\\') text.push_back('\\');
  return text;
}

bool StartsWithCaseless(std::string_view name, std::string_view prefix) {
  // The size test keeps substr in range; an empty prefix matches any name.
  return name.size() >= prefix.size() && CompareTextCaseless(name.substr(0, prefix.size()), prefix) == 0;
}

// Cached names under `folder` ("" or ending with "\"), in the cache's order.
std::vector<std::string> NamesUnder(const TSuperMemoryStreamManagor& cache, std::string_view folder) {
  std::vector<std::string> names;
  for (std::string& name : cache.FileNames()) {
    // Only the test uses the backslash form: the name kept is the one the cache holds.
    if (StartsWithCaseless(WithBackslashes(name), folder)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

XAN_IMPLEMENT_CLASS(TDataFatComponent_RamDisk)

TDataFatComponent_RamDisk::TDataFatComponent_RamDisk(std::string_view root, int32_t cache_limit_kb)
    : root_(root), cache_(new TSuperMemoryStreamManagor(cache_limit_kb)) {}

void TDataFatComponent_RamDisk::ListFiles(TNewStringList& names, std::string_view path_with_mask,
                                          bool recursive) {
  // Names are first narrowed to the mask's folder, then each name, in backslash form, is tested
  // against the mask; the cached spelling is what gets added.
  const TListingMask mask(path_with_mask, recursive);
  if (mask.ListsNothing()) return;
  for (const std::string& name : NamesUnder(*cache_, mask.folder())) {
    if (mask.Matches(WithBackslashes(name))) names.Add(name);
  }
}

void TDataFatComponent_RamDisk::ListFilesNamed(TNewStringList& names, std::string_view folder,
                                               std::string_view file_name) {
  // Only the file name part is compared, caselessly, at any depth under the folder: folder "maps"
  // and "a.txt" find both "maps\a.txt" and "maps\sub\a.txt".
  for (const std::string& name : NamesUnder(*cache_, AsFolder(folder))) {
    if (SameTextCaseless(FileNamePart(name), file_name)) names.Add(name);
  }
}

bool TDataFatComponent_RamDisk::FindEntry(std::string_view name, TSuperFileInfo*& entry) {
  // The cache has no entry record, so the entry is null and later calls look the name up again by
  // name.
  entry = nullptr;
  return cache_->Contains(name);
}

int32_t TDataFatComponent_RamDisk::GetEntryFileAge(std::string_view name, const TSuperFileInfo*) {
  const TMemoryStreamInfo* cached = cache_->Entry(name);
  // -1 when the name is not cached; the age is the one stored with the cached stream.
  return cached == nullptr ? -1 : static_cast<int32_t>(cached->XanFileAge);
}

int32_t TDataFatComponent_RamDisk::GetEntrySize(std::string_view name, const TSuperFileInfo*) {
  const TMemoryStreamInfo* cached = cache_->Entry(name);
  return cached == nullptr ? -1 : static_cast<int32_t>(cached->MemoryStreamSize);
}

TXanMemoryStreamPtr TDataFatComponent_RamDisk::ExtractToMemoryStream(std::string_view name, TSuperFileInfo*) {
  TXanMemoryStreamPtr stream = cache_->GetStream(name);
  // Rewound so the reader starts at the first byte whatever position the stream was left at.
  if (stream != nullptr) stream->SetPosition(0);
  return stream;
}

bool TDataFatComponent_RamDisk::FolderExists(std::string_view folder) {
  TObjectPtr<TNewStringList> names(new TNewStringList());
  // True as soon as any cached file lies at any depth under the folder; an empty folder tests the
  // whole cache.
  ListFiles(*names, AsFolder(folder) + "*.*", true);
  return !names->IsEmpty();
}

TVirtualFileStream* TDataFatComponent_RamDisk::OpenVirtualStream(std::string_view name,
                                                                 TSuperFileInfo* entry) {
  return new TVirtualFileStream_RamDisk(this, entry, name);
}

void TDataFatComponent_RamDisk::ListFilesFiltered(std::string_view folder, TNewStringList& names,
                                                  void* user_value, TFileSearchFilter filter) {
  const std::string under = AsFolder(folder);
  TFileSearchRecord record;
  std::string recorded_name;
  for (const std::string& name : NamesUnder(*cache_, under)) {
    const TMemoryStreamInfo* cached = cache_->Entry(name);
    record.name = FileNamePart(name);
    // The size and age are narrowed to 32 bits for the search record.
    record.size = static_cast<int32_t>(cached->MemoryStreamSize);
    record.time = static_cast<int32_t>(cached->XanFileAge);
    // Cleared for each file so a name the filter set for an earlier file is not reused.
    recorded_name.clear();
    // The name minus its file part, separator kept: "maps\sub\a.txt" gives "maps\sub\".
    const std::string directory = name.substr(0, name.size() - record.name.size());
    // With no filter every file is listed; a filter may reject a file or give the name to list in
    // place of the cached one.
    if (filter == nullptr || filter(true, record, directory, user_value, recorded_name)) {
      names.Add(recorded_name.empty() ? name : recorded_name);
    }
  }
}

void TDataFatComponent_RamDisk::DestroyContent() {
  ::xan::FreeObject(cache_);
  cache_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
