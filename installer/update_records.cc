// Writing and checking the journal and the manifest.
#include "installer/update_records.h"

#include <cstring>

#include "core/byte_io.h"
#include "core/checksum.h"
#include "platform/errors.h"

namespace xan {
namespace {

// Read back by ExpectMagic as the first eight bytes of the body; each file kind has its own
// signature, so a manifest handed to DecodeJournal, or the reverse, is refused.
constexpr char kJournalMagic[8] = {'X', 'A', 'N', 'J', 'R', 'N', 'L', '1'};
constexpr char kManifestMagic[8] = {'X', 'A', 'N', 'M', 'A', 'N', 'I', '1'};
// Bits of a step's flags byte; DecodeJournal refuses a byte with any other bit set.
constexpr uint8_t kExisted = 1;
constexpr uint8_t kKeepIsBackup = 2;
constexpr uint8_t kKeepExisted = 4;
// A path's length field and a content's size and checksum.
constexpr size_t kMinPathBytes = 2;
// Eight bytes of size and four of checksum, in the order PutContent writes them.
constexpr size_t kContentBytes = 12;

// Writes the u16 length and then the bytes; readers reject any length above kMaxPathLength.
void PutPath(ByteWriter& out, const std::string& path) {
  out.U16(static_cast<uint16_t>(path.size()));
  out.Bytes(path);
}

void PutContent(ByteWriter& out, const TContentId& content) {
  out.U64(content.size);
  out.U32(content.checksum);
}

// Appends the checksum register of everything written so far.
void Seal(std::vector<uint8_t>& bytes) {
  const uint32_t checksum = ChecksumOf(bytes);
  // A second ByteWriter on the same vector appends after the body, so the checksum covers every
  // byte written before it.
  ByteWriter(bytes).U32(checksum);
}

// The bytes before the trailing checksum, once it matches.
std::span<const uint8_t> Unseal(std::span<const uint8_t> bytes, const char* what) {
  // Fewer than four bytes cannot even hold the checksum; the reported offset is the file's size.
  if (bytes.size() < 4) throw ECorruptData(std::string(what) + " tronqu\xE9", bytes.size());
  const std::span<const uint8_t> body = bytes.first(bytes.size() - 4);
  // Safe to read unchecked: the size test above guarantees the four trailing bytes exist.
  if (ByteReader::DecodeU32Unchecked(bytes.data() + body.size()) != ChecksumOf(body)) {
    throw ECorruptData(std::string(what) + " : somme de contr\xF4le incorrecte", body.size());
  }
  return body;
}

void ExpectMagic(ByteReader& in, const char (&magic)[8], const char* what) {
  const std::span<const uint8_t> found = in.Bytes(8, "signature");
  if (std::memcmp(found.data(), magic, 8) != 0)
    throw ECorruptData(std::string(what) + " : signature inconnue", 0);
}

// A path field; `may_be_empty` for the optional ones.
std::string GetPath(ByteReader& in, bool may_be_empty, const char* field) {
  // Errors report the offset of the length field, so they point at the start of the bad path.
  const uint64_t at = in.Offset();
  const uint16_t length = in.U16(field);
  if (length > kMaxPathLength) throw ECorruptData(std::string(field) + " : chemin trop long", at);
  std::string path = in.String(length, field);
  // An empty path passes only where `may_be_empty` allows it; a non-empty one must be one or two
  // plain components.
  if (path.empty() ? !may_be_empty : !IsPlainRelativePath(path)) {
    throw ECorruptData(std::string(field) + " : chemin hors du dossier du jeu", at);
  }
  return path;
}

TContentId GetContent(ByteReader& in, const char* field) {
  TContentId content;
  content.size = in.U64(field);
  content.checksum = in.U32(field);
  return content;
}

uint32_t GetCount(ByteReader& in, size_t min_record_bytes, const char* field) {
  const uint64_t at = in.Offset();
  const uint32_t count = in.U32(field);
  // Rejects counts that the remaining bytes could not hold. Each record is at least
  // `min_record_bytes` long, so for a journal step (33 bytes) with 100 bytes left, 100 / 33 = 3 is
  // the largest count accepted.
  if (count > kMaxSteps || count > in.Remaining() / min_record_bytes) {
    throw ECorruptData(std::string(field) + " : nombre impossible", at);
  }
  return count;
}

}  // namespace

bool IsPlainRelativePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength) return false;
  int components = 0;
  size_t start = 0;
  for (;;) {
    // When no further backslash is found, find returns npos and min clamps it to the path's
    // length, which makes the last component run to the end.
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of(std::string_view("/:\0", 3)) != std::string_view::npos || ++components > 2) {
      return false;
    }
    // The end of the path has been reached, so every component was plain. A trailing or doubled
    // backslash instead yields an empty component and returns false above.
    if (end == path.size()) return true;
    start = end + 1;
  }
}

std::vector<uint8_t> EncodeJournal(const TJournal& journal) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Bytes(std::string_view(kJournalMagic, 8));
  out.U8(static_cast<uint8_t>(journal.kind));
  out.U8(static_cast<uint8_t>(journal.phase));
  // Reserved bytes; DecodeJournal refuses any value other than zero.
  out.U16(0);
  // Both counts come before the records, so a reader knows how many steps to read before the
  // folder paths begin.
  out.U32(static_cast<uint32_t>(journal.steps.size()));
  out.U32(static_cast<uint32_t>(journal.created_folders.size()));
  for (const TJournalStep& step : journal.steps) {
    PutPath(out, step.target);
    PutPath(out, step.staged);
    PutPath(out, step.keep);
    PutPath(out, step.keep_staged);
    // Packs the three booleans into the bits that DecodeJournal unpacks and checks.
    out.U8(static_cast<uint8_t>((step.existed ? kExisted : 0) | (step.keep_is_backup ? kKeepIsBackup : 0) |
                                (step.keep_existed ? kKeepExisted : 0)));
    PutContent(out, step.old_content);
    PutContent(out, step.new_content);
  }
  for (const std::string& folder : journal.created_folders) PutPath(out, folder);
  Seal(bytes);
  return bytes;
}

TJournal DecodeJournal(std::span<const uint8_t> bytes) {
  ByteReader in(Unseal(bytes, "journal"));
  ExpectMagic(in, kJournalMagic, "journal");
  TJournal journal;
  const uint8_t kind = in.U8("sorte");
  // The range is checked before the cast, so the enum only ever holds one of its named values;
  // Offset() - 1 points back at the byte just read.
  if (kind < 1 || kind > 3) throw ECorruptData("journal : sorte inconnue", in.Offset() - 1);
  journal.kind = static_cast<TUpdateKind>(kind);
  const uint8_t phase = in.U8("phase");
  if (phase < 1 || phase > 2) throw ECorruptData("journal : phase inconnue", in.Offset() - 1);
  journal.phase = static_cast<TUpdatePhase>(phase);
  if (in.U16("r\xE9serv\xE9") != 0)
    throw ECorruptData("journal : octets r\xE9serv\xE9s non nuls", in.Offset() - 2);
  // The minimum step is 4 empty paths (2 bytes each), 1 flags byte and 2 contents of 12 bytes, so
  // 33 bytes.
  const uint32_t step_count = GetCount(in, 4 * kMinPathBytes + 1 + 2 * kContentBytes, "nombre d'\xE9tapes");
  // Only read here. It is checked after the steps, once the bytes left for the folders are known.
  const uint32_t folder_count = in.U32("nombre de dossiers");
  for (uint32_t i = 0; i < step_count; ++i) {
    TJournalStep step;
    step.target = GetPath(in, false, "fichier");
    step.staged = GetPath(in, true, "nouveau contenu");
    step.keep = GetPath(in, true, "ancien contenu");
    step.keep_staged = GetPath(in, true, "sauvegarde en cours");
    // Both the unknown-bits error and the incoherent-step error point at the flags byte.
    const uint64_t flags_at = in.Offset();
    const uint8_t flags = in.U8("indicateurs");
    if ((flags & ~(kExisted | kKeepIsBackup | kKeepExisted)) != 0) {
      throw ECorruptData("journal : indicateurs inconnus", flags_at);
    }
    step.existed = (flags & kExisted) != 0;
    step.keep_is_backup = (flags & kKeepIsBackup) != 0;
    step.keep_existed = (flags & kKeepExisted) != 0;
    step.old_content = GetContent(in, "ancien contenu");
    step.new_content = GetContent(in, "nouveau contenu");
    // What the recovery needs to undo or finish the step must be there.
    if (step.existed != !step.keep.empty() || step.keep_is_backup != !step.keep_staged.empty() ||
        (step.keep_existed && !step.keep_is_backup) || (step.staged.empty() && !step.existed)) {
      throw ECorruptData("journal : \xE9tape incoh\xE9rente", flags_at);
    }
    journal.steps.push_back(std::move(step));
  }
  // Each folder path needs at least its 2-byte length, so with 10 bytes left at most 5 folders are
  // accepted.
  if (folder_count > kMaxSteps || folder_count > in.Remaining() / kMinPathBytes) {
    throw ECorruptData("journal : nombre de dossiers impossible", in.Offset());
  }
  for (uint32_t i = 0; i < folder_count; ++i)
    journal.created_folders.push_back(GetPath(in, false, "dossier"));
  // The body must end exactly after the last folder; trailing bytes make the journal corrupt.
  if (!in.AtEnd()) throw ECorruptData("journal : octets en trop", in.Offset());
  return journal;
}

std::vector<uint8_t> EncodeManifest(const std::vector<TManifestRecord>& records) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Bytes(std::string_view(kManifestMagic, 8));
  out.U32(static_cast<uint32_t>(records.size()));
  for (const TManifestRecord& record : records) {
    PutPath(out, record.name);
    PutPath(out, record.backup);
    PutContent(out, record.old_content);
    PutContent(out, record.new_content);
  }
  Seal(bytes);
  return bytes;
}

std::vector<TManifestRecord> DecodeManifest(std::span<const uint8_t> bytes) {
  ByteReader in(Unseal(bytes, "manifeste"));
  ExpectMagic(in, kManifestMagic, "manifeste");
  // A record holds 2 paths of at least 2 bytes each and 2 contents of 12 bytes, so at least 28
  // bytes.
  const uint32_t count = GetCount(in, 2 * kMinPathBytes + 2 * kContentBytes, "nombre de fichiers");
  std::vector<TManifestRecord> records;
  for (uint32_t i = 0; i < count; ++i) {
    TManifestRecord record;
    const uint64_t at = in.Offset();
    record.name = GetPath(in, false, "fichier");
    // A manifest name must be a file directly in the game folder; only the backup may sit in a
    // subfolder.
    if (record.name.find('\\') != std::string::npos)
      throw ECorruptData("manifeste : fichier hors du dossier du jeu", at);
    record.backup = GetPath(in, true, "sauvegarde");
    record.old_content = GetContent(in, "ancien contenu");
    record.new_content = GetContent(in, "nouveau contenu");
    records.push_back(std::move(record));
  }
  if (!in.AtEnd()) throw ECorruptData("manifeste : octets en trop", in.Offset());
  return records;
}

}  // namespace xan
