// Keying, wiping and the coding entry points shared by every cipher.
#include "crypto/cipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "core/stream.h"
#include "crypto/ripemd256.h"

namespace xan {
namespace {

// Piece size for stream coding. It is a multiple of Blowfish's 8-byte block, so every piece but
// the last is whole blocks and the feedback carries over exactly.
constexpr size_t kStreamPieceSize = 4096;

// Overwrites key material in three passes; volatile so that the passes are
// not folded into the last one.
void Overwrite(uint8_t* bytes, size_t count, uint8_t last) {
  volatile uint8_t* target = bytes;
  // The last fill differs by buffer: 0xFF for the vectors, 0x00 for the rest.
  for (const uint8_t fill : {uint8_t{0xAA}, uint8_t{0x55}, last}) {
    for (size_t i = 0; i < count; ++i) target[i] = fill;
  }
}

const char* ModeName(TCipherMode mode) {
  static constexpr const char* kNames[] = {"cmCTS", "cmCBC",    "cmCFB",    "cmOFB",
                                           "cmECB", "cmCTSMAC", "cmCBCMAC", "cmCFBMAC"};
  const size_t index = static_cast<size_t>(mode);
  // The names follow the enum's declaration order; a value outside it gives "?" rather than
  // reading past the table.
  return index < std::size(kNames) ? kNames[index] : "?";
}

}  // namespace

TCipher::TCipher(size_t block_size, size_t max_key_size, size_t schedule_size)
    : block_size_(block_size),
      max_key_size_(max_key_size),
      schedule_size_(schedule_size),
      init_vector_(new uint8_t[block_size]),
      feedback_(new uint8_t[block_size]),
      scratch_(new uint8_t[block_size]),
      schedule_(new uint32_t[schedule_size / 4]) {
  // Starts wiped with flags at zero, so coding raises until Init or InitKey.
  Protect();
}

TCipher::~TCipher() { Protect(); }

void TCipher::Protect() {
  // Leaves the vectors at eight 0xFF bytes: the block Init enciphers into
  // the initial vector.
  Overwrite(init_vector_.get(), block_size_, 0xFF);
  Overwrite(feedback_.get(), block_size_, 0xFF);
  Overwrite(scratch_.get(), block_size_, 0x00);
  Overwrite(reinterpret_cast<uint8_t*>(schedule_.get()), schedule_size_, 0x00);
  flags_ = 0;
}

void TCipher::Init(std::span<const uint8_t> key) {
  // Wiping first means a rejected key in the throw below still leaves the cipher unkeyed, not
  // holding its previous key.
  Protect();
  if (key.size() > max_key_size_) {
    if (check_key_size_) {
      throw ECipherException(ECipherException::kKeySizeInvalid,
                             std::string("Length from Encryptionkey is invalid.\r\nKeysize for ") +
                                 ClassName() + " must be to 0-" + std::to_string(max_key_size_) + " bytes");
    }
    // With the check off, an over-long key is cut silently; for Blowfish, bytes past 56 are
    // ignored.
    key = key.first(max_key_size_);
  }
  SetupKey(key);
  // Derives the initial vector by enciphering the block Protect left there under the new schedule.
  EncryptBlock(init_vector_.get());
  std::memcpy(feedback_.get(), init_vector_.get(), block_size_);
  // Only Initialized is set here; KeySet comes from InitKey alone.
  flags_ |= kFlagInitialized;
}

void TCipher::InitKey(std::string_view pass_phrase) {
  // The digest is 32 bytes and goes through the same length rule in Init as a raw key.
  THash_RipeMD256::TDigest digest = THash_RipeMD256::Calc(pass_phrase);
  Init(digest);
  // Coding the digest only moves the feedback, which Done() puts back; the
  // digest is destroyed on the way.
  EncodeBuffer(digest.data(), digest.data(), digest.size());
  Done();
  flags_ |= kFlagKeySet;
  // Zeroes the digest buffer, which holds enciphered bytes after the call above.
  Overwrite(digest.data(), digest.size(), 0x00);
}

void TCipher::Done() {
  // When nothing was coded since the last restart, scratch keeps its earlier contents.
  if (std::memcmp(feedback_.get(), init_vector_.get(), block_size_) != 0) {
    // Keeps the feedback reached before the restart in scratch.
    std::memcpy(scratch_.get(), feedback_.get(), block_size_);
    std::memcpy(feedback_.get(), init_vector_.get(), block_size_);
  }
}

void TCipher::CheckCodingAllowed() const {
  if (!Initialized()) {
    throw ECipherException(ECipherException::kNotInitialized,
                           std::string(ClassName()) + " is not initialized call Init() or InitKey() before.");
  }
  // The keying check comes first, so an unkeyed cipher in another mode reports kNotInitialized.
  if (mode_ != TCipherMode::cmCTS) {
    throw ECipherException(ECipherException::kModeNotOffered,
                           std::string("Le mode de chiffrement ") + ModeName(mode_) +
                               " n'est pas disponible pour " + ClassName() + ".");
  }
}

void TCipher::EncodeBuffer(const void* input, void* output, size_t length) {
  CheckCodingAllowed();
  // An empty buffer is still checked but never reaches the mode code.
  if (length > 0) {
    EncodeCTS(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), length);
  }
}

void TCipher::DecodeBuffer(const void* input, void* output, size_t length) {
  CheckCodingAllowed();
  if (length > 0) {
    DecodeCTS(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), length);
  }
}

template <bool kEncode>
void TCipher::CodeStream(TStream& source, TStream& destination, int64_t size) {
  CheckCodingAllowed();
  if (size < 0) {
    // A negative size rewinds the source; otherwise reading starts at its current position.
    source.SetPosition(0);
    size = source.GetSize();
  }
  std::array<uint8_t, kStreamPieceSize> piece;
  while (size > 0) {
    // For example, a size of 10003 gives pieces of 4096, 4096 and 1811, and only the last ends in
    // a 3-byte tail.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(size, kStreamPieceSize));
    const size_t got = source.Read(piece.data(), wanted);
    // An exhausted source ends the loop with no error, leaving the rest of `size` uncoded.
    if (got == 0) break;
    if constexpr (kEncode) {
      EncodeCTS(piece.data(), piece.data(), got);
    } else {
      DecodeCTS(piece.data(), piece.data(), got);
    }
    destination.WriteBuffer(piece.data(), got);
    size -= static_cast<int64_t>(got);
  }
}

void TCipher::EncodeStream(TStream& source, TStream& destination, int64_t size) {
  CodeStream<true>(source, destination, size);
}

void TCipher::DecodeStream(TStream& source, TStream& destination, int64_t size) {
  CodeStream<false>(source, destination, size);
}

}  // namespace xan
