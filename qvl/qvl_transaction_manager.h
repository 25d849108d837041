// Load transactions: while one is open, file loads are queued instead of
// run, and objects handed to Release stay alive; the commit of the
// outermost transaction completes the queued loads in the order they were
// asked for (load, fix-ups, callback, generation), then gives the deferred
// objects up. Outside a transaction, loads complete at once and Release
// gives its object up at once.
#pragma once

#include <vector>

#include "core/singleton.h"

namespace xan {

class TNewXanFileLoaderQVL;

class TQVLTransactionManager : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLTransactionManager, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLTransactionManager)

 public:
  void Begin() { ++depth_; }
  // ECallerError without an open transaction.
  void Commit();
  bool InTransaction() const { return depth_ > 0; }
  int QueuedCount() const { return static_cast<int>(queue_.size()); }

  // Takes the prepared request.
  void Queue(TNewXanFileLoaderQVL* request);
  // Gives the object up now, or at the outermost commit.
  void Release(TSuperXanObject* object);
  // Closes a transaction without committing it (an error unwinds through
  // it): at the outermost one the queued requests are dropped unloaded and
  // the deferred objects given up.
  void Abandon() noexcept;

  void DestroyContent() override;

 private:
  void DropAll() noexcept;

  int depth_ = 0;
  std::vector<TNewXanFileLoaderQVL*> queue_;
  std::vector<TSuperXanObject*> deferred_;
};

// Opens a transaction; Commit completes it. Left without a commit (an
// error on the way), the transaction is abandoned.
class TQVLTransactionScope {
 public:
  TQVLTransactionScope() : manager_(*EnsureSingleton<TQVLTransactionManager>()) { manager_.Begin(); }
  ~TQVLTransactionScope() {
    if (open_) manager_.Abandon();
  }
  TQVLTransactionScope(const TQVLTransactionScope&) = delete;
  TQVLTransactionScope& operator=(const TQVLTransactionScope&) = delete;

  void Commit() {
    open_ = false;
    manager_.Commit();
  }

 private:
  TQVLTransactionManager& manager_;
  bool open_ = true;
};

}  // namespace xan
