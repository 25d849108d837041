// A complete little patch for the installer's tests: two real archives
// carrying the new game files, two readmes, all packed as the resources of
// a small program file; an unpatched installation; and a folder of its own
// standing for the installer's folder, so tests can run side by side.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace xan::testing {

struct TPatchContent {
  std::string new_exe;    // "The Tarvolians.exe" after the patch
  std::string new_data1;  // "DataZPatch001.dat"
  std::string new_data2;  // "DataZPatch002.dat"
};

class TPatchFixture {
 public:
  TPatchFixture();
  ~TPatchFixture();

  // The folders (POSIX form): installation, installer's own folder.
  std::string install_dir() const { return root_.path() + "/Jeux/The Tarvolians"; }
  std::string exe_dir() const { return root_.path() + "/installeur"; }
  std::string Installed(const std::string& name) const { return install_dir() + "/" + name; }

  const TPatchContent& content() const { return content_; }

  // The unpatched game executable: 0x150000 bytes, register BEB41AE0.
  static std::string UnpatchedExe();
  // An old data file (another size than the new one).
  static std::string OldData1();

  // Writes an unpatched installation (exe and an old DataZPatch001.dat).
  void MakeUnpatchedInstallation() const;

  // Rebuilds the resource file with other archives (for corrupt-archive cases).
  void SetArchiveResource(const std::string& resource_name, const std::string& archive_bytes);
  // The archive bytes first packed under a resource name.
  const std::string& ArchiveBytes(const std::string& resource_name) const;

 private:
  void WriteResourceFile();

  TTempDir root_;
  TPatchContent content_;
  std::string patch_dat_;
  std::string patch_dat_multi_;
};

// Makes an archive holding (name, bytes) pairs, LZO-compressed when asked;
// returns its bytes. `folder` holds the archive while it is made.
std::string MakeArchive(const std::string& folder,
                        const std::vector<std::pair<std::string, std::string>>& files, bool compress = false);

}  // namespace xan::testing
