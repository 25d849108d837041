// The serialisation codecs: the text format and the two binary variants.
// Their formats live in the object persistence, above the codecs; it hands
// its loader and saver to each codec through SetSerializationFormat, and
// the class registry hands its names to the network variant's signature.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "codecs/codec.h"

namespace xan {

class TNewList;

// Loading side of a serialisation format.
class IIQVLLoader {
 public:
  // Reads all of `source` and returns the first top-level object. Every
  // object created is appended to `loaded_objects` when one is given.
  virtual TSuperXanObject* Load(TStream& source, TNewList* loaded_objects) = 0;

 protected:
  ~IIQVLLoader() = default;
};

// Saving side of a serialisation format.
class IIQVLSaver {
 public:
  // The whole stream for the ordered list of top-level objects; a new
  // stream owned by the caller.
  virtual TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const> objects) = 0;

 protected:
  ~IIQVLSaver() = default;
};

// Installs the format objects of the serialisation codec with that
// identifier (1 text, 2 binary, 3 network binary). Throws ECallerError for
// any other identifier.
void SetSerializationFormat(int32_t identifier, IIQVLLoader* loader, IIQVLSaver* saver);

// The class registry's names in its key order; installed by start-up.
using ClassNamesSource = std::vector<std::string> (*)();
void SetClassNamesSource(ClassNamesSource source);

// The check value both ends of a network stream compare: start at 0xFACE;
// for every byte b of every name, in order, a = a * b mod 65535; four
// upper-case hexadecimal digits. No names give "FACE". Only a NUL byte can
// bring the value to 0 (65535 = 3 * 5 * 17 * 257 and 257 divides no byte
// value), and then it stays 0.
std::string RegistrySignature(std::span<const std::string> class_names);

// Shared by the three codecs: the loader and saver come from the installed format.
class TSerializationCodec : public TQVLDatabaseCodec {
 public:
  IIQVLLoader* GetLoader() const override;
  IIQVLSaver* GetSaver() const override;

 protected:
  using TQVLDatabaseCodec::TQVLDatabaseCodec;
};

class TQVLDatabaseCodec_QVLText : public TSerializationCodec {
  XAN_CLASS(TQVLDatabaseCodec_QVLText, TQVLDatabaseCodec)
  XAN_SINGLETON(TQVLDatabaseCodec_QVLText)

 public:
  TQVLDatabaseCodec_QVLText();
};

class TQVLDatabaseCodec_QVLBin_NonOptim : public TSerializationCodec {
  XAN_CLASS(TQVLDatabaseCodec_QVLBin_NonOptim, TQVLDatabaseCodec)
  XAN_SINGLETON(TQVLDatabaseCodec_QVLBin_NonOptim)

 public:
  TQVLDatabaseCodec_QVLBin_NonOptim();
};

class TQVLDatabaseCodec_QVLBin_Reseau : public TSerializationCodec {
  XAN_CLASS(TQVLDatabaseCodec_QVLBin_Reseau, TQVLDatabaseCodec)
  XAN_SINGLETON(TQVLDatabaseCodec_QVLBin_Reseau)

 public:
  TQVLDatabaseCodec_QVLBin_Reseau();
  // RegistrySignature over the class registry's current names.
  std::string GetSignature() const override;
};

}  // namespace xan
