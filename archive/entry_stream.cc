// Streaming an entry's content through its encryption and compression.
#include "archive/entry_stream.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "archive/data_big_file.h"
#include "codecs/caesar_code.h"
#include "codecs/lzo_stream.h"
#include "core/checksum.h"
#include "core/debug_hook.h"
#include "crypto/cipher_blowfish.h"
#include "platform/errors.h"

namespace xan {
namespace {

// A multiple of the cipher's 8-byte block, so that the cipher's feedback
// carries from one piece to the next as over the whole run.
constexpr size_t kPieceSize = 1024 * 1024;

// The entry's stored run, deciphered a piece at a time.
class TStoredPieces : public ILzoStreamInput {
 public:
  TStoredPieces(TDataBigFile& archive, const TSuperFileInfo& entry, std::string_view blowfish_phrase)
      : archive_(archive),
        view_(archive.View()),
        criptage_(entry.Criptage()),
        position_(static_cast<uint64_t>(entry.Position())),
        size_(static_cast<uint64_t>(entry.Size())) {
    if (criptage_ == etcBlowFish) cipher_ = std::make_unique<TCipher_Blowfish>(blowfish_phrase);
    if (criptage_ != etcNoCryptage || view_ == nullptr) {
      buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
    }
  }
  ~TStoredPieces() override { ForgetLastPiece(); }
  TStoredPieces(const TStoredPieces&) = delete;
  TStoredPieces& operator=(const TStoredPieces&) = delete;

  std::span<const uint8_t> NextPiece() override {
    ForgetLastPiece();
    if (done_ == size_) return {};
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size_ - done_));
    const uint64_t at = position_ + done_;
    std::span<const uint8_t> stored;
    if (view_ != nullptr) {
      stored = {view_->data() + at, count};
      last_piece_ = {static_cast<size_t>(at), count};
    } else {
      TStream& file = archive_.ReadStream();
      file.SetPosition(static_cast<int64_t>(at));
      file.ReadBuffer(buffer_.get(), count);
      stored = {buffer_.get(), count};
    }
    done_ += count;
    if (criptage_ == etcNoCryptage) return stored;
    uint8_t* clear = buffer_.get();
    if (criptage_ == etcSimpleCryptage) {
      if (stored.data() != clear) std::copy(stored.begin(), stored.end(), clear);
      EnsureSingleton<TCaesarCode>()->DecodeBuffer({clear, count});
    } else {
      cipher_->DecodeBuffer(stored.data(), clear, count);
    }
    return {clear, count};
  }

 private:
  // The view's pages of a piece already passed on need not stay in memory.
  void ForgetLastPiece() {
    if (view_ != nullptr && last_piece_.second > 0) view_->Forget(last_piece_.first, last_piece_.second);
    last_piece_ = {0, 0};
  }

  TDataBigFile& archive_;
  const host::THostMapping* view_;
  const enumTypeCryptage criptage_;
  const uint64_t position_;
  const uint64_t size_;
  uint64_t done_ = 0;
  std::unique_ptr<TCipher_Blowfish> cipher_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::pair<size_t, size_t> last_piece_{0, 0};
};

// Streams the stored run, deciphered under `blowfish_phrase`, into the
// sink; returns the checksum register.
uint32_t PassStored(TDataBigFile& archive, const TSuperFileInfo& entry, std::string_view blowfish_phrase,
                    IEntrySink& sink) {
  TStoredPieces stored(archive, entry, blowfish_phrase);
  uint32_t checksum = kChecksumStart;
  for (std::span<const uint8_t> piece; !(piece = stored.NextPiece()).empty();) {
    checksum = UpdateChecksum(checksum, piece.data(), piece.size());
    sink.Write(piece);
  }
  return checksum;
}

uint32_t PassCompressed(TDataBigFile& archive, const TSuperFileInfo& entry, const std::string& name,
                        IEntrySink& sink) {
  CoreDebugLine("TDataBigFile.CopyToMemoryStream_FromPositionSize -> parCompress : ne devrait pas arriver");
  const uint64_t clear_size = static_cast<uint64_t>(entry.SizeNonCompressed());
  if (entry.SizeNonCompressed() > LzoExpansionLimit(entry.Size())) {
    archive.FailEntry(name, "taille d\xE9"
                            "compress\xE9"
                            "e impossible pour sa taille stock\xE9"
                            "e");
  }
  TStoredPieces stored(archive, entry, kPassPhraseA);
  uint32_t checksum = kChecksumStart;
  uint64_t produced = 0;
  try {
    produced = DecodeLzoStream(stored, clear_size, [&](std::span<const uint8_t> piece) {
      checksum = UpdateChecksum(checksum, piece.data(), piece.size());
      sink.Write(piece);
    });
  } catch (const ECorruptData& error) {
    archive.FailEntry(name, error.what());
  }
  // Whatever the checksum flag says: a recorded size the stream does not
  // fill is damage, not a tail of zeros.
  if (produced != clear_size) {
    archive.FailEntry(name, "le flux LZO donne " + std::to_string(produced) + " octets au lieu de " +
                                std::to_string(clear_size));
  }
  return checksum;
}

}  // namespace

uint32_t StreamEntryContent(TDataBigFile& archive, const TSuperFileInfo& entry, IEntrySink& sink) {
  const std::string name = entry.GetFullFileName();
  archive.CheckEntry(entry);
  uint32_t checksum;
  if (entry.Compress()) {
    checksum = PassCompressed(archive, entry, name, sink);
  } else {
    if (entry.Size() != entry.SizeNonCompressed()) {
      archive.FailEntry(name, std::to_string(entry.Size()) + " octets au lieu de " +
                                  std::to_string(entry.SizeNonCompressed()));
    }
    checksum = PassStored(archive, entry, kPassPhraseA, sink);
    // Written here under A; written elsewhere under B. The checksum tells.
    if (entry.HasCRC() && checksum != entry.XanorCRC() && entry.Criptage() == etcBlowFish) {
      sink.Restart();
      checksum = PassStored(archive, entry, kPassPhraseB, sink);
    }
  }
  if (entry.HasCRC() && checksum != entry.XanorCRC())
    archive.FailEntry(name, "somme de contr\xF4le incorrecte");
  return checksum;
}

}  // namespace xan
