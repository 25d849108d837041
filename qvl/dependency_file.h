// Dependency files: which files a generated twin was built from, and how
// old each was. A parse records in its dependency packet every file that
// defined a template, a semantic-group entry or a named object it used;
// after the twin is written, the other files of the packet become
// TDependencyFile records saved as QVL text beside the source
// ("a.dependency.Q$V$L", with the packet itself in "a.dependency.Q$V$L_Debug").
// The twin stays current while every recorded file still has its recorded
// packed date and no record is missing or malformed.
//
// A dependency file is untrusted text: one that does not parse, holds
// anything but TDependencyFile records, or a record without a name or with
// a date that cannot be, makes the twin stale (with a warning); it never
// stops the load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/new_string_list.h"
#include "core/singleton.h"

namespace xan {

class TQVLLoadInstance;

class TDependencyFile : public TSuperXanObject {
  XAN_CLASS(TDependencyFile, TSuperXanObject)
  XAN_PUBLISHED(TDependencyFile) {
    return {XanProp<&TDependencyFile::full_file_name_>("FullFileName"),
            XanProp<&TDependencyFile::file_age_string_>("FileAgeString"),
            XanProp<&TDependencyFile::file_age_integer_string_>("FileAgeIntegerString")};
  }

 public:
  TDependencyFile() = default;
  // A record of the file (data-relative name) with its packed date.
  TDependencyFile(std::string_view full_file_name, int32_t file_age);

  const std::string& FullFileName() const { return full_file_name_; }
  // "dd/mm/yy hh:nn:ss:zzz".
  const std::string& FileAgeString() const { return file_age_string_; }
  // The packed date as a decimal number.
  const std::string& FileAgeIntegerString() const { return file_age_integer_string_; }
  // The recorded packed date; -1 when the text is not a 32-bit number.
  int32_t RecordedAge() const;

 private:
  std::string full_file_name_;
  std::string file_age_string_;
  std::string file_age_integer_string_;
};

// The files a parse depended on, filled while it runs: the files that
// defined the templates, the semantic-group entries and the named objects
// it used (data-relative names, each once per list).
class TDependencyPacket : public TSuperXanObject {
  XAN_CLASS(TDependencyPacket, TSuperXanObject)

 public:
  TDependencyPacket();
  TNewStringList& templates() const { return *templates_; }
  TNewStringList& groups() const { return *groups_; }
  TNewStringList& objects() const { return *objects_; }
  // Every file of the three lists once, in order, less `except`.
  std::vector<std::string> Files(std::string_view except) const;
  void DestroyContent() override;

 private:
  TNewStringList* templates_;
  TNewStringList* groups_;
  TNewStringList* objects_;
};

// "dd/mm/yy hh:nn:ss:zzz" of a packed date.
std::string FormatFileAge(int32_t packed_date);

// The name without its extension, then ".dependency.Q$V$L".
std::string DependencyFileName(std::string_view name);

// After a twin of `source` was written: writes its dependency file and the
// debug copy of the packet, or, when it depends on no other file, deletes
// both and the dependency file's own twin. Failures to write are warnings.
void WriteDependencyFile(std::string_view source, const TQVLLoadInstance& load);

// Whether every file recorded for `source` still has its recorded date.
// A missing dependency file counts as current (nothing to check).
bool DependenciesCurrent(std::string_view source);

// Makes the text language's dependency records fill the packets of the
// running parse and of loads.
void InstallDependencyRecording();

}  // namespace xan
