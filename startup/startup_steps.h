// The framework start-up as one ordered table: every singleton the
// framework keeps, every class a stored object graph may hold, and the
// configuration every program shares, each a named step. Running it is
// framework_startup.h's business.
#pragma once

#include <cstdint>
#include <span>

namespace xan {

class TXanDico;

// The start-ups a program can ask for, lowest first. A start-up runs the
// steps of its layer and of every layer before it. Class registrations are
// in every start-up, so that all programs register the same classes in the
// same order and the network binary format numbers them alike everywhere.
enum class TStartupLayer : uint8_t {
  kEvery,        // class registrations
  kPersistence,  // host services, collectors, the object database, the codecs, the binary format
  kArchive,      // archives: the file-name compressor, the archive configuration, the LZO engine
  kVfs,          // the multi-archive manager, the directory manager and its flag object
  kFramework,    // the rest: the whole start-up, as the programs run it
};

struct TStartupStep {
  const char* name;  // short and unique; StartFrameworkThrough takes it
  TStartupLayer layer;
  void (*run)();
};

// The steps in start-up order.
std::span<const TStartupStep> StartupSteps();

// The process-wide string dictionary its step creates (null before).
TXanDico* FrameworkStringDictionary();

}  // namespace xan
