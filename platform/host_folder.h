// A folder held open, for writing a tree of files below it. Every name
// below the folder is opened relative to its parent and never through a
// symbolic link, so nothing planted inside the tree can lead a write out
// of it. Names are found as Windows finds them: an existing entry whose
// name differs only in case is the same entry. Each folder reads its
// listing once, on the first name it does not hold exactly, and keeps it
// up to date with what it creates itself, so the cost of a name does not
// grow with the size of the folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/host_file.h"
#include "platform/host_replace.h"

namespace xan::host {

class THostFolder {
 public:
  THostFolder() = default;
  THostFolder(THostFolder&& other) noexcept;
  THostFolder& operator=(THostFolder&& other) noexcept;
  THostFolder(const THostFolder&) = delete;
  THostFolder& operator=(const THostFolder&) = delete;
  ~THostFolder();

  // Opens `path` (framework form), creating it and its parents when
  // missing. The path itself may pass through links: its user named it.
  // Throws EPlatformError.
  static THostFolder OpenOrCreate(std::string_view path);
  // Opens a folder by its exact host path, as a walk of the folders found
  // it (no case resolution). Throws EPlatformError.
  static THostFolder OpenFound(const std::string& host_path);
  // Opens the file `host_name` (exact host name) of this folder for
  // reading, without share-mode markers: for files found by walking the
  // folder, which no opener of ours holds. Throws EPlatformError.
  THostFile OpenFoundFile(const std::string& host_name) const;

  bool IsOpen() const { return fd_ >= 0; }
  // The framework path, for messages.
  const std::string& path() const { return path_; }

  // The sub-folder `name` (one component, Windows-1252), created when
  // missing. Throws EPlatformError naming it when a link, a file or
  // anything else stands in its place, or when the name is not one plain
  // component ("", ".", "..", a separator inside).
  THostFolder Child(std::string_view name);

  // A new file `name` in this folder, for writing. A file of that name
  // (in any case) is replaced only at Commit, through a temporary file
  // renamed over it; a link of that name is replaced, never followed; a
  // folder or a read-only file of that name is refused.
  class TNewFile {
   public:
    TNewFile(TNewFile&& other) noexcept;
    TNewFile& operator=(TNewFile&&) = delete;
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    // Removes what was written unless committed; never throws.
    ~TNewFile();

    THostFile& file() { return file_; }
    // Closes the file (flushing it first when durable) and puts it in
    // place. Throws EPlatformError naming the file.
    void Commit();

   private:
    friend class THostFolder;
    TNewFile() = default;

    int folder_fd_ = -1;
    std::string written_name_;  // host name the data went to
    std::string final_name_;    // host name it must end with
    Durability durability_ = Durability::kDurable;
    THostFile file_;
    bool committed_ = false;
  };
  TNewFile NewFile(std::string_view name, Durability durability);

  // Flushes everything written on the file system holding the folder.
  void SyncFileSystem() const;

 private:
  THostFolder(int fd, std::string path);
  // The host name of an existing entry matching `name` in any case, or "".
  std::string FindEntry(const std::string& host_name);
  void Remember(const std::string& host_name);
  [[noreturn]] void Fail(const char* action, std::string_view name, int error_number) const;

  int fd_ = -1;
  std::string path_;
  // Upper-cased name -> host name; filled on the first miss.
  std::unique_ptr<std::unordered_map<std::string, std::string>> listing_;
  bool listing_complete_ = false;
};

// The host path of `path` (framework form), absolute, with links, "." and
// ".." resolved as far as it exists.
std::string CanonicalHostPath(std::string_view path);

// Calls `visit(host_folder, host_name)` for every file below the folder
// `host_path`, recursively (links to files count as files; links to
// folders are not entered), or once for `host_path` itself when it is a
// file. False when it is neither. Names come as the host spells them.
bool ForEachFileBelow(
    const std::string& host_path,
    const std::function<void(const std::string& host_folder, const std::string& host_name)>& visit);

}  // namespace xan::host
