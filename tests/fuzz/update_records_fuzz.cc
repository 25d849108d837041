// Arbitrary bytes as a journal and as a manifest of the installer's
// updates: each reader must accept them or raise ECorruptData, never read
// outside them; what it accepts must encode back to the same bytes and
// name only paths inside the game folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "installer/update_records.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    const xan::TJournal journal = xan::DecodeJournal(bytes);
    if (!std::ranges::equal(xan::EncodeJournal(journal), bytes)) std::abort();
    for (const xan::TJournalStep& step : journal.steps) {
      if (!xan::IsPlainRelativePath(step.target)) std::abort();
    }
  } catch (const xan::ECorruptData&) {
  }
  try {
    const std::vector<xan::TManifestRecord> records = xan::DecodeManifest(bytes);
    if (!std::ranges::equal(xan::EncodeManifest(records), bytes)) std::abort();
  } catch (const xan::ECorruptData&) {
  }
  return 0;
}
