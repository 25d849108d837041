// The two small files that make an update of the game folder survive a
// crash and let it be undone: the journal of an update in progress and the
// manifest of the last patch. Both sit in the game folder, which other
// users may be able to write, so readers check every field and refuse any
// path that is not a plain name inside the folder.
//
// All integers little-endian. A string is a u16 length then that many
// Windows-1252 bytes. A path is a string naming a file relative to the
// game folder: one or two components joined by "\" (a file of the folder,
// or a file of one of its folders), none empty, "." or "..", and none
// holding "/", ":" or a zero byte. Each file ends with the checksum
// register (core/checksum.h) of every byte before it; a file whose
// checksum does not match, with a reserved byte set or with bytes after
// its last record is corrupt.
//
// Journal (".tarvolians-patch.journal" in the game folder):
//
//   0   8   "XANJRNL1"
//   8   1   kind: 1 patch, 2 restore, 3 repair
//   9   1   phase: 1 preparing (no file of the game replaced yet),
//           2 committing (replacements may have begun)
//   10  2   reserved, 0
//   12  4   step count (at most kMaxSteps)
//   16  4   folder count (at most kMaxSteps)
//   20      the steps, then the folders (paths), then the checksum
//
//   step:  path    target       the file the step changes
//          path    staged       its new content, beside it; "" when the
//                               step removes the target
//          path    keep         where its old content is kept; "" when
//                               the target did not exist
//          path    keep_staged  the name a backup is made under before it
//                               is renamed to keep; "" when keep is a
//                               temporary name
//          u8      flags        1 the target existed, 2 keep is a backup
//                               (kept afterwards; else removed at the end),
//                               4 keep already held a backup (replaced by
//                               this one); other bits 0
//          u64 u32 old size and checksum (0 0 when the target did not exist)
//          u64 u32 new size and checksum (0 0 when the step removes it,
//                  or while preparing)
//
//   folders: the folders the update creates, to remove again if it is undone.
//
// Manifest ("Old\tarvolians-patch.manifest"):
//
//   0   8   "XANMANI1"
//   8   4   record count (at most kMaxSteps)
//   12      the records, then the checksum
//
//   record: path    name     the game file the patch wrote (one component)
//           path    backup   where its old content was kept; "" when the
//                            patch added the file
//           u64 u32 old size and checksum (0 0 when added)
//           u64 u32 new size and checksum
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xan {

inline constexpr uint32_t kMaxSteps = 64;
inline constexpr size_t kMaxPathLength = 1024;
// The largest journal and manifest these rules allow (every count and
// path at its limit): a larger file is refused before it is read.
inline constexpr uint64_t kMaxJournalBytes =
    20 + kMaxSteps * (4 * (2 + kMaxPathLength) + 1 + 24) + kMaxSteps * (2 + kMaxPathLength) + 4;
inline constexpr uint64_t kMaxManifestBytes = 12 + kMaxSteps * (2 * (2 + kMaxPathLength) + 24) + 4;

enum class TUpdateKind : uint8_t { kPatch = 1, kRestore = 2, kRepair = 3 };
enum class TUpdatePhase : uint8_t { kPreparing = 1, kCommitting = 2 };

struct TContentId {
  uint64_t size = 0;
  uint32_t checksum = 0;
  bool operator==(const TContentId&) const = default;
};

struct TJournalStep {
  std::string target;
  std::string staged;       // "" : the step removes the target
  std::string keep;         // "" : the target did not exist
  std::string keep_staged;  // "" unless keep is a backup
  bool existed = false;
  bool keep_is_backup = false;
  bool keep_existed = false;
  TContentId old_content;
  TContentId new_content;
  bool operator==(const TJournalStep&) const = default;
};

struct TJournal {
  TUpdateKind kind = TUpdateKind::kPatch;
  TUpdatePhase phase = TUpdatePhase::kPreparing;
  std::vector<TJournalStep> steps;
  std::vector<std::string> created_folders;
  bool operator==(const TJournal&) const = default;
};

struct TManifestRecord {
  std::string name;
  std::string backup;  // "" : added by the patch
  TContentId old_content;
  TContentId new_content;
  bool operator==(const TManifestRecord&) const = default;
};

std::vector<uint8_t> EncodeJournal(const TJournal& journal);
// Throws ECorruptData.
TJournal DecodeJournal(std::span<const uint8_t> bytes);

std::vector<uint8_t> EncodeManifest(const std::vector<TManifestRecord>& records);
// Throws ECorruptData.
std::vector<TManifestRecord> DecodeManifest(std::span<const uint8_t> bytes);

// Whether `path` is a path in the sense above (relative, one or two plain
// components; "" is not).
bool IsPlainRelativePath(std::string_view path);

}  // namespace xan
