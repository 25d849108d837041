// The data big file: opening (header, codec chain, FAT checks), entry
// extraction with its checks, adding entries and rewriting the FAT.
#include "archive/data_big_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "archive/file_name_compressor.h"
#include "codecs/caesar_code.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "core/checksum.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "persistence/object_database.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Entry positions, entry sizes and the FAT position are 32-bit signed, so no write may take the
// archive past this size.
constexpr int64_t kMaxArchiveSize = std::numeric_limits<int32_t>::max();

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The same error with the archive named in front (its text already holds the offset).
[[noreturn]] void RethrowNamingArchive(const ECorruptData& error, std::string_view file_name) {
  // Only ECorruptData is wrapped here; the original offset survives inside its text.
  throw ECorruptData("Archive " + Quoted(file_name) + " : " + error.what());
}

// Checks the header against the real file before any FAT byte is read. The position test compares
// FatBlockSize with the room that is left instead of adding, so large values cannot overflow. The
// FAT must end the file exactly: in a 1000-byte file, a FAT at 900 must be 100 bytes long, and 90
// bytes fails because bytes would follow it.
void CheckLayout(const TDatFileFAT& header, int64_t file_size) {
  if (header.FatBlockSize < 0 || header.SerializedSize < 0 || header.HeaderCompressedSize < 0 ||
      header.FirstCryptSize < 0) {
    throw ECorruptData("taille n\xE9gative dans l'en-t\xEAte");
  }
  if (header.FatBlockPosition < TDataFatComponent::kDataStart || header.FatBlockPosition > file_size ||
      header.FatBlockSize > file_size - header.FatBlockPosition) {
    throw ECorruptData("la FAT (" + std::to_string(header.FatBlockSize) + " octets en " +
                       std::to_string(header.FatBlockPosition) + ") sort du fichier de " +
                       std::to_string(file_size) + " octets");
  }
  if (header.FatBlockPosition + int64_t{header.FatBlockSize} != file_size) {
    throw ECorruptData("des octets suivent la FAT, qui doit finir le fichier");
  }
}

// One backward step of the chain. `expected` is the size recorded before
// the matching encoding step; when `check` is set the result must have it.
TXanMemoryStreamPtr Decode(IIDecompress* decoder, TXanMemoryStream& source, int32_t expected, bool check,
                           const char* step) {
  // Decoding is refused when the codec has no decoder. expected is also passed to Process as the
  // size to produce. With check off, as for the first two steps of an old record, whatever comes
  // out is accepted. The result is rewound because the next step reads from position 0.
  if (decoder == nullptr)
    throw ECorruptData(std::string("le codec de ") + step +
                       " ne sait pas d\xE9"
                       "coder");
  TXanMemoryStreamPtr result = decoder->Process(source, static_cast<size_t>(expected));
  if (check && result->Size() != static_cast<size_t>(expected)) {
    throw ECorruptData(std::string("la FAT apr\xE8s ") + step + " fait " + std::to_string(result->Size()) +
                       " octets au lieu de " + std::to_string(expected));
  }
  result->SetPosition(0);
  return result;
}

TXanMemoryStreamPtr Encode(IICrypt* encoder, TXanMemoryStream& source) {
  // Rewound for the same reason as in Decode: each step reads its input from the start.
  TXanMemoryStreamPtr result = encoder->Process(source);
  result->SetPosition(0);
  return result;
}

// Gives up what a failed load created, owners first.
void FreeLoadedObjects(TNewList& loaded) {
  // The list is cleared afterwards so that it holds no freed objects.
  for (int i = 0; i < loaded.Count(); ++i) ::xan::FreeObject(loaded.Object(i));
  loaded.Clear();
}

// Entry encryption, in place; position 0 afterwards.
void Encipher(TXanMemoryStream& stream, enumTypeCryptage criptage) {
  // etcNoCryptage leaves the bytes alone; entries are always enciphered here under pass phrase A.
  if (criptage == etcSimpleCryptage) EnsureSingleton<TCaesarCode>()->EncodeStream(stream);
  if (criptage == etcBlowFish) stream.EncipherWithPassPhrase(kPassPhraseA);
  stream.SetPosition(0);
}

// The phrase is a parameter so that DecodeStored can retry Blowfish entries under pass phrase B.
void Decipher(TXanMemoryStream& stream, enumTypeCryptage criptage, std::string_view blowfish_phrase) {
  if (criptage == etcSimpleCryptage) EnsureSingleton<TCaesarCode>()->DecodeStream(stream);
  if (criptage == etcBlowFish) stream.DecipherWithPassPhrase(blowfish_phrase);
  stream.SetPosition(0);
}

[[noreturn]] void FailWritingInPlace(std::string_view file_name) {
  throw ECallerError("Archive " + Quoted(file_name) +
                     " : une archive lue en place ne s'\xE9"
                     "crit pas.");
}

// A read-only stream over a view's bytes.
class TViewStream : public TCustomMemoryStream {
 public:
  // The stream points into the view's memory and copies nothing, so the view must outlive it.
  explicit TViewStream(const host::THostMapping& view) {
    // Never written through: a write reaches Realloc, which refuses.
    SetPointer(const_cast<uint8_t*>(view.data()), view.size());
  }
};

bool MatchesChecksum(const TSuperFileInfo& entry, const TXanMemoryStream& clear) {
  // An entry whose CRC flag is off always matches.
  return !entry.HasCRC() || clear.Checksum() == entry.XanorCRC();
}

// Drops one leading separator and collapses runs of separators into one "\".
std::string CleanEntryName(std::string_view name) {
  // Only one leading separator is dropped, so \\a becomes \a. Runs of separators inside the name
  // collapse, so \Data\\x becomes Data\x.
  if (!name.empty() && IsPathSeparator(name.front())) name.remove_prefix(1);
  std::string clean;
  clean.reserve(name.size());
  for (const char c : name) {
    if (!IsPathSeparator(c)) {
      clean.push_back(c);
    } else if (clean.empty() || clean.back() != '\\') {
      clean.push_back('\\');
    }
  }
  return clean;
}

}  // namespace

XAN_IMPLEMENT_CLASS(TDataBigFileConfiguration)
XAN_IMPLEMENT_CLASS(TDBFComponent)
XAN_IMPLEMENT_CLASS(TDataBigFile)

// ---- Configuration --------------------------------------------------------------

TDataBigFileConfiguration::TDataBigFileConfiguration()
    : encoding_codec_(TQVLDatabaseCodec_QVLBin_NonOptim::Instance()),
      compression_codec_(TCompressionCodec_LZO::Instance()),
      cryptage_codec_(TCryptageCodec_CaesarCode::Instance()) {
  // Registers under kDatabaseName only when the database already exists.
  if (TQVLDatabase* database = TQVLDatabase::Instance()) database->RegisterAbsolute(kDatabaseName, this);
}

TDataBigFileConfiguration& TDataBigFileConfiguration::Get() {
  TDataBigFileConfiguration* configuration = Instance();
  if (configuration == nullptr) {
    // Throws instead of creating the configuration, so a missing start-up shows up as an error.
    throw ECallerError("La configuration des archives n'est pas cr\xE9\xE9"
                       "e.");  // créée
  }
  return *configuration;
}

// ---- File access ----------------------------------------------------------------

TDBFComponent::TDBFComponent(std::string_view file_name, TObjectPtr<TDatFileFAT>& header)
    : file_name_(file_name) {
  // This stream serves only to load the FAT and closes when the constructor returns; later reads
  // open their own stream through ReadStream.
  TFileStream file(file_name_, host::FileAccess::kRead, host::FileShare::kDenyNone);
  LoadFat(file, header);
}

TDBFComponent::TDBFComponent(std::string_view file_name, const host::THostMapping& view,
                             TObjectPtr<TDatFileFAT>& header)
    : file_name_(file_name), view_(&view) {
  // The view is kept by pointer, so it must outlive the component. The FAT is read through the
  // same view stream that later reads use.
  LoadFat(ReadStream(), header);
}

// For a file that does not exist yet: an empty table, and no file access until the first write.
TDBFComponent::TDBFComponent(std::string_view file_name)
    : fat_component_(new TDataFatComponent()), file_name_(file_name) {}

void TDBFComponent::LoadFat(TStream& file, TObjectPtr<TDatFileFAT>& header) {
  // The header and the table are checked and decoded in full before anything is kept. header
  // receives the new header only at the end, so on failure the caller's header is unchanged. Any
  // ECorruptData leaves with the archive's name added; other exceptions pass through unchanged.
  try {
    const int64_t file_size = file.GetSize();
    TObjectPtr<TDatFileFAT> read_header = TDatFileFAT::ReadHeader(file);
    const TDatFileFAT& h = *read_header;
    CheckLayout(h, file_size);
    // An old record takes its codecs from the configuration, which may leave some of them unset.
    if (h.EncodingCodec == nullptr || h.CompressionCodec == nullptr || h.CryptageCodec == nullptr ||
        h.CryptageCodec2 == nullptr) {
      throw ECorruptData("un codec de la FAT n'est pas configur\xE9");
    }
    TXanMemoryStreamPtr block = MakeMemoryStream(static_cast<size_t>(h.FatBlockSize));
    file.SetPosition(h.FatBlockPosition);
    block->ReadInto(file, static_cast<size_t>(h.FatBlockSize));

    // An old record has no intermediate sizes: only the last one is known.
    const bool sized = !h.IsOldFormat;
    // The chain is undone in the reverse order of SaveFat: second cipher, first cipher,
    // decompression, then loading. Each result is checked against the size recorded before its
    // encoding step; for example, undoing the second cipher must give FirstCryptSize bytes.
    TXanMemoryStreamPtr first_crypt = Decode(h.CryptageCodec2->GetDecrypt(), *block, h.FirstCryptSize, sized,
                                             "second d\xE9"
                                             "cryptage");
    TXanMemoryStreamPtr compressed =
        Decode(h.CryptageCodec->GetDecrypt(), *first_crypt, h.HeaderCompressedSize, sized,
               "d\xE9"
               "cryptage");
    // Bounds the serialised size by the most the compressed bytes could expand to, before a buffer
    // of that size is made.
    if (h.SerializedSize > LzoExpansionLimit(static_cast<int64_t>(compressed->Size()))) {
      throw ECorruptData("taille s\xE9rialis\xE9"
                         "e de la FAT impossible pour sa taille compress\xE9"
                         "e");
    }
    // Checked in both formats, because an old record also holds SerializedSize.
    TXanMemoryStreamPtr serialized =
        Decode(h.CompressionCodec->GetDecompressor(), *compressed, h.SerializedSize, true,
               "d\xE9"
               "compression");

    IIQVLLoader* loader = h.EncodingCodec->GetLoader();
    if (loader == nullptr) {
      throw ECorruptData("le format de s\xE9rialisation " + std::string(h.EncodingCodec->GetName()) +
                         " de la FAT n'est pas disponible");
    }
    // Every object the loader creates is collected here. If loading throws, or the root is not a
    // file table, all of them are freed before the error goes on.
    TObjectPtr<TNewList> loaded(new TNewList());
    TSuperXanObject* root = nullptr;
    try {
      root = loader->Load(*serialized, loaded.get());
      if (root == nullptr || !root->Is<TDataFatComponent>()) {
        throw ECorruptData("la FAT ne contient pas de table de fichiers");
      }
    } catch (...) {
      FreeLoadedObjects(*loaded);
      throw;
    }
    // The root is taken out of the list and loses kFlagHeld before fat_component_ takes it; the
    // remaining objects are handed to the table with the list.
    loaded->RemoveItem(root);
    root->SetFlag(kFlagHeld, false);
    fat_component_.reset(static_cast<TDataFatComponent*>(root));
    fat_component_->TakeLoadedObjects(loaded.release());
    // Entries are checked against the FAT position, and the indexes are rebuilt, before the table
    // serves any lookup.
    fat_component_->CheckLoadedEntries(h.FatBlockPosition);
    fat_component_->RebuildIndexes();
    header = std::move(read_header);
  } catch (const ECorruptData& error) {
    RethrowNamingArchive(error, file_name_);
  }
}

TStream& TDBFComponent::ReadStream() {
  // Pending gathered writes reach the file first, so a read never sees stale bytes.
  FlushWrites();
  if (read_stream_ == nullptr) {
    if (view_ != nullptr) {
      read_stream_ = std::make_unique<TViewStream>(*view_);
    } else {
      read_stream_ =
          std::make_unique<TFileStream>(file_name_, host::FileAccess::kRead, host::FileShare::kDenyNone);
    }
  }
  return *read_stream_;
}

void TDBFComponent::ReadAt(int64_t position, uint8_t* bytes, size_t count) {
  // Called for a view too, for the flush it performs. A view is then copied from memory, and a
  // file is read at the given position without moving any stream.
  TStream& stream = ReadStream();
  if (view_ != nullptr) {
    // The caller checked the range against FileSize, the view's size.
    std::memcpy(bytes, view_->data() + position, count);
  } else {
    static_cast<TFileStream&>(stream).file().ReadExactAt(position, bytes, count);
  }
}

int64_t TDBFComponent::FileSize() {
  // Cached. The value -1 means unknown; the write paths reset it so that the next call asks the
  // stream again.
  if (file_size_ < 0) file_size_ = ReadStream().GetSize();
  return file_size_;
}

TFileStream& TDBFComponent::OpenWriteStream() {
  // An archive read through a view cannot be written.
  if (view_ != nullptr) {
    FailWritingInPlace(file_name_);
  }
  file_size_ = -1;
  if (write_stream_ == nullptr) {
    // Opened read-write, creating the file if it is missing, and kept open until CloseWriteStream.
    write_stream_ =
        std::make_unique<TFileStream>(file_name_, host::FileAccess::kReadWrite, host::FileShare::kDenyNone,
                                      host::FileDisposition::kOpenAlways);
  }
  return *write_stream_;
}

void TDBFComponent::WriteAt(int64_t position, const void* data, size_t size) {
  // Enough to turn thousands of small entries into a few large writes.
  constexpr size_t kGathered = 1 << 20;
  TFileStream& out = OpenWriteStream();
  // Writes are gathered while each one continues the last. 100 bytes at 0 and then 100 at 100 wait
  // as 200 bytes at 0; a next write at 500, or one that would pass 1 MiB, flushes first. A write
  // of 1 MiB or more goes straight to the file after the flush.
  const bool follows =
      !pending_.empty() && position == pending_position_ + static_cast<int64_t>(pending_.size());
  if (!follows || pending_.size() + size > kGathered) FlushWrites();
  if (size >= kGathered) {
    out.SetPosition(position);
    out.WriteBuffer(data, size);
    return;
  }
  if (pending_.empty()) pending_position_ = position;
  const auto* bytes = static_cast<const uint8_t*>(data);
  pending_.insert(pending_.end(), bytes, bytes + size);
}

void TDBFComponent::FlushWrites() {
  if (pending_.empty()) return;
  TFileStream& out = OpenWriteStream();
  out.SetPosition(pending_position_);
  // Cleared first: a failed write must not be repeated by a later flush.
  const std::vector<uint8_t> pending = std::move(pending_);
  pending_.clear();
  out.WriteBuffer(pending.data(), pending.size());
}

void TDBFComponent::CloseWriteStream() {
  FlushWrites();
  file_size_ = -1;
  if (write_stream_ == nullptr) return;
  // Moved out first, so the component holds no write stream even if Close throws.
  std::unique_ptr<TFileStream> stream = std::move(write_stream_);
  stream->Close();
}

void TDBFComponent::DestroyContent() {
  // Closing errors cannot be reported from here; writers closed theirs already.
  read_stream_.reset();
  write_stream_.reset();
  fat_component_.reset();
  inherited::DestroyContent();
}

// ---- The archive -------------------------------------------------------------------

TDataBigFile::TDataBigFile(std::string_view file_name) {
  TObjectPtr<TDatFileFAT> header;
  // The header is filled only by a successful load.
  dbf_.reset(new TDBFComponent(file_name, header));
  header_ = std::move(header);
  GetFatComponent()->set_archive(this);
  // Later saves use the configuration's codecs, not the ones named by the header just read.
  TakeConfigurationCodecs();
}

TDataBigFile::TDataBigFile(std::string_view file_name, const host::THostMapping& view) {
  TObjectPtr<TDatFileFAT> header;
  dbf_.reset(new TDBFComponent(file_name, view, header));
  header_ = std::move(header);
  GetFatComponent()->set_archive(this);
  TakeConfigurationCodecs();
}

// For a new archive: a blank header, filled in by the first SaveFat.
TDataBigFile::TDataBigFile(TObjectPtr<TDBFComponent> dbf) : dbf_(std::move(dbf)), header_(new TDatFileFAT()) {
  GetFatComponent()->set_archive(this);
  TakeConfigurationCodecs();
}

TDataBigFile* TDataBigFile::CreateNew(std::string_view file_name) {
  // The FAT is written at once so that the new file is a valid archive. If that throws, the
  // TObjectPtr frees the archive; on success the caller owns it.
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(TObjectPtr<TDBFComponent>(new TDBFComponent(file_name))));
  archive->SaveFat();
  return archive.release();
}

void TDataBigFile::TakeConfigurationCodecs() {
  const TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  encoding_codec_ = configuration.EncodingCodec();
  compression_codec_ = configuration.CompressionCodec();
  cryptage_codec_ = configuration.CryptageCodec();
  cryptage_codec2_ = configuration.CryptageCodec2();
}

TFileInfo* TDataBigFile::LookupEntry(std::string_view name) const {
  // Names are cleaned as in AddFile, so \Data\\x and Data\x find the same entry.
  return GetFatComponent()->LookupEntry(CleanEntryName(name));
}

TSuperFileInfo* TDataBigFile::LookupFileInfo(std::string_view name) const { return LookupEntry(name); }

void TDataBigFile::FailEntry(const std::string& name, const std::string& problem) const {
  // A full stop is added unless the problem text already ends with one.
  const bool has_period = !problem.empty() && problem.back() == '.';
  throw ECorruptData("Archive " + Quoted(FileName()) +
                     ", entr\xE9"
                     "e " +
                     Quoted(name) + " : " + problem + (has_period ? "" : "."));
}

TXanMemoryStreamPtr TDataBigFile::CopyToMemoryStream(std::string_view name) {
  const TSuperFileInfo* entry = LookupFileInfo(name);
  // A name the archive lacks is the caller's error, unlike damaged entries, which FailEntry
  // reports as corrupt data.
  if (entry == nullptr) {
    throw ECallerError("Archive " + Quoted(FileName()) +
                       " : pas d'entr\xE9"
                       "e " +
                       Quoted(name) + ".");
  }
  return CopyEntryToMemoryStream(*entry);
}

void TDataBigFile::CheckEntry(const TSuperFileInfo& entry) {
  // Checked before any byte is read: an unknown cipher kind, a negative size, or stored bytes
  // outside the data area or the file all fail. An empty entry skips the range check, so its
  // position is never tested.
  if (entry.Criptage() > etcBlowFish) FailEntry(entry.GetFullFileName(), "type de cryptage inconnu");
  if (entry.Size() < 0 || entry.SizeNonCompressed() < 0) {
    FailEntry(entry.GetFullFileName(), "taille n\xE9gative");
  }
  if (entry.Size() > 0 &&
      (entry.Position() < TDataFatComponent::kDataStart || entry.End() > dbf_->FileSize())) {
    FailEntry(entry.GetFullFileName(), "ses octets sortent du fichier");
  }
}

bool TDataBigFile::ReadsInPieces(const TSuperFileInfo& entry) {
  // Blowfish codes whole streams, LZO whole blocks; substitution and plain
  // copies work on any piece.
  return !entry.Compress() && (entry.Criptage() == etcNoCryptage || entry.Criptage() == etcSimpleCryptage);
}

template <class Piece, class Done>
void TDataBigFile::ReadInPieces(const TSuperFileInfo& entry, Piece piece, Done done) {
  // Entries read in pieces are stored as they are, so the stored size and the clear size must
  // agree.
  if (entry.Size() != entry.SizeNonCompressed()) {
    FailEntry(entry.GetFullFileName(), std::to_string(entry.Size()) + " octets au lieu de " +
                                           std::to_string(entry.SizeNonCompressed()));
  }
  const TCaesarCode* substitution =
      entry.Criptage() == etcSimpleCryptage ? EnsureSingleton<TCaesarCode>() : nullptr;
  const size_t size = static_cast<size_t>(entry.Size());
  uint32_t checksum = kChecksumStart;
  // Pieces of kPieceSize are read, decoded and checksummed in order; piece chooses where each one
  // lands and done consumes it.
  for (size_t offset = 0; offset < size; offset += kPieceSize) {
    const size_t count = std::min(kPieceSize, size - offset);
    uint8_t* bytes = piece(offset, count);
    dbf_->ReadAt(entry.Position() + static_cast<int64_t>(offset), bytes, count);
    if (substitution != nullptr) substitution->DecodeBuffer({bytes, count});
    checksum = UpdateChecksum(checksum, bytes, count);
    done(bytes, count);
  }
  // The checksum is known only after the last piece, so done has already passed every piece on
  // when this fails.
  if (entry.HasCRC() && checksum != entry.XanorCRC()) {
    FailEntry(entry.GetFullFileName(), "somme de contr\xF4le incorrecte");
  }
}

TXanMemoryStreamPtr TDataBigFile::CopyEntryToMemoryStream(const TSuperFileInfo& entry) {
  CheckEntry(entry);
  if (ReadsInPieces(entry)) {
    // Fast path: the pieces land straight in the result buffer, so done has nothing to do.
    TXanMemoryStreamPtr clear = MakeMemoryStream(static_cast<size_t>(entry.Size()));
    ReadInPieces(
        entry, [&clear](size_t offset, size_t) { return clear->Memory() + offset; },
        [](const uint8_t*, size_t) {});
    return clear;
  }
  const std::string name = entry.GetFullFileName();
  TStream& file = dbf_->ReadStream();
  TXanMemoryStreamPtr stored = MakeMemoryStream(static_cast<size_t>(entry.Size()));
  // An empty entry reads nothing from the file.
  if (entry.Size() > 0) {
    file.SetPosition(entry.Position());
    stored->ReadInto(file, static_cast<size_t>(entry.Size()));
  }
  TXanMemoryStreamPtr clear;
  if (entry.Compress()) {
    clear = DecodeCompressed(entry, std::move(stored), name);
  } else {
    DecodeStored(entry, *stored, name);
    clear = std::move(stored);
  }
  // Compared after decoding in both branches: the clear size must be the recorded one.
  if (clear->Size() != static_cast<size_t>(entry.SizeNonCompressed())) {
    FailEntry(name, std::to_string(clear->Size()) + " octets au lieu de " +
                        std::to_string(entry.SizeNonCompressed()));
  }
  if (!MatchesChecksum(entry, *clear)) FailEntry(name, "somme de contr\xF4le incorrecte");
  return clear;
}

void TDataBigFile::WriteEntryTo(const TSuperFileInfo& entry, host::THostFile& out) {
  // Whole-stream entries are decoded in memory first, then written in one call.
  if (!ReadsInPieces(entry)) {
    const TXanMemoryStreamPtr clear = CopyEntryToMemoryStream(entry);
    out.Write(clear->Memory(), clear->Size());
    return;
  }
  CheckEntry(entry);
  // One piece buffer per archive, made on first use and reused afterwards.
  if (piece_buffer_ == nullptr) piece_buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
  ReadInPieces(
      entry, [this](size_t, size_t) { return piece_buffer_.get(); },
      [&out](const uint8_t* bytes, size_t count) { out.Write(bytes, count); });
}

TXanMemoryStreamPtr TDataBigFile::DecodeCompressed(const TSuperFileInfo& entry, TXanMemoryStreamPtr stored,
                                                   const std::string& name) {
  CoreDebugLine("TDataBigFile.CopyToMemoryStream_FromPositionSize -> parCompress : ne devrait pas arriver");
  // The reverse of AddFile, which compresses and then enciphers: the bytes are deciphered first,
  // then decompressed.
  Decipher(*stored, entry.Criptage(), kPassPhraseA);
  // Bounds the clear size by what the stored size could expand to, before the buffer is made.
  if (entry.SizeNonCompressed() > LzoExpansionLimit(entry.Size())) {
    FailEntry(name, "taille d\xE9"
                    "compress\xE9"
                    "e impossible pour sa taille stock\xE9"
                    "e");
  }
  TXanMemoryStreamPtr clear = MakeMemoryStream(static_cast<size_t>(entry.SizeNonCompressed()));
  size_t produced = 0;
  try {
    // An LZO error comes back as an entry failure that names the archive and the entry.
    produced = EnsureSingleton<TXanLZO>()->DecompressInto(*stored, *clear);
  } catch (const ECorruptData& error) {
    FailEntry(name, error.what());
  }
  // Whatever the checksum flag says: a recorded size the stream does not
  // fill is damage, not a tail of zeros.
  if (produced != clear->Size()) {
    FailEntry(name, "le flux LZO donne " + std::to_string(produced) + " octets au lieu de " +
                        std::to_string(clear->Size()));
  }
  clear->SetPosition(0);
  return clear;
}

void TDataBigFile::DecodeStored(const TSuperFileInfo& entry, TXanMemoryStream& stored,
                                const std::string& name) {
  // Only a Blowfish entry with a checksum can be tried under both phrases. Anything else is
  // deciphered under A without a check here; the caller checks its size and checksum.
  if (entry.Criptage() != etcBlowFish || !entry.HasCRC()) {
    Decipher(stored, entry.Criptage(), kPassPhraseA);
    return;
  }
  // Written here under A; written elsewhere under B. The checksum tells.
  const TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(stored));
  Decipher(stored, etcBlowFish, kPassPhraseA);
  if (MatchesChecksum(entry, stored)) return;
  Decipher(*copy, etcBlowFish, kPassPhraseB);
  if (!MatchesChecksum(entry, *copy)) FailEntry(name, "somme de contr\xF4le incorrecte");
  stored.SetPosition(0);
  // The result from B replaces the stored bytes, from position 0.
  stored.ReplaceFrom(*copy);
}

int TDataBigFile::AddFile(std::string_view name, TXanMemoryStream& content, bool commit, int32_t file_age,
                          uint32_t checksum, enumTypeCryptage criptage, bool compress) {
  if (criptage > etcBlowFish) throw ECallerError("AddFile : type de cryptage inconnu.");
  TDataFatComponent& fat = *GetFatComponent();
  const std::string clean_name = CleanEntryName(name);
  // Compressed once: the lookup and the new entry use the same key.
  const std::string compressed_name = FileNameCompressor().CompressFullName(UpperAscii(clean_name));
  TFileInfo* existing = fat.LookupCompressed(compressed_name);
  // An existing entry whose recorded checksum equals the checksum argument, with the same cipher
  // and compression, counts as unchanged, and nothing is written.
  if (existing != nullptr && existing->XanorCRC() == checksum && existing->Criptage() == criptage &&
      existing->Compress() == compress) {
    return kUnchanged;
  }
  TObjectPtr<TFileInfo> entry(new TFileInfo());
  entry->SetFileNameCompressed(compressed_name);

  // Stored form, made once: the size it takes decides where it goes.
  TXanMemoryStreamPtr encoded;
  // The stored form is built once; the compression buffer is sized for the LZO worst case. An
  // entry that is neither compressed nor enciphered is written straight from content.
  if (compress) {
    encoded = MakeMemoryStream(LzoWorstCaseSize(content.Size()));
    EnsureSingleton<TXanLZO>()->CompressInto(content, *encoded);
    Encipher(*encoded, criptage);
  } else if (criptage != etcNoCryptage) {
    encoded.reset(TXanMemoryStream::CreateCopy(content));
    Encipher(*encoded, criptage);
  }
  const TXanMemoryStream& stored = encoded != nullptr ? *encoded : content;
  const int64_t stored_size = static_cast<int64_t>(stored.Size());
  // Checked against the end of data, not against a gap that might take the bytes: with the end of
  // data 1000 bytes below the maximum, a 1001-byte entry is refused.
  if (stored_size > kMaxArchiveSize - fat.EndOfData()) {
    throw ECallerError("Archive " + Quoted(FileName()) + " : pas de place pour " + Quoted(clean_name) +
                       " (une archive est limit\xE9"
                       "e \xE0 2 Go).");
  }

  // Opened before the table changes: a file that cannot be written leaves it as it was.
  dbf_->OpenWriteStream();
  const bool replacing = existing != nullptr;
  // The old entry leaves the table before the new one is placed; the new entry carries the same
  // compressed name.
  if (replacing) fat.RemoveEntry(existing);
  int32_t position = 0;
  // A free gap that is large enough takes the bytes; otherwise they go after the last data.
  if (!fat.FindGap(stored_size, position)) position = fat.EndOfData();
  entry->SetPosition(position);
  entry->SetSize(static_cast<int32_t>(stored_size));
  entry->SetCompress(compress);
  entry->SetCriptage(criptage);
  // The checksum and the clear size are those of the content as given, before compression and
  // enciphering.
  entry->SetHasCRC(true);
  entry->SetXanorCRC(content.Checksum());
  entry->SetSizeNonCompressed(static_cast<int32_t>(content.Size()));
  entry->SetXanFichierAge(file_age);
  fat.AddEntry(entry.release());
  // Written after the table changes; WriteAt may only gather the bytes until a flush.
  dbf_->WriteAt(position, stored.Memory(), stored.Size());
  // Without commit, the FAT on disk is not rewritten, and the entry lives only in the table in
  // memory until a later CommitFile or SaveFat. The write stream stays open only when
  // keeps_write_stream_open_ is set.
  if (commit) {
    CommitFile();
  } else if (!keeps_write_stream_open_) {
    dbf_->CloseWriteStream();
  }
  return replacing ? kReplaced : kAdded;
}

void TDataBigFile::SaveFat() {
  if (View() != nullptr) {
    FailWritingInPlace(FileName());
  }
  // Gathered entry bytes reach the file before the FAT is placed after them.
  dbf_->FlushWrites();
  if (encoding_codec_ == nullptr || compression_codec_ == nullptr || cryptage_codec_ == nullptr ||
      cryptage_codec2_ == nullptr) {
    throw ECallerError("Archive " + Quoted(FileName()) + " : un codec de la FAT n'est pas configur\xE9.");
  }
  IIQVLSaver* saver = encoding_codec_->GetSaver();
  if (saver == nullptr) {
    throw ECallerError("Archive " + Quoted(FileName()) + " : le format " +
                       std::string(encoding_codec_->GetName()) +
                       " ne sait pas \xE9"
                       "crire la FAT.");
  }
  TDataFatComponent& fat = *GetFatComponent();
  TDatFileFAT& header = *header_;
  // The whole table is serialised as the single root.
  const std::array<TSuperXanObject*, 1> roots{&fat};
  // The header's codecs are set as each step runs, so they name exactly the chain that was used.
  header.EncodingCodec = encoding_codec_;
  const TXanMemoryStreamPtr serialized = saver->Save(roots);
  serialized->SetPosition(0);
  header.CompressionCodec = compression_codec_;
  // The configured FAT compression level holds only while this scope lasts.
  const TLzoLevelScope level(TDataBigFileConfiguration::Get().FatCompressionLevel());
  const TXanMemoryStreamPtr compressed = compression_codec_->GetCompressor()->Process(*serialized);
  compressed->SetPosition(0);
  header.CryptageCodec = cryptage_codec_;
  const TXanMemoryStreamPtr first_crypt = Encode(cryptage_codec_->GetCrypt(), *compressed);
  header.CryptageCodec2 = cryptage_codec2_;
  const TXanMemoryStreamPtr second_crypt = Encode(cryptage_codec2_->GetCrypt(), *first_crypt);

  const int32_t end_of_data = fat.EndOfData();
  // The same 32-bit limit as in AddFile, counted from the end of data, where the FAT goes.
  if (static_cast<int64_t>(second_crypt->Size()) > kMaxArchiveSize - end_of_data) {
    throw ECallerError("Archive " + Quoted(FileName()) +
                       " : la FAT d\xE9passe la taille maximale d'une archive.");
  }
  header.IsOldFormat = false;
  // Always saved in the current format, whatever was read.
  header.HeaderVersion = "DAT";
  header.Reserved = 0;
  header.SerializedSize = static_cast<int32_t>(serialized->Size());
  header.HeaderCompressedSize = static_cast<int32_t>(compressed->Size());
  header.FirstCryptSize = static_cast<int32_t>(first_crypt->Size());
  header.FatBlockPosition = end_of_data;
  header.FatBlockSize = static_cast<int32_t>(second_crypt->Size());

  TFileStream file(FileName(), host::FileAccess::kReadWrite, host::FileShare::kDenyNone,
                   host::FileDisposition::kOpenAlways);
  // Cutting the file at the end of data drops the previous FAT and anything after the data. The
  // new FAT then ends the file, as CheckLayout demands.
  file.SetSize(end_of_data);
  file.SetPosition(end_of_data);
  file.WriteBuffer(second_crypt->Memory(), second_crypt->Size());
  // The header goes last, after the FAT it points to.
  header.WriteHeader(file);
  file.Close();
  // The cached size is stale, because the file was changed through another stream.
  dbf_->ForgetFileSize();
  header.IsLoaded = true;
}

void TDataBigFile::CommitFile() {
  // The write stream is flushed and closed first, so its handle is not open while SaveFat writes
  // through its own stream.
  dbf_->CloseWriteStream();
  SaveFat();
}

void TDataBigFile::DestroyContent() {
  // The header goes first, then the file component with its streams and table.
  header_.reset();
  dbf_.reset();
  inherited::DestroyContent();
}

}  // namespace xan
