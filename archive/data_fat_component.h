// File tables: for one source of files, which files there are, how large
// and how old each is, and the bytes of one of them. TSuperDataFatComponent
// is the abstract table; TDataFatComponent is an archive's table of
// contents, the object graph its FAT block holds, with one TFileInfo per
// packed file.
//
// Entry record (published properties, in the order the FAT block stores them;
// all declared without defaults, so zeros and false are simply absent):
//
//   Position           int32   file offset of the entry's bytes (>= 100)
//   Size               int32   bytes stored (after compression and encryption)
//   Compress           bool    flag bit 0x02: stored bytes are LZO1X
//   Criptage           enum    flag bits 16-23: etcNoCryptage, etcSimpleCryptage, etcBlowFish
//   HasCRC             bool    flag bit 0x04: XanorCRC is valid
//   XanorCRC           uint32  checksum register of the clear content
//   SizeNonCompressed  int32   size of the clear content
//   XanFichierAge      int32   packed DOS date-time given by the writer
//   FileNameCompressed string  upper-cased full name, compressed (file_name_compressor.h)
//
// An entry with Position 0, Size 0 and no CRC marks a deleted file (a later
// archive hiding an earlier one's copy); it has no bytes.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_name_index.h"
#include "core/memory_stream.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "core/xan_object.h"

namespace xan {

class TDataBigFile;
class TVirtualFileStream;

// The largest clear size an LZO1X stream of n bytes can decode to: a long
// match adds at most 255 bytes per input byte (its length extension bytes).
constexpr int64_t LzoExpansionLimit(int64_t compressed_size) { return 256 * compressed_size + 1024; }

enum enumTypeCryptage : uint8_t { etcNoCryptage = 0, etcSimpleCryptage = 1, etcBlowFish = 2 };
XAN_ENUM_TYPE(enumTypeCryptage, "etcNoCryptage", "etcSimpleCryptage", "etcBlowFish")

class TSuperFileInfo : public TSuperXanObject {
  XAN_CLASS(TSuperFileInfo, TSuperXanObject)

 public:
  static constexpr uint32_t kFlagCompress = 0x02;
  static constexpr uint32_t kFlagHasCRC = 0x04;
  static constexpr unsigned kCriptageShift = 16;
  static constexpr uint32_t kCriptageMask = 0xFFu << kCriptageShift;

  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  bool Compress() const { return HasFlag(kFlagCompress); }
  void SetCompress(bool on) { SetFlag(kFlagCompress, on); }
  enumTypeCryptage Criptage() const {
    return static_cast<enumTypeCryptage>((flags_ & kCriptageMask) >> kCriptageShift);
  }
  void SetCriptage(enumTypeCryptage criptage) {
    flags_ = (flags_ & ~kCriptageMask) | (static_cast<uint32_t>(criptage) << kCriptageShift);
  }
  bool HasCRC() const { return HasFlag(kFlagHasCRC); }
  void SetHasCRC(bool on) { SetFlag(kFlagHasCRC, on); }
  uint32_t XanorCRC() const { return xanor_crc_; }
  void SetXanorCRC(uint32_t crc) { xanor_crc_ = crc; }
  int32_t SizeNonCompressed() const { return size_non_compressed_; }
  void SetSizeNonCompressed(int32_t size) { size_non_compressed_ = size; }
  int32_t XanFichierAge() const { return xan_fichier_age_; }
  void SetXanFichierAge(int32_t age) { xan_fichier_age_ = age; }

  // Where the entry's run of bytes ends (no overflow for any field values).
  int64_t End() const { return static_cast<int64_t>(position_) + size_; }
  // The deletion marker: no bytes, no position, no CRC.
  bool IsDeletionMarker() const { return position_ == 0 && size_ == 0 && !HasCRC(); }

  virtual std::string GetFullFileName() const = 0;

  XAN_PUBLISHED(TSuperFileInfo) {
    return {XanProp<&TSuperFileInfo::position_>("Position"),
            XanProp<&TSuperFileInfo::size_>("Size"),
            XanProp<&TSuperFileInfo::Compress, &TSuperFileInfo::SetCompress>("Compress"),
            XanProp<&TSuperFileInfo::Criptage, &TSuperFileInfo::SetCriptage>("Criptage"),
            XanProp<&TSuperFileInfo::HasCRC, &TSuperFileInfo::SetHasCRC>("HasCRC"),
            XanProp<&TSuperFileInfo::xanor_crc_>("XanorCRC"),
            XanProp<&TSuperFileInfo::size_non_compressed_>("SizeNonCompressed"),
            XanProp<&TSuperFileInfo::xan_fichier_age_>("XanFichierAge")};
  }

 protected:
  int32_t position_ = 0;
  int32_t size_ = 0;
  uint32_t xanor_crc_ = 0;
  int32_t size_non_compressed_ = 0;
  int32_t xan_fichier_age_ = 0;
};

class TFileInfo : public TSuperFileInfo {
  XAN_CLASS(TFileInfo, TSuperFileInfo)

 public:
  const std::string& FileNameCompressed() const { return file_name_compressed_; }
  void SetFileNameCompressed(std::string_view compressed) { file_name_compressed_ = compressed; }
  // Upper-cases the ASCII letters and stores the compressed form;
  // ECallerError for a name no archive can hold.
  void SetFileName(std::string_view name);
  // ECorruptData when the stored name is malformed.
  std::string GetFullFileName() const override;

  XAN_PUBLISHED(TFileInfo) { return {XanProp<&TFileInfo::file_name_compressed_>("FileNameCompressed")}; }

 private:
  std::string file_name_compressed_;
};

// Whether an entry name, taken as a relative path, stays inside the folder
// it is extracted to: not rooted, no drive or stream colon, no ".." segment,
// not ending with a separator.
bool StaysInsideFolder(std::string_view entry_name);

// A ListFiles query over full names ("\" between folders): the folder
// part of the path, where listing starts, and the whole path as a
// wildcard pattern. A "*" among the folders lists recursively from the
// last folder before it (nothing at all when no folder is left).
class TListingMask {
 public:
  // ECallerError for a mask that makes no valid pattern.
  TListingMask(std::string_view path_with_mask, bool recursive);

  bool ListsNothing() const { return lists_nothing_; }
  // With its trailing "\", or empty for the root; ASCII letters upper-cased.
  const std::string& folder() const { return folder_; }
  // Whether a full name that lies under the folder is listed.
  bool Matches(std::string_view full_name) const;

 private:
  std::string folder_;
  bool recursive_;
  bool lists_nothing_ = false;
  std::regex pattern_;
};

// What a file-search filter is shown of one file.
struct TFileSearchRecord {
  std::string name;  // the file-name part
  int32_t size = 0;
  int32_t time = 0;  // packed DOS date-time
};
// Answers whether to keep the file (is_file) or enter the folder; may put
// the name to list in `recorded_name` (left empty: the table's own name).
using TFileSearchFilter = bool (*)(bool is_file, const TFileSearchRecord& record, std::string_view folder,
                                   void* user_value, std::string& recorded_name);

// The abstract file table. Names are full names relative to the table's
// root, folders separated by "\". The base answers nothing: no names,
// false, 0, no stream.
class TSuperDataFatComponent : public TSuperXanObject {
  XAN_CLASS(TSuperDataFatComponent, TSuperXanObject)

 public:
  // Appends the names matching a path whose file-name part is a mask.
  virtual void ListFiles(TNewStringList& names, std::string_view path_with_mask, bool recursive);
  // Appends every name under `folder` whose file-name part is `file_name` (caseless).
  virtual void ListFilesNamed(TNewStringList& names, std::string_view folder, std::string_view file_name);
  // Whether the table has the file; `entry` is its record when the table keeps records.
  virtual bool FindEntry(std::string_view name, TSuperFileInfo*& entry);
  virtual int32_t GetEntryFileAge(std::string_view name, const TSuperFileInfo* entry);
  virtual int32_t GetEntrySize(std::string_view name, const TSuperFileInfo* entry);
  // A new stream with the file's bytes, owned by the caller; `entry` (may be
  // null) is what FindEntry gave.
  virtual TXanMemoryStreamPtr ExtractToMemoryStream(std::string_view name, TSuperFileInfo* entry);
  virtual bool FolderExists(std::string_view folder);
  virtual bool IsArchive() const { return false; }
  virtual std::string GetRootPath() const { return {}; }
  // A stream reading the file in place; the caller owns it.
  virtual TVirtualFileStream* OpenVirtualStream(std::string_view name, TSuperFileInfo* entry);
  // Appends, with the entry as object, the names under `folder` that the filter keeps.
  virtual void ListFilesFiltered(std::string_view folder, TNewStringList& names, void* user_value,
                                 TFileSearchFilter filter);
};

// An archive's table of contents. It owns the entries it was given by
// AddEntry; after a load, it owns the load's objects (entries included).
class TDataFatComponent : public TSuperDataFatComponent {
  XAN_CLASS(TDataFatComponent, TSuperDataFatComponent)

 public:
  static constexpr const char* kNewVersion = "1 JHX";
  static constexpr int32_t kDataStart = 100;  // the header comes first

  TDataFatComponent();

  const std::string& Version() const { return version_; }
  // The entries in the order they were added (never null once loaded or built).
  TNewList* FileInfoList() const { return file_info_list_; }
  // Used by the object reader: the previous list is the reader's to release.
  void SetFileInfoList(TNewList* list) { file_info_list_ = list; }
  int EntryCount() const { return file_info_list_ == nullptr ? 0 : file_info_list_->Count(); }
  TFileInfo* Entry(int index) const { return file_info_list_->Get<TFileInfo>(index); }

  TDataBigFile* archive() const { return archive_; }
  void set_archive(TDataBigFile* archive) { archive_ = archive; }

  // Takes ownership of what a load created (this component excluded).
  void TakeLoadedObjects(TNewList* loaded_objects);
  // Checks a loaded table against the archive: every item an entry, runs
  // inside [100, data_end), sizes consistent, names well formed, no name
  // twice. ECorruptData naming the entry otherwise.
  void CheckLoadedEntries(int64_t data_end) const;

  // The entry of a full name (ASCII case ignored), or null.
  TFileInfo* LookupEntry(std::string_view name) const;
  // The entry of an already compressed, upper-cased name, or null.
  TFileInfo* LookupCompressed(const std::string& compressed_name) const;
  void AddToIndex(TFileInfo* entry);
  // Appends a new entry to FileInfoList, the position list and the index; owned from then on.
  void AddEntry(TFileInfo* entry);
  // Takes the entry out of all three and gives it up unless the load owns it.
  void RemoveEntry(TFileInfo* entry);
  // First fit in position order: the start of the first hole between entries
  // longer than n bytes (a hole of exactly n is not used; the space after
  // the last entry is not a hole).
  bool FindGap(int64_t n, int32_t& position) const;
  // The furthest end of any entry, or 100.
  int32_t EndOfData() const;
  void InsertInPositionList(TFileInfo* entry);
  // Rebuilds the name index and the position list from FileInfoList.
  void RebuildIndexes();
  // Entries ordered by position, then size.
  const std::vector<TFileInfo*>& PositionList() const { return position_list_; }

  void ListFiles(TNewStringList& names, std::string_view path_with_mask, bool recursive) override;
  void ListFilesNamed(TNewStringList& names, std::string_view folder, std::string_view file_name) override;
  bool FindEntry(std::string_view name, TSuperFileInfo*& entry) override;
  int32_t GetEntryFileAge(std::string_view name, const TSuperFileInfo* entry) override;
  int32_t GetEntrySize(std::string_view name, const TSuperFileInfo* entry) override;
  TXanMemoryStreamPtr ExtractToMemoryStream(std::string_view name, TSuperFileInfo* entry) override;
  bool FolderExists(std::string_view folder) override;
  bool IsArchive() const override { return true; }
  std::string GetRootPath() const override;
  // A data-pack stream over the archive file; null when there is no entry.
  TVirtualFileStream* OpenVirtualStream(std::string_view name, TSuperFileInfo* entry) override;
  void ListFilesFiltered(std::string_view folder, TNewStringList& names, void* user_value,
                         TFileSearchFilter filter) override;

  void DestroyContent() override;

  XAN_PUBLISHED(TDataFatComponent) {
    return {XanProp<&TDataFatComponent::version_>("Version"),
            XanProp<&TDataFatComponent::FileInfoList, &TDataFatComponent::SetFileInfoList>("FileInfoList")};
  }

 private:
  struct TGap {
    int64_t start;
    int64_t length;
  };
  // Visits each entry under `folder` in FileInfoList order with its full
  // name, until `visit` answers false.
  template <class Visit>
  void ForEachUnder(std::string_view folder, Visit visit) const;
  // Lists as ListFiles into `names` (when given); stops at the first name
  // when `first_only`. Answers whether a name matched.
  bool ListMatching(TNewStringList* names, std::string_view path_with_mask, bool recursive,
                    bool first_only) const;
  // Recomputes the furthest end and the holes when the layout changed.
  void RefreshLayout() const;

  std::string version_;
  TNewList* file_info_list_ = nullptr;
  // Compressed names compared byte for byte: codes 0x41 and 0x61 are two
  // different folders, so the dictionaries' upper-casing keys cannot serve.
  TEntryNameIndex<TFileInfo> index_;
  std::vector<TFileInfo*> position_list_;
  TDataBigFile* archive_ = nullptr;
  TNewList* loaded_objects_ = nullptr;

  mutable bool layout_valid_ = true;
  mutable int64_t reach_ = kDataStart;
  mutable std::vector<TGap> gaps_;
};

}  // namespace xan
