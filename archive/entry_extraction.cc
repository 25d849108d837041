// Checked, link-free extraction of archive entries into a folder.
#include "archive/entry_extraction.h"

#include <map>
#include <unordered_map>

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/host_folder.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Collisions reported at most; a forged table of contents may hold thousands.
constexpr size_t kMaxReported = 10;

// The components an entry name is written through, as the archive spells them.
std::vector<std::string> Components(std::string_view entry_name) {
  std::vector<std::string> parts;
  std::string current;
  const auto flush = [&] {
    if (!current.empty() && current != ".") parts.push_back(current);
    current.clear();
  };
  for (const char c : entry_name) {
    if (IsPathSeparator(c)) {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '\\';
    key += UpperCp1252(parts[i]);
  }
  return key;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The opened folders of one extraction, by landing key.
class TFolderTree {
 public:
  explicit TFolderTree(std::string_view target) : root_(host::THostFolder::OpenOrCreate(target)) {}

  host::THostFolder& root() { return root_; }

  // The folder holding the file named by `parts` (all but the last component).
  host::THostFolder& FolderOf(const std::vector<std::string>& parts) {
    return Folder(parts, parts.size() - 1);
  }

 private:
  host::THostFolder& Folder(const std::vector<std::string>& parts, size_t depth) {
    if (depth == 0) return root_;
    const std::string key = Join(parts, depth);
    if (const auto found = opened_.find(key); found != opened_.end()) return found->second;
    host::THostFolder& parent = Folder(parts, depth - 1);
    host::THostFolder child = parent.Child(parts[depth - 1]);
    // Each open folder holds a descriptor: keep a bounded number.
    if (opened_.size() >= kMaxOpened) opened_.clear();
    return opened_.emplace(key, std::move(child)).first->second;
  }

  static constexpr size_t kMaxOpened = 256;
  host::THostFolder root_;
  std::unordered_map<std::string, host::THostFolder> opened_;
};

}  // namespace

std::string LandingKey(std::string_view entry_name) {
  if (!StaysInsideFolder(entry_name)) return {};
  const std::vector<std::string> parts = Components(entry_name);
  return Join(parts, parts.size());
}

void CheckLandingNames(std::string_view archive_name, const std::vector<std::string>& entry_names) {
  std::vector<std::string> problems;
  std::map<std::string, size_t> files;    // landing key -> first entry
  std::map<std::string, size_t> folders;  // folder key -> first entry needing it
  for (size_t i = 0; i < entry_names.size(); ++i) {
    const std::string key = LandingKey(entry_names[i]);
    if (key.empty()) {
      // entrée refusée, son nom sort du dossier cible
      problems.push_back("entr\xE9"
                         "e " +
                         Quoted(entry_names[i]) + " refus\xE9" + "e, son nom sort du dossier cible");
      continue;
    }
    if (const auto [at, added] = files.emplace(key, i); !added) {
      // les entrées … et … seraient écrites dans le même fichier
      problems.push_back("les entr\xE9"
                         "es " +
                         Quoted(entry_names[at->second]) + " et " + Quoted(entry_names[i]) +
                         " seraient \xE9"
                         "crites dans le m\xEAme fichier");
    }
    for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1)) {
      folders.emplace(key.substr(0, cut), i);
    }
  }
  for (const auto& [key, file_index] : files) {
    if (const auto folder = folders.find(key); folder != folders.end()) {
      // l'entrée … serait écrite à la place du dossier de l'entrée …
      problems.push_back("l'entr\xE9"
                         "e " +
                         Quoted(entry_names[file_index]) +
                         " serait \xE9"
                         "crite \xE0" +
                         " la place du dossier de l'entr\xE9"
                         "e " +
                         Quoted(entry_names[folder->second]));
    }
  }
  if (problems.empty()) return;
  std::string text = "Archive " + Quoted(archive_name) +
                     " : extraction refus\xE9"
                     "e : ";
  for (size_t i = 0; i < problems.size() && i < kMaxReported; ++i)
    text += (i == 0 ? "" : " ; ") + problems[i];
  if (problems.size() > kMaxReported)
    text += " ; et " + std::to_string(problems.size() - kMaxReported) + " autres";
  throw ECorruptData(text + ".");
}

void ExtractEntries(TDataBigFile& archive, const std::vector<const TSuperFileInfo*>& entries,
                    std::string_view target_folder, const std::function<void()>& on_written) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const TSuperFileInfo* entry : entries) names.push_back(entry->GetFullFileName());
  CheckLandingNames(archive.FileName(), names);

  TFolderTree tree(target_folder);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<std::string> parts = Components(names[i]);
    host::THostFolder& folder = tree.FolderOf(parts);
    host::THostFolder::TNewFile out = folder.NewFile(parts.back(), host::Durability::kLazy);
    archive.WriteEntryTo(*entries[i], out.file());
    out.Commit();
    if (on_written) on_written();
  }
  // One flush for the whole tree instead of one wait per file.
  tree.root().SyncFileSystem();
}

}  // namespace xan
