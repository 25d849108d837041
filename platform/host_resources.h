// Named data resources carried inside an executable. They are appended
// after linking, so any build of a program can be given new resources by a
// tool without recompiling:
//
//   [program bytes][data of each resource][directory][footer]
//   directory: u32 count; per resource: u16 name length, name bytes
//              (Windows-1252), u64 offset from the file start, u64 size
//   footer (24 bytes): u64 directory offset, u64 directory size, "XANRES01"
//
// All integers little-endian. Names are found case-insensitively.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"
#include "platform/host_mapping.h"

namespace xan::host {

struct ResourceEntry {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Lists the resources of an executable file; empty when it carries none.
// Throws ECorruptData when a directory is present but malformed.
std::vector<ResourceEntry> ListResources(std::string_view executable_path);

// Size of the program without any resources appended.
uint64_t ProgramSizeWithoutResources(std::string_view executable_path);

// Writes `output_path` as the program bytes of `executable_path` (without
// resources it already carries) followed by `resources` (name -> bytes).
void WriteExecutableWithResources(std::string_view executable_path,
                                  const std::map<std::string, std::string>& resources,
                                  std::string_view output_path);

// The running module's resource file: the executable itself unless a test
// or tool pointed it elsewhere with SetModuleResourceFile.
std::string ModuleResourceFile();
void SetModuleResourceFile(std::string_view path);

// A read stream over one resource of the running module.
class THostResourceStream {
 public:
  // Throws ECallerError naming the resource when the module does not carry it.
  explicit THostResourceStream(std::string_view name);

  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  void Seek(uint64_t position) { position_ = position < size_ ? position : size_; }
  size_t Read(void* buffer, size_t count);

 private:
  THostFile file_;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

bool ModuleHasResource(std::string_view name);

// A read-only view of one resource of the running module, mapped in place
// from the module's file: nothing is copied. Throws ECallerError naming
// the resource when the module does not carry it.
THostMapping MapModuleResource(std::string_view name);

}  // namespace xan::host
