// Rings, shared and delayed collectors, the transactor and killable objects.
#include "core/collector.h"

#include "core/debug_hook.h"
#include "core/memory_allocators.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TXanAnneau)
XAN_IMPLEMENT_CLASS(TXanAnneauListPointer)
XAN_IMPLEMENT_CLASS(TXanAnneauListPointer_ForGC)
XAN_IMPLEMENT_CLASS(TXanAnneauSingle)
XAN_IMPLEMENT_CLASS(TXanGCCommun)
XAN_IMPLEMENT_CLASS(TXanGC)
XAN_IMPLEMENT_CLASS(TXanGC_SuperXanObject)
XAN_IMPLEMENT_CLASS(TXanGCTransactor)
XAN_IMPLEMENT_CLASS(TXanGC_ForKillObject)
XAN_IMPLEMENT_CLASS(TXanGC_ForFreeObject)
XAN_IMPLEMENT_CLASS(TKillableSuperXanObject)

TXanGC* TXanGC::instance_ = nullptr;
// Each instance pointer is set only by Ensure and cleared only by the destructor of the instance
// it points to, so Instance() answers null until first use.
TXanGC_SuperXanObject* TXanGC_SuperXanObject::instance_ = nullptr;

// ---- Rings -----------------------------------------------------------------

TXanAnneau::TXanAnneau(int slot_count) : slot_count_(slot_count < 1 ? 1 : slot_count) { Reset(true); }

// Wraps at slot_count_: with 203 slots, current 202 becomes 0.
void TXanAnneau::Next() {
  ++current_;
  if (current_ == slot_count_) current_ = 0;
}

// With one slot the advance wraps straight back to 0, so current is 1 only for rings of two or
// more slots.
void TXanAnneau::Reset(bool advance) {
  current_ = 0;
  if (advance) Next();
}

// Counts four bytes per slot whatever the lists hold: 203 slots add 812.
size_t TXanAnneau::GetMemorySize() const {
  return TSuperXanObject::GetMemorySize() + 4 * static_cast<size_t>(slot_count_);
}

TXanAnneauListPointer::TXanAnneauListPointer(int slot_count) : TXanAnneau(slot_count) {
  // Uses the base's clamped slot_count_, so a count below 1 still gets one list.
  slots_.resize(static_cast<size_t>(slot_count_));
  for (std::vector<void*>& slot : slots_) slot.reserve(64);
}

// This ring does not derive from TXanAnneau, so it clamps the count itself.
TXanAnneauSingle::TXanAnneauSingle(int slot_count)
    : values_(static_cast<size_t>(slot_count < 1 ? 1 : slot_count), 0) {}

// ---- Shared collectors -----------------------------------------------------

TXanGCCommun::TXanGCCommun() : ring_(kRingSlots) {}

TXanGCCommun::~TXanGCCommun() {
  RunDestroyContentOnce(&ring_);
  delete pending_;
}

// held_ counts items in both places; the answer is the item's index in the ring slot or in
// pending_.
int TXanGCCommun::Add(void* item) {
  ++held_;
  if (transaction_depth_ <= 0) {
    // 200 is not a multiple of 203, so this is never the current slot: from current 5 the item
    // goes to slot 2, which Tick reaches 200 ticks later.
    std::vector<void*>& slot = ring_.SlotAt(kHandOverDistance);
    slot.push_back(item);
    ++handed_outside_;
    return static_cast<int>(slot.size()) - 1;
  }
  // pending_ exists here, since a depth above zero can only come from BeginTransaction, which
  // creates it.
  pending_->push_back(item);
  ++handed_inside_;
  return static_cast<int>(pending_->size()) - 1;
}

void TXanGCCommun::BeginTransaction() {
  ++transaction_depth_;
  if (pending_ == nullptr) pending_ = new std::vector<void*>();
}

void TXanGCCommun::DisposeList(std::vector<void*>& items, bool inside) {
  // Disposing may give further objects up (and append to this very list):
  // take the items out first.
  std::vector<void*> taken;
  // Items appended to `items` while the taken ones are disposed stay in it for the caller's next
  // pass.
  taken.swap(items);
  for (void* item : taken) {
    --held_;
    if (inside) --handed_inside_;
    Dispose(item);
  }
}

void TXanGCCommun::EndTransaction() {
  --transaction_depth_;
  // Only the outermost end disposes; a nested end just lowers the depth.
  if (transaction_depth_ != 0 || pending_ == nullptr) return;
  TFlagScope sweeping(ObjectSwitches().sweeping, true);
  if (!GlobalSettings().keep_collected_objects) {
    while (!pending_->empty()) DisposeList(*pending_, true);
  }
  pending_->clear();
}

// Advancing first means the slot disposed is the one Add filled 200 ticks before.
void TXanGCCommun::Tick() {
  ring_.Next();
  DisposeList(ring_.CurrentList(), false);
}

void TXanGCCommun::DisposeAll() {
  // Disposing can park further items, so this repeats for at most eight rounds and stops after the
  // first round that found nothing.
  for (int round = 0; round < 8; ++round) {
    bool any = false;
    for (std::vector<void*>& slot : ring_.slots()) {
      if (!slot.empty()) {
        any = true;
        DisposeList(slot, false);
      }
    }
    if (pending_ != nullptr && !pending_->empty()) {
      any = true;
      DisposeList(*pending_, true);
    }
    if (!any) break;
  }
}

TXanGC* TXanGC::Ensure() {
  if (instance_ == nullptr) instance_ = NewLongLived<TXanGC>();
  return instance_;
}

// Clears the shared pointer only if it still names this collector.
TXanGC::~TXanGC() {
  if (instance_ == this) instance_ = nullptr;
}

void TXanGC::Dispose(void* item) { static_cast<IIXanUnknown*>(item)->Free(); }

TXanGC_SuperXanObject* TXanGC_SuperXanObject::Ensure() {
  if (instance_ == nullptr) instance_ = NewLongLived<TXanGC_SuperXanObject>();
  return instance_;
}

TXanGC_SuperXanObject::~TXanGC_SuperXanObject() {
  if (instance_ == this) instance_ = nullptr;
}

void TXanGC_SuperXanObject::Dispose(void* item) { static_cast<TSuperXanObject*>(item)->Free(); }

// Each Begin must be matched by one End for the depths to return to zero.
void TXanGCTransactor::Begin() {
  if (!GlobalSettings().collector_transactions) return;
  TXanGC::Ensure()->BeginTransaction();
  TXanGC_SuperXanObject::Ensure()->BeginTransaction();
}

void TXanGCTransactor::End() {
  if (!GlobalSettings().collector_transactions) return;
  TXanGC::Ensure()->EndTransaction();
  TXanGC_SuperXanObject::Ensure()->EndTransaction();
}

// ---- Delayed collectors ----------------------------------------------------

TXanGC_ForKillObject::TXanGC_ForKillObject(int /*unused*/, int slot_count, int delay)
    : TXanAnneauListPointer(slot_count), delay_(delay) {}

// Returned by reference so Kill can create the collector on first use; until then it is null and
// DisposeAllCollected skips it.
TXanGC_ForKillObject*& TXanGC_ForKillObject::KillCollector() {
  static TXanGC_ForKillObject* collector = nullptr;
  return collector;
}

TXanGC_ForFreeObject*& TXanGC_ForFreeObject::FreeCollector() {
  static TXanGC_ForFreeObject* collector = nullptr;
  return collector;
}

// With the kill collector's delay of 2, an object added at current 7 goes to slot 9 and is freed
// on the second Tick.
void TXanGC_ForKillObject::Add(TSuperXanObject* object) {
  SlotAt(delay_).push_back(object);
  ++held_;
}

void TXanGC_ForKillObject::Sweep() {
  std::vector<void*> taken;
  taken.swap(CurrentList());
  taken_last_sweep_ = static_cast<int>(taken.size());
  for (void* item : taken) {
    --held_;
    ::xan::FreeObject(static_cast<TSuperXanObject*>(item));
  }
}

void TXanGC_ForFreeObject::Sweep() {
  std::vector<void*> taken;
  taken.swap(CurrentList());
  taken_last_sweep_ = static_cast<int>(taken.size());
  // The lock is lowered before the late objects are re-added, so they go `delay_` slots ahead and
  // are not freed within this sweep.
  ++ObjectSwitches().sweep_lock;
  for (void* item : taken) {
    --held_;
    static_cast<TSuperXanObject*>(item)->Free();
  }
  --ObjectSwitches().sweep_lock;
  // Objects given up while the lock was raised wait in the free collector.
  std::vector<TSuperXanObject*> late;
  late.swap(ObjectsFreedDuringSweep());
  for (TSuperXanObject* object : late) Add(object);
}

void TXanGC_ForKillObject::DisposeAll() {
  for (int round = 0; round < 8; ++round) {
    bool any = false;
    // One round ticks through every slot once, so every list is swept; `any` is checked before the
    // sweep empties it.
    for (int i = 0; i < slot_count_; ++i) {
      Next();
      if (!CurrentList().empty()) any = true;
      Sweep();
    }
    if (!any) break;
  }
}

// ---- Killable objects ------------------------------------------------------

void TKillableSuperXanObject::Kill() {
  if (HasFlag(kFlagKillStarted)) {
    // Already killed: parking it again would give it up twice.
    CoreDebugLine(std::string("Kill : objet d\xE9j\xE0 tu\xE9 (") + ClassName() + ")");  // déjà tué
    return;
  }
  // The started flag is set before OnKill, so a Kill reached from within OnKill stops at the
  // guard; kFlagKilled is set only after OnKill returns.
  SetFlag(kFlagKillStarted, true);
  OnKill();
  SetFlag(kFlagKilled, true);
  TXanGC_ForKillObject*& collector = TXanGC_ForKillObject::KillCollector();
  // Created on the first kill: 200 slots and a delay of 2 ticks.
  if (collector == nullptr) collector = NewLongLived<TXanGC_ForKillObject>(10, 200, 2);
  collector->Add(this);
}

void DisposeAllCollected() {
  for (int round = 0; round < 8; ++round) {
    if (TXanGC_ForKillObject* kill = TXanGC_ForKillObject::KillCollector()) kill->DisposeAll();
    if (TXanGC_ForFreeObject* free = TXanGC_ForFreeObject::FreeCollector()) free->DisposeAll();
    if (TXanGC_SuperXanObject* objects = TXanGC_SuperXanObject::Instance()) objects->DisposeAll();
    if (TXanGC* streams = TXanGC::Instance()) streams->DisposeAll();
    std::vector<TSuperXanObject*> late;
    late.swap(ObjectsFreedDuringSweep());
    for (TSuperXanObject* object : late) object->Free();
    // Another round runs only when the late list held objects, up to eight rounds.
    if (late.empty()) break;
  }
}

}  // namespace xan
