// Arbitrary bytes as the readme: the RTF reader must return on every input,
// without crash, hang or out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static_cast<void>(xan::RtfToRichTextHtml(bytes));
  static_cast<void>(xan::RtfToPlainText(bytes));
  return 0;
}
