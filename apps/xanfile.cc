// xanfile: small checks of the framework's file-level pieces from a shell.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "core/file_utils.h"
#include "core/memory_stream.h"
#include "crypto/pass_phrase_cipher.h"
#include "crypto/ripemd256.h"

namespace xan::tools {
namespace {

constexpr const char* kUsage =
    "Usage: xanfile COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  crc FILE...       checksum register (8 hex digits, no final inversion) and size\n"
    "  normalize PATH    the path with its . and .. segments resolved\n"
    "  ripemd256 TEXT    RIPEMD-256 digest of the text's Windows-1252 bytes\n"
    "  encipher PASSPHRASE IN OUT\n"
    "  decipher PASSPHRASE IN OUT\n"
    "                    Blowfish coding of a whole file under a pass phrase, as the\n"
    "                    archive header is coded (the pass phrase is read as UTF-8)\n"
    "  --help            this text\n"
    "  --version         the version\n";

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

int Crc(const std::vector<std::string>& files) {
  if (files.empty()) throw UsageError{"crc needs at least one FILE"};
  for (const std::string& file : files) {
    TXanMemoryStreamPtr stream = MakeMemoryStream();
    stream->LoadFromFile(file);
    PrintLine(Hex32(stream->Checksum()) + "  " + std::to_string(stream->Size()) + "  " + file);
  }
  return kExitOk;
}

std::string LowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

int PassPhraseCoding(const std::vector<std::string>& args, bool encipher) {
  if (args.size() != 3) throw UsageError{"encipher and decipher need PASSPHRASE IN OUT"};
  InstallPassPhraseCipher();
  TXanMemoryStreamPtr stream = MakeMemoryStream();
  stream->LoadFromFile(args[1]);
  if (encipher) {
    stream->EncipherWithPassPhrase(args[0]);
  } else {
    stream->DecipherWithPassPhrase(args[0]);
  }
  stream->SaveToFileForcingFolders(args[2]);
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h") {
    Print(kUsage);
    return kExitOk;
  }
  if (command == "--version") {
    PrintLine("xanfile 1.0");
    return kExitOk;
  }
  if (command == "crc") return Crc(rest);
  if (command == "normalize") {
    if (rest.size() != 1) throw UsageError{"normalize needs one PATH"};
    PrintLine(NormalizePath(rest[0]));
    return kExitOk;
  }
  if (command == "ripemd256") {
    if (rest.size() != 1) throw UsageError{"ripemd256 needs one TEXT"};
    const THash_RipeMD256::TDigest digest = THash_RipeMD256::Calc(std::string_view(rest[0]));
    PrintLine(LowerHex(digest));
    return kExitOk;
  }
  if (command == "encipher") return PassPhraseCoding(rest, true);
  if (command == "decipher") return PassPhraseCoding(rest, false);
  throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xanfile", argc, argv, xan::tools::Main); }
