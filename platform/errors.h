// The error kinds every layer raises. Each carries a message fit for the
// user; the corrupt-data kind also keeps where in the input it was found.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace xan {

// Base of every error the framework raises on purpose.
class EXanError : public std::runtime_error {
 public:
  explicit EXanError(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system call failed: carries the path and the errno text.
class EPlatformError : public EXanError {
 public:
  EPlatformError(const std::string& action, const std::string& path, int error_number);
  explicit EPlatformError(const std::string& message) : EXanError(message) {}

  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_ = 0;
};

// Input bytes (a file, a stream, a table) do not follow their format.
class ECorruptData : public EXanError {
 public:
  ECorruptData(const std::string& what, uint64_t offset);
  explicit ECorruptData(const std::string& what);

  uint64_t offset() const { return offset_; }
  bool has_offset() const { return has_offset_; }

 private:
  uint64_t offset_ = 0;
  bool has_offset_ = false;
};

// The caller broke a contract: bad index, wrong state, missing entry.
class ECallerError : public EXanError {
 public:
  explicit ECallerError(const std::string& message) : EXanError(message) {}
};

// What a failed file operation was, as EPlatformError's first words.
namespace action_texts {
inline constexpr const char* kCannotCreateFile = "Impossible de cr\xE9"
                                                 "er le fichier";  // Impossible de créer le fichier
inline constexpr const char* kCannotWriteFile = "Impossible d'\xE9"
                                                "crire le fichier";  // Impossible d'écrire le fichier
inline constexpr const char* kCannotRenameFile = "Impossible de renommer le fichier";
inline constexpr const char* kCannotSyncFolder = "Impossible d'enregistrer sur le disque le dossier";
}  // namespace action_texts

// A silent stop: unwinds to the event loop (or a tool's main) without a message.
class EAbort : public EXanError {
 public:
  EAbort() : EXanError("Operation aborted") {}
};

}  // namespace xan
