// An archive entry's clear content, streamed a piece at a time instead of
// held whole: the stored bytes are read (or, for an archive read in place
// from a view, used where they lie, each piece dropped from memory once
// passed on), deciphered, LZO-decoded when compressed and handed to a sink,
// with the same checks as TDataBigFile::CopyEntryToMemoryStream (size and
// checksum of the clear content). Memory stays near 2 MiB whatever the
// entry's size. The sink sees every byte before the checks at the end
// pass, so it must keep what it receives provisional until then.
#pragma once

#include <cstdint>
#include <span>

namespace xan {

class TDataBigFile;
class TSuperFileInfo;

class IEntrySink {
 public:
  virtual ~IEntrySink() = default;
  // The next piece of the clear content.
  virtual void Write(std::span<const uint8_t> piece) = 0;
  // Everything written so far is void: the content comes again from its
  // start (an entry whose pass phrase is only known by its checksum).
  virtual void Restart() = 0;
};

// Streams the entry's clear content into `sink` and returns its checksum
// register. Throws ECorruptData naming the archive and the entry when the
// entry is malformed or fails a check; errors of the sink pass through.
uint32_t StreamEntryContent(TDataBigFile& archive, const TSuperFileInfo& entry, IEntrySink& sink);

}  // namespace xan
