// xanfile: small checks of the framework's file-level pieces from a shell.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "apps/tool_support.h"
#include "codecs/caesar_code.h"
#include "codecs/lzo.h"
#include "core/file_utils.h"
#include "core/memory_stream.h"
#include "core/singleton.h"
#include "crypto/pass_phrase_cipher.h"
#include "crypto/ripemd256.h"
#include "persistence/qvlbin_dump.h"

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
    "  lzo compress IN OUT\n"
    "  lzo decompress IN OUT SIZE\n"
    "                    bare LZO1X stream (level 8); SIZE is the uncompressed size\n"
    "  subst encode|decode caesar|demo IN OUT\n"
    "                    byte substitution with the archive or the demonstration table\n"
    "  qvlbin dump FILE [--network]\n"
    "                    listing of a binary object stream (non-optimised, or the\n"
    "                    network variant): header, tables, one line per tag\n"
    "  --help            this text\n"
    "  --version         the version\n";

// Prints eight uppercase hex digits, zero-padded: 0x1AE0 prints as 00001AE0.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Each FILE is read whole into memory, in command-line order, and gets one line: register, byte
// count, path.
int Crc(const std::vector<std::string>& files) {
  if (files.empty()) throw UsageError{"crc needs at least one FILE"};
  for (const std::string& file : files) {
    TXanMemoryStreamPtr stream = MakeMemoryStream();
    stream->LoadFromFile(file);
    PrintLine(Hex32(stream->Checksum()) + "  " + std::to_string(stream->Size()) + "  " + file);
  }
  return kExitOk;
}

// Writes the high nibble first, two lowercase digits per byte: 0xA5 gives "a5".
std::string LowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

// The arguments are PASSPHRASE, IN and OUT. The cipher is installed before the stream's
// pass-phrase calls, and the whole file is coded in memory and then written to OUT.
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

int Lzo(const std::vector<std::string>& args) {
  // Each form is recognised only with its exact argument count; anything else is a usage error.
  const bool compress = args.size() == 3 && args[0] == "compress";
  const bool decompress = args.size() == 4 && args[0] == "decompress";
  if (!compress && !decompress) throw UsageError{"lzo needs compress IN OUT or decompress IN OUT SIZE"};
  unsigned long long size = 0;
  if (decompress) {
    size_t parsed = 0;
    // stoull throws on a non-number or on a value beyond unsigned long long, and setting parsed to
    // 0 turns that into the usage error below. Trailing characters leave parsed short of the
    // text's length, so they are refused too.
    try {
      size = std::stoull(args[3], &parsed);
    } catch (const std::exception&) {
      parsed = 0;
    }
    // The limit is inclusive: 4294967296 passes and 4294967297 is refused.
    if (parsed != args[3].size() || size > (1ull << 32)) {
      throw UsageError{"SIZE must be a byte count up to 4 GiB, got '" + args[3] + "'"};
    }
  }
  TXanLZO* lzo = EnsureSingleton<TXanLZO>();
  TXanMemoryStreamPtr input = MakeMemoryStream();
  input->LoadFromFile(args[1]);
  if (compress) {
    lzo->Compress(*input)->SaveToFileForcingFolders(args[2]);
    return kExitOk;
  }
  // The output stream is made from SIZE, and DecompressInto then fills it from the input stream.
  TXanMemoryStreamPtr output = MakeMemoryStream(static_cast<size_t>(size));
  lzo->DecompressInto(*input, *output);
  output->SaveToFileForcingFolders(args[2]);
  return kExitOk;
}

int Subst(const std::vector<std::string>& args) {
  if (args.size() != 4 || (args[0] != "encode" && args[0] != "decode") ||
      (args[1] != "caesar" && args[1] != "demo")) {
    throw UsageError{"subst needs encode|decode caesar|demo IN OUT"};
  }
  // Both tables are reached through the TCaesarCode type, so the encode and decode calls below are
  // the same for either.
  const TCaesarCode* engine = args[1] == "caesar"
                                  ? EnsureSingleton<TCaesarCode>()
                                  : static_cast<TCaesarCode*>(EnsureSingleton<TCaesarCode_DemoOnly>());
  TXanMemoryStreamPtr stream = MakeMemoryStream();
  stream->LoadFromFile(args[2]);
  // Substitution works in place on the loaded stream, which is then written to OUT.
  if (args[0] == "encode") {
    engine->EncodeStream(*stream);
  } else {
    engine->DecodeStream(*stream);
  }
  stream->SaveToFileForcingFolders(args[3]);
  return kExitOk;
}

int QvlBin(const std::vector<std::string>& args) {
  // Exactly two arguments give the plain listing. A third argument is accepted only if it is
  // "--network"; anything else is refused.
  const bool network = args.size() == 3 && args[2] == "--network";
  if (args.empty() || args[0] != "dump" || (args.size() != 2 && !network)) {
    throw UsageError{"qvlbin needs dump FILE [--network]"};
  }
  TXanMemoryStreamPtr stream = MakeMemoryStream();
  stream->LoadFromFile(args[1]);
  // The dump reads the stream's memory directly. That memory stays valid because the stream lives
  // until the function returns.
  for (const std::string& line : DumpQVLBin({stream->Memory(), stream->Size()}, network)) PrintLine(line);
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::string& command = args[0];
  // Sub-handlers receive only the arguments after COMMAND, so their argument counts exclude it.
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
    // Hashes the argument's bytes as the shell passed them. The 32-byte digest prints as 64
    // lowercase hex digits.
    const THash_RipeMD256::TDigest digest = THash_RipeMD256::Calc(std::string_view(rest[0]));
    PrintLine(LowerHex(digest));
    return kExitOk;
  }
  if (command == "encipher") return PassPhraseCoding(rest, true);
  if (command == "lzo") return Lzo(rest);
  if (command == "subst") return Subst(rest);
  if (command == "qvlbin") return QvlBin(rest);
  if (command == "decipher") return PassPhraseCoding(rest, false);
  throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace
}  // namespace xan::tools

int main(int argc, char** argv) { return xan::tools::RunTool("xanfile", argc, argv, xan::tools::Main); }
