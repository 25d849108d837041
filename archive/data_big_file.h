// The data big file: many files packed into one, followed by their table of
// contents (the FAT), an object graph serialised, compressed and twice
// encrypted by a configurable codec chain.
//
// File layout:
//
//   0               100 bytes   header record (dat_file_fat.h)
//   100             variable    entry data: each entry a run of Size bytes at
//                               its Position; runs may leave holes where
//                               replaced entries lay
//   end of data     FatBlockSize  the FAT block; the file ends with it
//
// The end of data is the furthest end of any entry's run (100 without
// entries). The FAT block is the TDataFatComponent through: the encoding
// codec's saver, the compression codec, the first encryption codec, the
// second encryption codec; the header records each step's output size and
// each codec's identifier, and a reader runs the chain backwards.
//
// Entries carry their own encryption (not the chain's):
//
//   etcNoCryptage      bytes as they are
//   etcSimpleCryptage  the TCaesarCode engine
//   etcBlowFish        pass-phrase Blowfish: written under pass phrase A;
//                      read under A, and an uncompressed entry whose
//                      checksum does not match under A is read under B
//                      (archives written elsewhere used B for those)
//
// then, when Compress is set, LZO1X of the clear content before the
// encryption. Every extraction checks the clear size against
// SizeNonCompressed (an LZO stream must produce exactly that many bytes)
// and, when HasCRC is set, the checksum register against XanorCRC.
//
// An open archive keeps a read handle on its file from the first
// extraction on; giving the archive up closes every handle it holds, so the
// file can be deleted at once. An archive may also be read in place from a
// mapped view (a resource inside a program file); such an archive cannot
// be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dat_file_fat.h"
#include "archive/data_fat_component.h"
#include "codecs/codec.h"
#include "codecs/lzo.h"
#include "core/memory_stream.h"
#include "core/singleton.h"
#include "core/stream.h"
#include "platform/host_file.h"
#include "platform/host_mapping.h"

namespace xan {

// The pass phrase under which uncompressed Blowfish entries were read.
inline constexpr std::string_view kPassPhraseB = "Vortex Plains";

// The codecs new FATs are written with. Registered in the object database
// as "System/DataBigFileConfiguration" when the database exists.
class TDataBigFileConfiguration : public TSuperXanObjectSingleton {
  XAN_CLASS(TDataBigFileConfiguration, TSuperXanObjectSingleton)
  XAN_SINGLETON(TDataBigFileConfiguration)

 public:
  static constexpr const char* kDatabaseName = "System/DataBigFileConfiguration";

  // Defaults: QVLBin_NonOptim, LZO, CaesarCode, and no second encryption
  // codec until the application sets one.
  TDataBigFileConfiguration();
  // The instance; ECallerError before start-up created it.
  static TDataBigFileConfiguration& Get();

  TQVLDatabaseCodec* EncodingCodec() const { return encoding_codec_; }
  void SetEncodingCodec(TQVLDatabaseCodec* codec) { encoding_codec_ = codec; }
  TCompressionCodec* CompressionCodec() const { return compression_codec_; }
  void SetCompressionCodec(TCompressionCodec* codec) { compression_codec_ = codec; }
  TCryptageCodec* CryptageCodec() const { return cryptage_codec_; }
  void SetCryptageCodec(TCryptageCodec* codec) { cryptage_codec_ = codec; }
  TCryptageCodec* CryptageCodec2() const { return cryptage_codec2_; }
  void SetCryptageCodec2(TCryptageCodec* codec) { cryptage_codec2_ = codec; }
  // The LZO level a FAT is compressed with when the compression codec is
  // LZO (codecs/lzo.h); readers decode every level alike.
  int FatCompressionLevel() const { return fat_compression_level_; }
  void SetFatCompressionLevel(int level) { fat_compression_level_ = level; }

  XAN_PUBLISHED(TDataBigFileConfiguration) {
    using C = TDataBigFileConfiguration;
    return {XanProp<&C::EncodingCodec, &C::SetEncodingCodec>("EncodingCodec"),
            XanProp<&C::CompressionCodec, &C::SetCompressionCodec>("CompressionCodec"),
            XanProp<&C::CryptageCodec, &C::SetCryptageCodec>("CryptageCodec"),
            XanProp<&C::CryptageCodec2, &C::SetCryptageCodec2>("CryptageCodec2")};
  }

 private:
  TQVLDatabaseCodec* encoding_codec_ = nullptr;
  TCompressionCodec* compression_codec_ = nullptr;
  TCryptageCodec* cryptage_codec_ = nullptr;
  TCryptageCodec* cryptage_codec2_ = nullptr;
  int fat_compression_level_ = kLzoDefaultLevel;
};

// The archive's file access: its name, the read and write streams, and the
// table of contents.
class TDBFComponent : public TSuperXanObject {
  XAN_CLASS(TDBFComponent, TSuperXanObject)

 public:
  // Opens the archive and loads its FAT; `header` receives the header.
  // EPlatformError when the file cannot be opened, ECorruptData (naming the
  // file) when the archive is malformed.
  TDBFComponent(std::string_view file_name, TObjectPtr<TDatFileFAT>& header);
  // The same over a view, which must outlive the component; `file_name`
  // names the archive in messages.
  TDBFComponent(std::string_view file_name, const host::THostMapping& view, TObjectPtr<TDatFileFAT>& header);
  // A new archive's access: an empty table, nothing read.
  explicit TDBFComponent(std::string_view file_name);

  const std::string& FileName() const { return file_name_; }
  TDataFatComponent* FatComponent() const { return fat_component_.get(); }

  // The read stream, opened on first use (sharing read and write) and kept.
  TStream& ReadStream();
  // The view the archive is read from, or null when it is read from its file.
  const host::THostMapping* View() const { return view_; }
  // Reads `count` stored bytes at `position`, which the caller checked
  // against FileSize: from the view, or with one positioned read.
  void ReadAt(int64_t position, uint8_t* bytes, size_t count);
  // The archive's size (file or view), asked once while nothing writes to it.
  int64_t FileSize();
  // The file changed size: ask again next time.
  void ForgetFileSize() { file_size_ = -1; }
  // Opens the archive for writing (created when missing). ECallerError
  // for an archive read from a view.
  TFileStream& OpenWriteStream();
  // Writes bytes at a position through the write stream. Writes that follow
  // each other are gathered and reach the file together: before any read,
  // FlushWrites and the closing of the write stream.
  void WriteAt(int64_t position, const void* data, size_t size);
  void FlushWrites();
  // Flushes, then closes the write stream, reporting a failed close.
  void CloseWriteStream();

  void DestroyContent() override;

 private:
  void LoadFat(TStream& file, TObjectPtr<TDatFileFAT>& header);

  TObjectPtr<TDataFatComponent> fat_component_;
  std::string file_name_;
  const host::THostMapping* view_ = nullptr;
  std::unique_ptr<TStream> read_stream_;
  std::unique_ptr<TFileStream> write_stream_;
  int64_t file_size_ = -1;        // -1: to be asked
  std::vector<uint8_t> pending_;  // gathered writes, starting at pending_position_
  int64_t pending_position_ = 0;
};

class TDataBigFile : public TSuperXanObject {
  XAN_CLASS(TDataBigFile, TSuperXanObject)

 public:
  // AddFile's answers.
  static constexpr int kUnchanged = 0;
  static constexpr int kAdded = 1;
  static constexpr int kReplaced = 2;

  // Opens an archive (see TDBFComponent). The FAT will be rewritten with
  // the configuration's codecs of this moment, whatever the file used.
  explicit TDataBigFile(std::string_view file_name);
  // Opens an archive held in a view (a resource mapped in place from its
  // program file), named `file_name` in messages. The view must outlive
  // the archive, which cannot be written.
  TDataBigFile(std::string_view file_name, const host::THostMapping& view);
  // Creates (or empties) the file and writes an empty archive; the caller
  // gives the result up with FreeObject.
  static TDataBigFile* CreateNew(std::string_view file_name);

  const std::string& FileName() const { return dbf_->FileName(); }
  TDataFatComponent* GetFatComponent() const { return dbf_->FatComponent(); }
  const TDatFileFAT& Header() const { return *header_; }
  TQVLDatabaseCodec* EncodingCodec() const { return encoding_codec_; }
  TCompressionCodec* CompressionCodec() const { return compression_codec_; }
  TCryptageCodec* CryptageCodec() const { return cryptage_codec_; }
  TCryptageCodec* CryptageCodec2() const { return cryptage_codec2_; }

  // The entry of a name, or null. One leading "\" is dropped and runs of
  // separators are collapsed first; ASCII case is ignored.
  TSuperFileInfo* LookupFileInfo(std::string_view name) const;
  // A new stream with the entry's clear content, position 0. ECallerError
  // when there is no such entry; ECorruptData (naming the entry) when its
  // bytes lie outside the file, do not decode, or fail the size or
  // checksum check.
  TXanMemoryStreamPtr CopyToMemoryStream(std::string_view name);
  TXanMemoryStreamPtr CopyEntryToMemoryStream(const TSuperFileInfo& entry);
  // Writes the entry's clear content to `out` at its position, with the
  // same checks. A stored or substituted entry goes piece by piece, each
  // piece read, decoded, added to the checksum and written while it is in
  // the cache; a mismatch found at the end throws after the bytes were
  // written, so the caller abandons the file.
  void WriteEntryTo(const TSuperFileInfo& entry, host::THostFile& out);
  // Refuses an entry whose fields cannot describe bytes of this archive: an
  // unknown encryption type, a negative size, stored bytes outside the
  // archive. Throws ECorruptData naming the entry.
  void CheckEntry(const TSuperFileInfo& entry);
  // Throws ECorruptData naming this archive and the entry `name`.
  [[noreturn]] void FailEntry(const std::string& name, const std::string& problem) const;
  // Where the stored bytes are read from: the view, or else the read stream.
  const host::THostMapping* View() const { return dbf_->View(); }
  TStream& ReadStream() { return dbf_->ReadStream(); }

  // Adds or replaces the entry of `name` with `content`: kUnchanged when an
  // entry of that name already has `checksum`, `criptage` and `compress`
  // (nothing is written); kAdded; kReplaced. The stored checksum is the
  // content's own. The bytes go to the first hole that holds them, else to
  // the end of data; the FAT on disk is rewritten only when `commit` is
  // set (or by a later CommitFile).
  int AddFile(std::string_view name, TXanMemoryStream& content, bool commit, int32_t file_age,
              uint32_t checksum, enumTypeCryptage criptage, bool compress);
  // Writes the FAT block at the end of data (truncating the file there) and the header.
  void SaveFat();
  // Closes the write stream and runs SaveFat.
  void CommitFile();
  // For many AddFile calls in a row: the write stream stays open between
  // them (one open instead of one per entry) and their bytes are gathered
  // into large writes, until CommitFile. Streams opened on the file by
  // name see the new entries only after it.
  void SetKeepsWriteStreamOpen(bool keep) { keeps_write_stream_open_ = keep; }

  void DestroyContent() override;

 private:
  explicit TDataBigFile(TObjectPtr<TDBFComponent> dbf);
  void TakeConfigurationCodecs();
  TFileInfo* LookupEntry(std::string_view name) const;
  // Small enough to stay in the second-level cache between the read, the
  // decoding, the checksum and whatever the caller does with a piece.
  static constexpr size_t kPieceSize = 256 << 10;
  // Whether the entry can be read piece by piece (see WriteEntryTo).
  static bool ReadsInPieces(const TSuperFileInfo& entry);
  // Reads such an entry: `piece(offset, size)` gives where each piece goes,
  // `done(bytes, size)` sees it decoded; the size and checksum are checked
  // after the last piece.
  template <class Piece, class Done>
  void ReadInPieces(const TSuperFileInfo& entry, Piece piece, Done done);
  // Decodes a compressed entry's stored bytes.
  TXanMemoryStreamPtr DecodeCompressed(const TSuperFileInfo& entry, TXanMemoryStreamPtr stored,
                                       const std::string& name);
  // Decodes an uncompressed entry's stored bytes in place.
  void DecodeStored(const TSuperFileInfo& entry, TXanMemoryStream& stored, const std::string& name);

  TObjectPtr<TDBFComponent> dbf_;
  TQVLDatabaseCodec* encoding_codec_ = nullptr;
  TCompressionCodec* compression_codec_ = nullptr;
  TCryptageCodec* cryptage_codec_ = nullptr;
  TCryptageCodec* cryptage_codec2_ = nullptr;
  TObjectPtr<TDatFileFAT> header_;
  std::unique_ptr<uint8_t[]> piece_buffer_;  // WriteEntryTo's pieces
  bool keeps_write_stream_open_ = false;
};

}  // namespace xan
