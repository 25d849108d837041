// Message building for the error kinds.
#include "platform/errors.h"

#include "platform/host_fs.h"

namespace xan {

// The message is the action, the path in double quotes, " : ", the text host::ErrorText gives for
// the number, and a full stop.
EPlatformError::EPlatformError(const std::string& action, const std::string& path, int error_number)
    : EXanError(action + " \"" + path + "\" : " + host::ErrorText(error_number) + "."),
      path_(path),
      error_number_(error_number) {}

// The offset is appended in parentheses: "bad header" at 42 gives "bad header (position 42)", and
// has_offset becomes true.
ECorruptData::ECorruptData(const std::string& what, uint64_t offset)
    : EXanError(what + " (position " + std::to_string(offset) + ")"), offset_(offset), has_offset_(true) {}

// Without an offset, has_offset stays false and offset reads 0.
ECorruptData::ECorruptData(const std::string& what) : EXanError(what) {}

}  // namespace xan
