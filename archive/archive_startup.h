// The part of the framework start-up that archives need, for the tools,
// tests and fuzz targets that run without the full start-up: the object
// database, the binary object format, the file-name compressor, the codec
// registries, the archive configuration, the LZO engine, the pass-phrase
// cipher and the classes a FAT block holds. Creates only what is missing, in start-up order, so it
// may run any number of times and after (or before) the full start-up.
#pragma once

namespace xan {

void StartArchiveServices();

}  // namespace xan
