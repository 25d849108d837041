// Arbitrary bytes as a generated twin file: unpacking must answer the
// binary object stream or raise ECorruptData, never read outside the
// bytes. Any bytes packed as a twin must unpack to themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/errors.h"
#include "qvl/twin_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    const xan::TXanMemoryStreamPtr binary = xan::UnpackTwin(bytes);
    if (binary->Size() != xan::ReadTwinHeader(bytes).raw_size) std::abort();
  } catch (const xan::ECorruptData&) {
    // Rejected: the expected outcome for most inputs.
  }

  const xan::TXanMemoryStreamPtr twin = xan::PackTwin(xan::TTwinStamp::Make(-1, "35 JHX"), 0, bytes);
  const xan::TXanMemoryStreamPtr back = xan::UnpackTwin({twin->Memory(), twin->Size()});
  if (back->Size() != size || !std::equal(bytes.begin(), bytes.end(), back->Memory())) std::abort();
  return 0;
}
