// Class reference of the configuration flag object.
#include "vfs/cf_flags.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TCFFlags)

}  // namespace xan
