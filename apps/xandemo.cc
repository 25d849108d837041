// xandemo: deterministic game files for the demo. The same command always
// writes the same bytes: a patched and an unpatched "The Tarvolians.exe",
// and old and new data files, with content that compresses partly (code,
// text records and tables beside noise standing for packed textures).
#include <cstdint>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/checksum.h"
#include "core/memory_stream.h"

namespace xan::tools {
namespace {

constexpr const char* kUsage =
    "Usage: xandemo COMMAND DIR [MEGABYTES]\n"
    "\n"
    "Commands:\n"
    "  new-files DIR     the patch's files: The Tarvolians.exe, DataZPatch001.dat,\n"
    "                    DataZPatch002.dat\n"
    "  old-install DIR   an unpatched installation: The Tarvolians.exe of 0x150000 bytes\n"
    "                    (checksum register BEB41AE0) and an old DataZPatch001.dat\n"
    "\n"
    "With MEGABYTES, the two data files share about that many megabytes (new files),\n"
    "or the old DataZPatch001.dat has about half of them (old installation), for\n"
    "measuring large patches.\n";

// The unpatched executable's size and checksum register, as the usage text gives them. OldInstall
// builds a file of exactly this size and forces its register to this value.
constexpr uint32_t kUnpatchedSize = 0x150000;
constexpr uint32_t kUnpatchedChecksum = 0xBEB41AE0u;

// A small deterministic generator. Each seed yields one fixed sequence, which is why every command
// writes the same bytes on each run.
class TDemoRandom {
 public:
  explicit TDemoRandom(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd increment, wrapping modulo 2^64. It then scrambles
  // a copy with two xor-shift-and-multiply rounds and a final xor-shift, and returns that copy.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces a full 64-bit draw to 0..bound-1 by remainder. Every caller passes a nonzero constant
  // bound.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {"unite",    "terrien", "magicien", "galactique", "bouclier", "tourelle",
                                  "mana",     "cristal", "vaisseau", "archipel",   "jungle",   "vulnerie",
                                  "capitale", "strogg",  "texture",  "animation",  "sort",     "portee",
                                  "degats",   "vitesse", "armure"};

// Writes whole records (a header line, six "word = number" lines and an "end" line, all with CRLF
// endings) until at least `bytes` were added, then cuts back to exactly `bytes`. The last record
// is usually cut short. Record numbers restart at 0 on each call. With bytes 10, the 23-byte first
// header line is written and only its first 10 bytes stay; with bytes 0 nothing is added.
void AppendText(std::string& out, TDemoRandom& random, size_t bytes) {
  const size_t end = out.size() + bytes;
  int record = 0;
  while (out.size() < end) {
    out += "object Unite" + std::to_string(record++) + ": TUnite\r\n";
    for (int field = 0; field < 6; ++field) {
      out += "   ";
      // Each field line takes two draws, the word first and then the number below 5000.
      out += kWords[random.Below(sizeof kWords / sizeof kWords[0])];
      out += " = " + std::to_string(random.Below(5000)) + "\r\n";
    }
    out += "end\r\n";
  }
  out.resize(end);
}

void AppendCode(std::string& out, TDemoRandom& random, size_t bytes) {
  // Short instruction-like patterns repeated with small variations.
  static const uint8_t kPatterns[][6] = {{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10},
                                         {0x8B, 0x45, 0x08, 0x50, 0xE8, 0x00},
                                         {0x33, 0xC0, 0x5D, 0xC3, 0x90, 0x90},
                                         {0x89, 0x45, 0xFC, 0x8B, 0x4D, 0x0C}};
  const size_t end = out.size() + bytes;
  // Each step adds 7 bytes: a randomly chosen pattern plus one random byte. With bytes 20, three
  // steps write 21 bytes and the resize drops the last one.
  while (out.size() < end) {
    const uint8_t* pattern = kPatterns[random.Below(4)];
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>(pattern[i]));
    out.push_back(static_cast<char>(random.Below(256)));
  }
  out.resize(end);
}

void AppendNoise(std::string& out, TDemoRandom& random, size_t bytes) {
  // One generator draw per byte, keeping only its top 8 bits.
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(random.Next() >> 56));
}

void AppendZeros(std::string& out, size_t bytes) { out.append(bytes, '\0'); }

// An executable-looking file of exactly `size` bytes.
std::string MakeExecutable(uint64_t seed, size_t size) {
  // Every section below draws from this one generator in turn, so changing a section's size or
  // order changes every later byte.
  TDemoRandom random(seed);
  std::string out = "MZ";
  AppendZeros(out, 58);
  out += "This program cannot be run in DOS mode.\r\r\n$";
  // Zero-pads the 103-byte stub header out to 1024 bytes.
  AppendZeros(out, 1024 - out.size());
  // The shares of `size` are half code, a tenth text, a twentieth zeros, and noise for whatever is
  // left. For 0x150000 (1376256) bytes this gives 688128 bytes of code, 137625 of text and 68812
  // of zeros, then, after the 1024-byte header, 480667 bytes of noise.
  AppendCode(out, random, size * 5 / 10);
  AppendText(out, random, size / 10);
  AppendZeros(out, size / 20);
  // The guard makes a size too small for the fixed sections add no noise rather than wrap the
  // unsigned subtraction. The resize then cuts the result to `size`.
  AppendNoise(out, random, size > out.size() ? size - out.size() : 0);
  out.resize(size);
  return out;
}

// A data file: text records, tables and packed-texture noise in turn.
std::string MakeDataFile(uint64_t seed, size_t size) {
  TDemoRandom random(seed);
  std::string out = "XANDATA1";
  // Chunks of 16384 to 65535 bytes follow the 8-byte tag until the size is reached, and the final
  // resize cuts the last chunk. Each chunk's size is drawn before its kind, and the output depends
  // on that order.
  while (out.size() < size) {
    const size_t chunk = 16384 + random.Below(49152);
    switch (random.Below(3)) {
      case 0: AppendText(out, random, chunk); break;
      case 1: AppendCode(out, random, chunk); break;
      default: AppendNoise(out, random, chunk); break;
    }
  }
  out.resize(size);
  return out;
}

// Writes the bytes under folder/name and prints that path with the byte count.
void Save(const std::string& folder, const std::string& name, const std::string& bytes) {
  MemoryStreamFromBytes(bytes)->SaveToFileForcingFolders(folder + "/" + name);
  PrintLine(folder + "/" + name + "  " + std::to_string(bytes.size()));
}

constexpr size_t kMegabyte = 1024 * 1024;

// Seeds 2, 3 and 4 differ from the old installation's 1 and 5. Without MEGABYTES the data files
// are 2300000 and 17900000 bytes; with 10 they are 5242880 and 5255225.
int NewFiles(const std::string& folder, size_t megabytes) {
  Save(folder, "The Tarvolians.exe", MakeExecutable(2, 0x155400));
  Save(folder, "DataZPatch001.dat", MakeDataFile(3, megabytes == 0 ? 2300000 : megabytes * kMegabyte / 2));
  Save(folder, "DataZPatch002.dat",
       MakeDataFile(4, megabytes == 0 ? 17900000 : megabytes * kMegabyte / 2 + 12345));
  return kExitOk;
}

int OldInstall(const std::string& folder, size_t megabytes) {
  std::string exe = MakeExecutable(1, kUnpatchedSize);
  // Checksums all but the last 4 bytes, then gets the tail that takes this register to
  // kUnpatchedChecksum. The tail is stored lowest byte first over those 4 bytes, so the whole file
  // ends at the register the usage text promises. This must run after the content is final.
  const uint32_t before = UpdateChecksum(kChecksumStart, exe.data(), exe.size() - 4);
  const uint32_t tail = ChecksumTailFor(before, kUnpatchedChecksum);
  for (int i = 0; i < 4; ++i) exe[exe.size() - 4 + i] = static_cast<char>(tail >> (8 * i));
  Save(folder, "The Tarvolians.exe", exe);
  // With 10 megabytes this file is 5242880 - 4321 = 5238559 bytes; without MEGABYTES it is
  // 2100000.
  Save(folder, "DataZPatch001.dat",
       MakeDataFile(5, megabytes == 0 ? 2100000 : megabytes * kMegabyte / 2 - 4321));
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  // Help is recognised only as the first argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    Print(kUsage);
    return kExitOk;
  }
  if (args.size() != 2 && args.size() != 3) throw UsageError{"expected COMMAND DIR [MEGABYTES]"};
  size_t megabytes = 0;
  if (args.size() == 3) {
    const std::string& text = args[2];
    // The checks run left to right and stop at the first failure, so stoul only ever sees 1 to 5
    // digits and cannot throw or overflow. The assignment inside the test leaves megabytes set
    // once the value is accepted. Both "0" and "2001" are rejected.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        (megabytes = std::stoul(text)) == 0 || megabytes > 2000) {
      throw UsageError{"MEGABYTES must be a whole number from 1 to 2000"};
    }
  }
  if (args[0] == "new-files") return NewFiles(args[1], megabytes);
  if (args[0] == "old-install") return OldInstall(args[1], megabytes);
  throw UsageError{"unknown command '" + args[0] + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xandemo", argc, argv, xan::tools::Main); }
