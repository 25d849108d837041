// The live instances of a class whose newest object serves the whole
// process (the directory manager, its folder tree): an instance joins when
// built and leaves when given up, and then the one built before it, if
// still alive, serves again rather than none.
#pragma once

#include <algorithm>
#include <vector>

namespace xan {

template <class T>
class TLiveInstances {
 public:
  void Join(T* instance) { live_.push_back(instance); }
  void Leave(T* instance) { live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end()); }
  // The newest live instance, or null.
  T* Latest() const { return live_.empty() ? nullptr : live_.back(); }

 private:
  std::vector<T*> live_;
};

// The process's list for T, never destroyed: an instance may be given up
// while the process ends.
template <class T>
TLiveInstances<T>& LiveInstancesOf() {
  static TLiveInstances<T>& instances = *new TLiveInstances<T>;
  return instances;
}

}  // namespace xan
