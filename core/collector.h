// Deferred freeing: rings of slot lists, the shared collectors (memory
// streams and objects) with transactions, the delayed collectors of killed
// and freed objects, and the killable object.
//
// A given-up object is emptied at once (DestroyContent) and parked in the
// slot 200 ticks ahead of the current one; it is really destroyed when the
// host ticks the ring that far, or at once at the outermost end of a
// transaction. Nothing ticks the rings in the installer, so parked objects
// live until the process ends.
#pragma once

#include <cstdint>
#include <vector>

#include "core/global_settings.h"
#include "core/singleton.h"

namespace xan {

// A ring of N slots with a current index. A new ring is reset with an
// advance, so its current index starts at 1.
class TXanAnneau : public TSuperXanObject {
  XAN_CLASS(TXanAnneau, TSuperXanObject)

 public:
  explicit TXanAnneau(int slot_count = 1);
  virtual void Next();
  // Entry `offset` slots ahead of the current one.
  int SlotIndexAt(int offset) const { return (offset + current_) % slot_count_; }
  void Reset(bool advance = true);
  int current() const { return current_; }
  int slot_count() const { return slot_count_; }
  size_t GetMemorySize() const override;

 protected:
  int slot_count_;
  int current_ = 0;
};

// A ring whose every slot is a list of pointers (capacity 64 each).
class TXanAnneauListPointer : public TXanAnneau {
  XAN_CLASS(TXanAnneauListPointer, TXanAnneau)

 public:
  explicit TXanAnneauListPointer(int slot_count = 1);
  std::vector<void*>& SlotAt(int offset) { return slots_[static_cast<size_t>(SlotIndexAt(offset))]; }
  std::vector<void*>& CurrentList() { return slots_[static_cast<size_t>(current_)]; }
  std::vector<std::vector<void*>>& slots() { return slots_; }

 protected:
  std::vector<std::vector<void*>> slots_;
};

// Ring used by the collectors (its lists are not memory-counted).
class TXanAnneauListPointer_ForGC : public TXanAnneauListPointer {
  XAN_CLASS(TXanAnneauListPointer_ForGC, TXanAnneauListPointer)

 public:
  explicit TXanAnneauListPointer_ForGC(int slot_count = 1) : TXanAnneauListPointer(slot_count) {}
};

// A ring of N 32-bit values.
class TXanAnneauSingle : public TSuperXanObject {
  XAN_CLASS(TXanAnneauSingle, TSuperXanObject)

 public:
  explicit TXanAnneauSingle(int slot_count = 1);
  void Next() { current_ = current_ + 1 == static_cast<int>(values_.size()) ? 0 : current_ + 1; }
  int32_t& Current() { return values_[static_cast<size_t>(current_)]; }

 private:
  std::vector<int32_t> values_;
  int current_ = 0;
};

// A shared collector.
class TXanGCCommun : public TSuperXanObject {
  XAN_CLASS(TXanGCCommun, TSuperXanObject)

 public:
  static constexpr int kRingSlots = 203;
  static constexpr int kHandOverDistance = 200;

  TXanGCCommun();
  ~TXanGCCommun() override;
  // Parks an item; answers its position in the list that received it.
  int Add(void* item);
  void BeginTransaction();
  void EndTransaction();
  // The host's tick: advance the ring and dispose of the slot reached.
  void Tick();
  // Disposes of everything held (end of process, end of a test).
  void DisposeAll();

  int transaction_depth() const { return transaction_depth_; }
  int64_t held() const { return held_; }
  int64_t handed_inside() const { return handed_inside_; }
  int64_t handed_outside() const { return handed_outside_; }

 protected:
  virtual void Dispose(void* item) = 0;

 private:
  void DisposeList(std::vector<void*>& items, bool inside);

  TXanAnneauListPointer_ForGC ring_;
  int transaction_depth_ = 0;
  std::vector<void*>* pending_ = nullptr;
  int64_t held_ = 0;
  int64_t handed_inside_ = 0;
  int64_t handed_outside_ = 0;
};

// Collector of memory streams (their object interface).
class TXanGC : public TXanGCCommun {
  XAN_CLASS(TXanGC, TXanGCCommun)

 public:
  static TXanGC* Instance() { return instance_; }
  static TXanGC* Ensure();
  ~TXanGC() override;

 protected:
  void Dispose(void* item) override;

 private:
  static TXanGC* instance_;
};

// Collector of framework objects.
class TXanGC_SuperXanObject : public TXanGCCommun {
  XAN_CLASS(TXanGC_SuperXanObject, TXanGCCommun)

 public:
  static TXanGC_SuperXanObject* Instance() { return instance_; }
  static TXanGC_SuperXanObject* Ensure();
  ~TXanGC_SuperXanObject() override;

 protected:
  void Dispose(void* item) override;

 private:
  static TXanGC_SuperXanObject* instance_;
};

// Opens and closes transactions on both shared collectors.
class TXanGCTransactor : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanGCTransactor, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanGCTransactor)

 public:
  void Begin();
  void End();
};

// Delayed collector of killed objects: gives each up `delay` ticks after it came.
class TXanGC_ForKillObject : public TXanAnneauListPointer {
  XAN_CLASS(TXanGC_ForKillObject, TXanAnneauListPointer)

 public:
  // `unused` is a leading value the collector keeps for its callers' sake.
  TXanGC_ForKillObject(int unused = 0, int slot_count = 1, int delay = 1);
  void Add(TSuperXanObject* object);
  virtual void Sweep();
  void Tick() {
    Next();
    Sweep();
  }
  void DisposeAll();
  int held() const { return held_; }
  int taken_last_sweep() const { return taken_last_sweep_; }
  int delay() const { return delay_; }

  // The process-wide kill and free collectors.
  static TXanGC_ForKillObject*& KillCollector();

 protected:
  int delay_;
  int held_ = 0;
  int taken_last_sweep_ = 0;
};

// Delayed collector that destroys at once.
class TXanGC_ForFreeObject : public TXanGC_ForKillObject {
  XAN_CLASS(TXanGC_ForFreeObject, TXanGC_ForKillObject)

 public:
  TXanGC_ForFreeObject(int unused = 0, int slot_count = 1, int delay = 1)
      : TXanGC_ForKillObject(unused, slot_count, delay) {}
  void Sweep() override;
  static TXanGC_ForFreeObject*& FreeCollector();
};

// The killable interface: IIXanUnknown plus Kill.
class IIKillable : public IIXanUnknown {
 public:
  static constexpr TGUID kIID = TGUID::Parse("49F58A58-ED1D-4F34-86EC-5201ADD3C33B");
  virtual void Kill() = 0;

 protected:
  ~IIKillable() = default;
};
inline constexpr TGUID kIID_IIKillable = IIKillable::kIID;

class TKillableSuperXanObject : public TXanObjectWithInterface<IIKillable> {
  XAN_CLASS(TKillableSuperXanObject, TSuperXanObject)

 public:
  enum : uint32_t { kFlagKilled = 0x2, kFlagKillStarted = 0x4 };
  // Marks the object, runs OnKill and parks it in the kill collector.
  void Kill() override;
  virtual void OnKill() {}
};

// Gives every collected object back (collectors and objects freed during a
// sweep) and empties the collectors; for the end of a test or process.
void DisposeAllCollected();

}  // namespace xan
