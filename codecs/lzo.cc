// LZO engine, work memory, and the copy and LZO compression codecs.
#include "codecs/lzo.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/debug_hook.h"
#include "platform/errors.h"

namespace xan {
namespace {

// 0x70000 is the dictionary area the archive tools have always reserved;
// LZO1X_999_MEM_COMPRESS is what this build of the library needs (the same
// value where short is 16 bits). The larger of the two keeps both promises.
constexpr size_t kWorkMemorySize = std::max<size_t>({0x70000, LZO1X_999_MEM_COMPRESS, LZO1X_1_MEM_COMPRESS});

// Holds the shared work block for one compression.
class TWorkMemoryLease {
 public:
  TWorkMemoryLease()
      : buffer_(*EnsureSingleton<TXanWorkingMemoryBuffer>()), block_(buffer_.Acquire(kWorkMemorySize)) {}
  ~TWorkMemoryLease() { buffer_.ReleaseBlock(); }
  TWorkMemoryLease(const TWorkMemoryLease&) = delete;
  TWorkMemoryLease& operator=(const TWorkMemoryLease&) = delete;
  uint8_t* block() const { return block_; }

 private:
  TXanWorkingMemoryBuffer& buffer_;
  uint8_t* block_;
};

// The library wants a valid address even for zero bytes.
uint8_t g_empty_buffer = 0;

lzo_bytep InputAddress(std::span<const uint8_t> input) {
  // The library's `const lzo_bytep` is a constant pointer to mutable bytes; it never writes input.
  return input.empty() ? &g_empty_buffer : const_cast<lzo_bytep>(input.data());
}

std::string DecompressionProblem(int result, size_t expected_size) {
  switch (result) {
    case LZO_E_INPUT_OVERRUN: return "le flux est tronqu\xE9";  // tronqué
    case LZO_E_OUTPUT_OVERRUN:
      // le flux dépasse la taille attendue
      return "le flux d\xE9passe la taille attendue de " + std::to_string(expected_size) + " octets";
    case LZO_E_LOOKBEHIND_OVERRUN:
      // le flux renvoie avant le début des données
      return "le flux renvoie avant le d\xE9"
             "but des donn\xE9"
             "es";
    case LZO_E_INPUT_NOT_CONSUMED: return "des octets suivent la fin du flux";
    default: return "le flux est invalide (code " + std::to_string(result) + ")";
  }
}

// Decompresses `input` into all of `output`; returns the bytes produced. The
// bounds-checking decoder is used because the input may be truncated or
// forged; a stream ending short of the expected size leaves the rest zeroed
// rather than undefined.
size_t DecompressChecked(std::span<const uint8_t> input, std::span<uint8_t> output) {
  lzo_uint produced = output.size();
  const int result =
      lzo1x_decompress_safe(InputAddress(input), input.size(),
                            output.empty() ? &g_empty_buffer : output.data(), &produced, nullptr);
  if (result != LZO_E_OK) {
    CoreDebugLine("LZO : code " + std::to_string(result) + ", source de " + std::to_string(input.size()) +
                  " octets, " + std::to_string(produced) + " produits sur " + std::to_string(output.size()) +
                  " attendus");
    ThrowCorruptLzo(result, output.size());
  }
  if (produced < output.size()) std::memset(output.data() + produced, 0, output.size() - produced);
  return produced;
}

}  // namespace

void ThrowCorruptLzo(int lzo_result, size_t expected_size) {
  // Données LZO corrompues : ...
  throw ECorruptData("Donn\xE9"
                     "es LZO corrompues : " +
                     DecompressionProblem(lzo_result, expected_size) + ".");
}

// ---- TXanWorkingMemoryBuffer ---------------------------------------------------

XAN_IMPLEMENT_CLASS(TXanWorkingMemoryBuffer)

uint8_t* TXanWorkingMemoryBuffer::Acquire(size_t size) {
  if (capacity_ < size) {
    block_.reset();
    block_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    capacity_ = size;
  }
  in_use_ = true;
  return block_.get();
}

void TXanWorkingMemoryBuffer::DestroyContent() {
  block_.reset();
  capacity_ = 0;
  in_use_ = false;
  TSuperXanObjectSingleton::DestroyContent();
}

// ---- TXanLZO -------------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TXanLZO)

TXanLZO::TXanLZO() {
  static const int init_result = lzo_init();
  CoreAssert(init_result == LZO_E_OK, "lzo_init");
  EnsureSingleton<TXanWorkingMemoryBuffer>();
}

size_t TXanLZO::CompressToWorstCase(std::span<const uint8_t> input, uint8_t* output) {
  TWorkMemoryLease work_memory;
  lzo_uint compressed_size = 0;
  const int result =
      level_ == kLzoFastest
          ? lzo1x_1_compress(InputAddress(input), input.size(), output, &compressed_size, work_memory.block())
          : lzo1x_999_compress_level(InputAddress(input), input.size(), output, &compressed_size,
                                     work_memory.block(), nullptr, 0, nullptr, level_);
  // The compressors have no failure on valid arguments.
  CoreAssert(result == LZO_E_OK, "lzo1x compress");
  return compressed_size;
}

void TXanLZO::SetCompressionLevel(int level) {
  if (level < kLzoFastest || level > kLzoBest) {
    throw ECallerError("Compression LZO : niveau " + std::to_string(level) + " inconnu.");
  }
  level_ = level;
}

TLzoLevelScope::TLzoLevelScope(int level) : previous_(EnsureSingleton<TXanLZO>()->CompressionLevel()) {
  EnsureSingleton<TXanLZO>()->SetCompressionLevel(level);
}

TLzoLevelScope::~TLzoLevelScope() { EnsureSingleton<TXanLZO>()->SetCompressionLevel(previous_); }

TXanMemoryStreamPtr TXanLZO::Compress(TStream& source) {
  const auto* memory_source = dynamic_cast<const TXanMemoryStream*>(&source);
  const size_t input_size =
      memory_source != nullptr
          ? memory_source->Size()
          : static_cast<size_t>(std::max<int64_t>(0, source.GetSize() - source.GetPosition()));
  TXanMemoryStreamPtr compressed = MakeMemoryStream(LzoCompressReserve(input_size));
  CompressInto(source, *compressed);
  return compressed;
}

size_t TXanLZO::CompressInto(TStream& source, TXanMemoryStream& destination) {
  const TXanMemoryStream* memory_source = dynamic_cast<const TXanMemoryStream*>(&source);
  TXanMemoryStreamPtr copied;
  if (memory_source == nullptr) {
    const int64_t remaining = std::max<int64_t>(0, source.GetSize() - source.GetPosition());
    copied = MakeMemoryStream(static_cast<size_t>(remaining));
    copied->ReadInto(source, static_cast<size_t>(remaining));
    source.SetPosition(0);
    memory_source = copied.get();
  }
  const std::span<const uint8_t> input(memory_source->Memory(), memory_source->Size());
  if (destination.Size() < LzoWorstCaseSize(input.size())) {
    throw ECallerError("Compression LZO : la destination de " + std::to_string(destination.Size()) +
                       " octets est trop petite pour " + std::to_string(input.size()) + " octets.");
  }
  const size_t compressed_size = CompressToWorstCase(input, destination.Memory());
  destination.SetSize(static_cast<int64_t>(compressed_size));
  return compressed_size;
}

size_t TXanLZO::DecompressInto(const TCustomMemoryStream& source, TCustomMemoryStream& destination) {
  return DecompressChecked({source.Memory(), source.Size()}, {destination.Memory(), destination.Size()});
}

size_t TXanLZO::CompressBuffer(std::span<const uint8_t> input, std::span<uint8_t> output) {
  const size_t worst_case = LzoWorstCaseSize(input.size());
  if (output.size() >= worst_case) return CompressToWorstCase(input, output.data());
  // The loaders reserve input + 10000 bytes, below the worst case past
  // about 155 KB: compress aside and copy only what fits.
  auto scratch = std::make_unique_for_overwrite<uint8_t[]>(worst_case);
  const size_t compressed_size = CompressToWorstCase(input, scratch.get());
  if (compressed_size > output.size()) {
    throw ECallerError("Compression LZO : " + std::to_string(compressed_size) +
                       " octets ne tiennent pas dans une sortie de " + std::to_string(output.size()) +
                       " octets.");
  }
  std::memcpy(output.data(), scratch.get(), compressed_size);
  return compressed_size;
}

size_t TXanLZO::DecompressBuffer(std::span<const uint8_t> input, std::span<uint8_t> output) {
  return DecompressChecked(input, output);
}

// ---- Processing objects --------------------------------------------------------

XAN_IMPLEMENT_CLASS(TNoCompression)
XAN_IMPLEMENT_CLASS(TNoDecompression)
XAN_IMPLEMENT_CLASS(TCompression_LZO)
XAN_IMPLEMENT_CLASS(TDecompression_LZO)

namespace {

// The copying compression codec leaves its result at the end too.
TXanMemoryStreamPtr CopyLeavingBothAtEnd(TStream& source) {
  TXanMemoryStreamPtr copy = CopyWholeSource(source);
  copy->Seek(0, TSeekOrigin::soEnd);
  return copy;
}

}  // namespace

TXanMemoryStreamPtr TNoCompression::Process(TStream& source) { return CopyLeavingBothAtEnd(source); }

TXanMemoryStreamPtr TNoDecompression::Process(TStream& source, size_t /*expected_size*/) {
  return CopyLeavingBothAtEnd(source);
}

TXanMemoryStreamPtr TCompression_LZO::Process(TStream& source) {
  return EnsureSingleton<TXanLZO>()->Compress(source);
}

TXanMemoryStreamPtr TDecompression_LZO::Process(TStream& source, size_t expected_size) {
  TXanMemoryStreamPtr result = MakeMemoryStream(expected_size);
  TXanLZO& lzo = *EnsureSingleton<TXanLZO>();
  if (const auto* memory_source = dynamic_cast<const TCustomMemoryStream*>(&source)) {
    lzo.DecompressInto(*memory_source, *result);
  } else {
    const TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(source));
    lzo.DecompressInto(*copy, *result);
  }
  return result;
}

// ---- Codecs --------------------------------------------------------------------

XAN_IMPLEMENT_CLASS(TNoCompressionCodec)
XAN_IMPLEMENT_CLASS(TCompressionCodec_LZO)

TNoCompressionCodec::TNoCompressionCodec() : TCompressionCodec(codec_names::kNoCompression) {
  SetProcessors(MakeOwnedObject<TNoCompression>(), MakeOwnedObject<TNoDecompression>());
  RegisterInDatabase();
}

TCompressionCodec_LZO::TCompressionCodec_LZO() : TCompressionCodec(codec_names::kLZO) {
  SetProcessors(MakeOwnedObject<TCompression_LZO>(), MakeOwnedObject<TDecompression_LZO>());
  RegisterInDatabase();
}

}  // namespace xan
