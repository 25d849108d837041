// Load transactions.
#include "qvl/qvl_transaction_manager.h"

#include "platform/errors.h"
#include "qvl/xan_file_loader.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLTransactionManager)

void TQVLTransactionManager::Commit() {
  if (depth_ == 0) throw ECallerError("TQVLTransactionManager : pas de transaction ouverte.");
  if (--depth_ > 0) return;
  // Loads a completion asks for are queued behind the others while the
  // queue drains, so that the order of the requests holds.
  ++depth_;
  struct TCloseAfter {
    int& depth;
    ~TCloseAfter() { --depth; }
  } close_after{depth_};
  try {
    for (size_t i = 0; i < queue_.size(); ++i) {
      TObjectPtr<TNewXanFileLoaderQVL> request(queue_[i]);
      queue_[i] = nullptr;
      static_cast<TXanFileLoaderQVL&>(*request->loader).LoadAndComplete(*request);
    }
  } catch (...) {
    // The loads behind a failed one are dropped, not left for a later commit.
    DropAll();
    throw;
  }
  DropAll();
}

void TQVLTransactionManager::Queue(TNewXanFileLoaderQVL* request) { queue_.push_back(request); }

void TQVLTransactionManager::Release(TSuperXanObject* object) {
  if (object == nullptr) return;
  if (InTransaction()) {
    deferred_.push_back(object);
  } else {
    ::xan::FreeObject(object);
  }
}

void TQVLTransactionManager::Abandon() noexcept {
  if (depth_ == 0 || --depth_ > 0) return;
  DropAll();
}

void TQVLTransactionManager::DropAll() noexcept {
  for (TNewXanFileLoaderQVL* request : queue_) {
    if (request == nullptr) continue;
    request->loader->Release(*request);
    request->Free();
  }
  queue_.clear();
  for (TSuperXanObject* object : deferred_) ::xan::FreeObject(object);
  deferred_.clear();
}

void TQVLTransactionManager::DestroyContent() {
  DropAll();
  inherited::DestroyContent();
}

}  // namespace xan
