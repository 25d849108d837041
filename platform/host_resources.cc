// Reading and writing the resource trailer of an executable.
#include "platform/host_resources.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"
#include "platform/text_encoding.h"

namespace xan::host {
namespace {

// The footer's last 8 bytes. ReadTrailer compares them at offset 16 of the footer, and
// WriteExecutableWithResources appends them after the two u64 fields.
constexpr char kMagic[8] = {'X', 'A', 'N', 'R', 'E', 'S', '0', '1'};
// Two u64 fields (directory offset and size) plus the 8 magic bytes.
constexpr uint64_t kFooterSize = 24;

// Assembles the value from byte 7 down to byte 0, so p[0] is least significant: bytes 01 02 00 00
// 00 00 00 00 give 0x0201.
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Mirror of GetU64: appends 8 bytes, least significant first.
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Owned here and replaced only by SetModuleResourceFile; null means the running executable is
// used.
std::string* g_module_file_override = nullptr;

// program_size is the whole file size when no trailer is found, else the start of the earliest
// resource.
struct Trailer {
  bool present = false;
  uint64_t program_size = 0;
  std::vector<ResourceEntry> entries;
};

// A file shorter than the footer or without the magic is treated as carrying no resources rather
// than as an error; once the magic matches, every inconsistency throws.
Trailer ReadTrailer(std::string_view path) {
  Trailer trailer;
  THostFile file = THostFile::Open(path, FileAccess::kRead, FileShare::kDenyNone);
  const uint64_t file_size = static_cast<uint64_t>(file.Size());
  trailer.program_size = file_size;
  if (file_size < kFooterSize) return trailer;
  uint8_t footer[kFooterSize];
  file.Seek(static_cast<int64_t>(file_size - kFooterSize), SeekOrigin::kBegin);
  file.ReadExact(footer, kFooterSize);
  if (std::memcmp(footer + 16, kMagic, 8) != 0) return trailer;
  const uint64_t dir_offset = GetU64(footer);
  const uint64_t dir_size = GetU64(footer + 8);
  const uint64_t limit = file_size - kFooterSize;
  // The directory must fill exactly the bytes between its offset and the footer, and must hold at
  // least the count. Example: a 1000-byte file gives limit 976, so dir_offset 900 requires
  // dir_size 76.
  if (dir_offset > limit || dir_size != limit - dir_offset || dir_size < 4) {
    throw ECorruptData("R\xE9pertoire de ressources invalide dans \"" + std::string(path) + "\"",
                       file_size - kFooterSize);
  }
  std::string dir(dir_size, '\0');
  file.Seek(static_cast<int64_t>(dir_offset), SeekOrigin::kBegin);
  file.ReadExact(dir.data(), dir.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(dir.data());
  size_t at = 0;
  // Written as a subtraction from the remaining size so a huge n cannot overflow; at never exceeds
  // dir.size().
  auto need = [&](size_t n) {
    if (n > dir.size() - at) {
      throw ECorruptData("R\xE9pertoire de ressources tronqu\xE9", dir_offset + at);
    }
  };
  need(4);
  // p[3] is widened first so shifting it by 24 cannot overflow int.
  const uint32_t count = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  at = 4;
  // Each entry takes at least 18 bytes (2 for the length, 16 for offset and size), which bounds
  // count before any entry is read; a 40-byte directory allows at most 2.
  if (count > (dir.size() - 4) / 18) throw ECorruptData("Trop de ressources", dir_offset);
  uint64_t lowest = dir_offset;
  for (uint32_t i = 0; i < count; ++i) {
    need(2);
    const size_t name_length = p[at] | (p[at + 1] << 8);
    at += 2;
    // The name plus its two u64 fields.
    need(name_length + 16);
    ResourceEntry entry;
    entry.name.assign(dir.data() + at, name_length);
    at += name_length;
    entry.offset = GetU64(p + at);
    entry.size = GetU64(p + at + 8);
    at += 16;
    // Each resource must lie wholly before the directory. Offset is checked first so dir_offset -
    // entry.offset cannot wrap.
    if (entry.offset > dir_offset || entry.size > dir_offset - entry.offset) {
      throw ECorruptData("Ressource \"" + entry.name + "\" hors du fichier", dir_offset + at);
    }
    // With no entries, lowest stays at dir_offset, so the program ends where the directory starts.
    if (entry.offset < lowest) lowest = entry.offset;
    trailer.entries.push_back(std::move(entry));
  }
  // Every directory byte must belong to an entry.
  if (at != dir.size()) throw ECorruptData("Octets en trop dans le r\xE9pertoire", dir_offset + at);
  trailer.present = true;
  trailer.program_size = lowest;
  return trailer;
}

// First match in directory order wins. Names differing only by case are distinct std::map keys
// when written, but only the first of them can be found.
const ResourceEntry* FindEntry(const std::vector<ResourceEntry>& entries, std::string_view name) {
  for (const ResourceEntry& entry : entries) {
    if (SameTextCaseless(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::vector<ResourceEntry> ListResources(std::string_view executable_path) {
  // Each call reopens and reparses the file.
  return ReadTrailer(executable_path).entries;
}

uint64_t ProgramSizeWithoutResources(std::string_view executable_path) {
  return ReadTrailer(executable_path).program_size;
}

void WriteExecutableWithResources(std::string_view executable_path,
                                  const std::map<std::string, std::string>& resources,
                                  std::string_view output_path) {
  // Taken before anything is written, so resources the input already carries are dropped, and an
  // input without a trailer is copied whole.
  const uint64_t program_size = ProgramSizeWithoutResources(executable_path);
  // The replacement first: the output may be the program itself, which
  // the open below holds.
  TReplacement replacement(output_path);
  THostFile in = THostFile::Open(executable_path, FileAccess::kRead, FileShare::kDenyWrite);
  THostFile& out = replacement.file();
  // Copies the program bytes in chunks of at most 64 KiB.
  std::string buffer(1 << 16, '\0');
  uint64_t left = program_size;
  while (left > 0) {
    const size_t chunk = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    in.ReadExact(buffer.data(), chunk);
    out.Write(buffer.data(), chunk);
    left -= chunk;
  }
  std::string directory;
  const uint32_t count = static_cast<uint32_t>(resources.size());
  for (int i = 0; i < 4; ++i) directory.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
  // Resource data starts right after the program bytes; offset advances by each resource's size.
  uint64_t offset = program_size;
  for (const auto& [name, bytes] : resources) {
    // Throwing here leaves the output untouched: the replacement was never committed, so its
    // destructor removes the temporary file.
    if (name.size() > 0xFFFF) throw ECallerError("Nom de ressource trop long");
    out.Write(bytes.data(), bytes.size());
    directory.push_back(static_cast<char>(name.size() & 0xFF));
    directory.push_back(static_cast<char>(name.size() >> 8));
    directory += name;
    PutU64(directory, offset);
    PutU64(directory, bytes.size());
    offset += bytes.size();
  }
  out.Write(directory.data(), directory.size());
  std::string footer;
  // After the loop, offset is where the directory begins, which makes directory offset + size end
  // exactly at the footer, as ReadTrailer requires.
  PutU64(footer, offset);
  PutU64(footer, directory.size());
  footer.append(kMagic, 8);
  out.Write(footer.data(), footer.size());
  // Keep the program's permissions: it must stay executable.
  struct stat info;
  // Reads the mode of the input's open handle, not of the output path.
  if (::fstat(in.native_handle(), &info) != 0) {
    throw EPlatformError("Impossible de lire le fichier", std::string(executable_path), errno);
  }
  // 07777 keeps the permission bits together with the setuid, setgid and sticky bits.
  replacement.SetMode(info.st_mode & 07777);
  // The input is released before the rename, as the output may be the same file.
  in.Close();
  replacement.Commit();
}

std::string ModuleResourceFile() {
  if (g_module_file_override != nullptr) return *g_module_file_override;
  return ExecutablePath();
}

// An empty path returns to the executable itself; the previous override is freed either way.
void SetModuleResourceFile(std::string_view path) {
  delete g_module_file_override;
  g_module_file_override = path.empty() ? nullptr : new std::string(path);
}

// A corrupt or unreadable module answers false instead of throwing.
bool ModuleHasResource(std::string_view name) {
  try {
    return FindEntry(ListResources(ModuleResourceFile()), name) != nullptr;
  } catch (const EXanError&) {
    return false;
  }
}

namespace {

// The module's entry of a resource; ECallerError naming it when missing.
ResourceEntry FindModuleResource(const std::string& module, std::string_view name) {
  const Trailer trailer = ReadTrailer(module);
  const ResourceEntry* entry = FindEntry(trailer.entries, name);
  if (entry == nullptr) {
    throw ECallerError("Ressource \"" + std::string(name) + "\" introuvable dans \"" + module + "\"");
  }
  return *entry;
}

}  // namespace

// Each stream opens its own handle after the entry is found, and its position starts at 0.
THostResourceStream::THostResourceStream(std::string_view name) {
  const std::string module = ModuleResourceFile();
  const ResourceEntry entry = FindModuleResource(module, name);
  file_ = THostFile::Open(module, FileAccess::kRead, FileShare::kDenyNone);
  offset_ = entry.offset;
  size_ = entry.size;
}

// Only the resource's byte range of the module file is mapped.
THostMapping MapModuleResource(std::string_view name) {
  const std::string module = ModuleResourceFile();
  const ResourceEntry entry = FindModuleResource(module, name);
  return THostMapping::MapRange(module, entry.offset, entry.size);
}

// Reads are clamped to the resource's end, and each call seeks to the absolute offset, so Seek
// only needs to move position_. Example: with size 10 at position 8, a request for 5 reads at most
// 2.
size_t THostResourceStream::Read(void* buffer, size_t count) {
  const uint64_t left = size_ - position_;
  if (count > left) count = static_cast<size_t>(left);
  if (count == 0) return 0;
  file_.Seek(static_cast<int64_t>(offset_ + position_), SeekOrigin::kBegin);
  const size_t got = file_.Read(buffer, count);
  position_ += got;
  return got;
}

}  // namespace xan::host
