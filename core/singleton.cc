// Singleton base.
#include "core/singleton.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TSuperXanObjectSingleton)

void TSuperXanObjectSingleton::DestroyContent() {
  // Clears the class's global first, so Instance() stops returning an object that is being torn
  // down.
  UnregisterSingleton();
  TSuperXanObject::DestroyContent();
}

}  // namespace xan
