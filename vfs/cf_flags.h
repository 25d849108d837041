// The configuration flag object: switches that change how data files are
// found and read. The directory manager creates it when it is missing; the
// file loaders read it. Every switch is off unless a program turns it on.
#pragma once

#include "core/singleton.h"

namespace xan {

class TCFFlags : public TSuperXanObjectSingleton {
  XAN_CLASS(TCFFlags, TSuperXanObjectSingleton)
  XAN_SINGLETON(TCFFlags)

 public:
  // Every text data file gets a generated binary twin, "qvlNoZZGEN" files included.
  bool ForceTwins() const { return force_twins_; }
  void SetForceTwins(bool on) { force_twins_ = on; }
  // A twin is first looked for under the source's name with the extension
  // ".dpQvlBin" (a packed twin) before the usual twin path.
  bool PreferPackedTwins() const { return prefer_packed_twins_; }
  void SetPreferPackedTwins(bool on) { prefer_packed_twins_ = on; }
  // A missing data file that has a default is answered Ignore (the default
  // is used) without asking the user.
  bool IgnoreMissingSource() const { return ignore_missing_source_; }
  void SetIgnoreMissingSource(bool on) { ignore_missing_source_ = on; }

 private:
  bool force_twins_ = false;
  bool prefer_packed_twins_ = false;
  bool ignore_missing_source_ = false;
};

}  // namespace xan
