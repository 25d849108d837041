// Writing an archive's entries as files below a folder. Names come from
// the archive and cannot be trusted: before anything is written, every name
// must stay inside the folder, and no two entries may land on the same file
// (names equal without regard to case, or one name written two ways, such
// as "A\B" and "a\\.\B") or one entry on a folder another entry needs.
// Writing never follows a symbolic link below the folder (host_folder.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xan {

class TDataBigFile;
class TSuperFileInfo;

// Where an entry name lands below the folder: its components, empty and
// "." ones dropped, folded to upper case as the host matches names, joined
// by "\". Empty when the name does not stay inside the folder.
std::string LandingKey(std::string_view entry_name);

// Throws ECorruptData naming the archive and each offending entry (with
// the entry it collides with) when the names cannot all be written.
void CheckLandingNames(std::string_view archive_name, const std::vector<std::string>& entry_names);

// Checks the names, then writes each entry's checked content below
// `target_folder` (created when missing), calling `on_written` after each.
// A file whose content fails its checks is removed (or, replacing a file,
// never put in place). The files are flushed to disk once, at the end.
// Throws ECorruptData for names or contents, EPlatformError for the files.
void ExtractEntries(TDataBigFile& archive, const std::vector<const TSuperFileInfo*>& entries,
                    std::string_view target_folder, const std::function<void()>& on_written = {});

}  // namespace xan
