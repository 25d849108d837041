// Packed items, the store and its form, and their binary form.
#include "qvl/ressource_store.h"

#include <algorithm>

#include "codecs/lzo.h"
#include "core/byte_io.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_startup.h"
#include "persistence/qvlbin_writer.h"

namespace xan {
namespace {

// Compares names without regard to case for ASCII letters only: the lengths must match, then each
// byte from a to z is raised to A to Z (minus 32) before comparing, so "Table" and "TABLE" match,
// while any other byte, accented ones included, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

XAN_IMPLEMENT_CLASS(TPackedItem)
XAN_IMPLEMENT_CLASS(TRessourceStore)
XAN_IMPLEMENT_CLASS(TMD_QVL)

// ---- Items ---------------------------------------------------------------------

TPackedItem::TPackedItem() : stream_(MakeMemoryStream()) {}

// Replaces the stream's content with `bytes`. The position is reset to zero after writing so that
// readers start at the first byte. An empty span leaves a zero-length stream.
void TPackedItem::SetBytes(std::span<const uint8_t> bytes) {
  stream_->SetSize(static_cast<int64_t>(bytes.size()));
  stream_->SetPosition(0);
  if (!bytes.empty()) stream_->WriteBuffer(bytes.data(), bytes.size());
  stream_->SetPosition(0);
}

// The duplicate check runs only once the item belongs to a store. Find may return this item
// itself, so renaming it to its own name in another case passes.
void TPackedItem::SetName(std::string name) {
  if (store_ != nullptr) {
    const TPackedItem* other = store_->Find(name);
    if (other != nullptr && other != this) {
      throw ERessourceStoreError("Le nom \"" + name + "\" existe d\xE9j\xE0 !");
    }
  }
  name_ = std::move(name);
}

// Compresses the whole stream and records the packed size in the mutable size_compressed_, since
// this is a const getter. It then writes two u32 fields and the packed bytes. For example, 1000
// bytes that pack to 300 give a 308-byte payload.
std::string TPackedItem::GetResData() const {
  TXanMemoryStreamPtr packed = EnsureSingleton<TXanLZO>()->Compress(*stream_);
  size_compressed_ = static_cast<int32_t>(packed->Size());
  std::vector<uint8_t> payload;
  ByteWriter out(payload);
  out.U32(static_cast<uint32_t>(stream_->Size()));
  out.U32(static_cast<uint32_t>(packed->Size()));
  out.Bytes(std::span<const uint8_t>(packed->Memory(), packed->Size()));
  return std::string(payload.begin(), payload.end());
}

void TPackedItem::SetResData(std::string payload) {
  ByteReader in(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  const uint32_t unpacked_size = in.U32("taille d\xE9"
                                        "compress\xE9"
                                        "e");
  const uint32_t packed_size = in.U32("taille compress\xE9"
                                      "e");
  // The declared packed size must equal exactly what follows the two fields: a 308-byte payload
  // must declare 300. This rejects both truncated and padded data.
  if (packed_size != in.Remaining())
    throw ECorruptData("ResData : taille compress\xE9"
                       "e incoh\xE9rente",
                       4);
  // Checked before MakeMemoryStream so that a corrupt header cannot ask for a huge buffer.
  if (unpacked_size > kMaxUnpackedSize)
    throw ECorruptData("ResData : taille d\xE9"
                       "compress\xE9"
                       "e trop grande",
                       0);
  TXanMemoryStreamPtr unpacked = MakeMemoryStream(unpacked_size);
  if (unpacked_size > 0) {
    EnsureSingleton<TXanLZO>()->DecompressBuffer(in.Bytes(packed_size, "donn\xE9"
                                                                       "es compress\xE9"
                                                                       "es"),
                                                 std::span<uint8_t>(unpacked->Memory(), unpacked_size));
  }
  // The stream is replaced only after decompression returns, so a read that throws leaves the
  // item's previous stream in place.
  stream_ = std::move(unpacked);
  size_compressed_ = static_cast<int32_t>(packed_size);
}

void TPackedItem::DestroyContent() {
  stream_.reset();
  inherited::DestroyContent();
}

// ---- Store ---------------------------------------------------------------------

TRessourceStore::TRessourceStore() : items_(new TNewList) {}

// Ignores null and the list already held. Otherwise it frees the old items unless held and adopts
// the new list. Every element must be a TPackedItem, and each one is pointed at this store so
// SetName can check duplicates.
void TRessourceStore::SetItems(TNewList* items) {
  if (items == items_ || items == nullptr) return;
  // The items this store held go; the list object itself is given up by
  // whoever replaces it (the binary reader gives up a property's previous
  // object), so that it is given up once.
  for (TSuperXanObject* item : *items_) FreeObjectUnlessHeld(item);
  items_->Clear();
  items_ = items;
  for (TSuperXanObject* item : *items_) {
    if (item == nullptr || !item->Is<TPackedItem>()) {
      throw ECorruptData("Magasin de ressources : \xE9l\xE9ment qui n'est pas une ressource");
    }
    static_cast<TPackedItem*>(item)->SetStore(this);
  }
}

// Sums in 64 bits and clamps to INT32_MAX, so many large items cannot overflow the int32 Size
// property.
int32_t TRessourceStore::GetSize() const {
  int64_t total = 0;
  for (int i = 0; i < ItemCount(); ++i) total += Item(i)->GetSize();
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// Linear scan in list order; the first name that matches wins.
TPackedItem* TRessourceStore::Find(std::string_view name) const {
  for (int i = 0; i < ItemCount(); ++i) {
    if (SameName(Item(i)->GetName(), name)) return Item(i);
  }
  return nullptr;
}

TPackedItem& TRessourceStore::ItemByName(std::string_view name) const {
  TPackedItem* item = Find(name);
  if (item == nullptr)
    throw ERessourceStoreError("Ressource \"" + std::string(name) +
                               "\" non trouv\xE9"
                               "e");
  return *item;
}

// The duplicate check happens here, before the item exists. SetName then runs while store_ is
// still null and skips its own check. SetStore follows, so later renames are checked.
TPackedItem& TRessourceStore::Add(std::string_view name, std::span<const uint8_t> bytes,
                                  std::string_view full_file_name) {
  if (Find(name) != nullptr)
    throw ERessourceStoreError("Le nom \"" + std::string(name) + "\" existe d\xE9j\xE0 !");
  TPackedItem* item = new TPackedItem;
  item->SetName(std::string(name));
  item->SetBytes(bytes);
  item->SetFullFileName(std::string(full_file_name));
  item->SetStore(this);
  items_->Add(item);
  return *item;
}

// items_ is null afterwards, so ItemCount, Find and Add must not be called on a destroyed store.
void TRessourceStore::DestroyContent() {
  TNewList::FreeAllUnlessHeld(items_);
  items_ = nullptr;
  inherited::DestroyContent();
}

// ---- Form ----------------------------------------------------------------------

TMD_QVL::TMD_QVL() : store_(new TRessourceStore) {}

// The previous store is not freed here; the comment below explains who releases it.
void TMD_QVL::SetRessourceStore(TRessourceStore* store) {
  // The store replaced is given up by whoever replaces it (the binary
  // reader gives up a property's previous object).
  store_ = store;
}

void TMD_QVL::DestroyContent() {
  FreeObjectUnlessHeld(store_);
  store_ = nullptr;
  inherited::DestroyContent();
}

void RegisterRessourceStoreClasses() {
  RegisterClasses({&TMD_QVL::StaticClass(), &TRessourceStore::StaticClass(), &TPackedItem::StaticClass()});
}

// Installs the format and registers the classes before saving, so the writer works even if nothing
// else has set them up. The form is the only top-level object saved.
TXanMemoryStreamPtr WriteRessourceForm(TMD_QVL& form) {
  InstallBinaryFormat();
  RegisterRessourceStoreClasses();
  TSuperXanObject* const objects[] = {&form};
  return TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance()->Save(objects);
}

TMD_QVL* ReadRessourceForm(std::span<const uint8_t> bytes, TNewList& loaded) {
  InstallBinaryFormat();
  RegisterRessourceStoreClasses();
  // The count before loading marks where this read's objects begin in `loaded`. On failure, only
  // those are freed, from the last back to first_loaded, and earlier entries stay untouched.
  const int first_loaded = loaded.Count();
  TSuperXanObject* first =
      TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance()->LoadBytes(bytes, &loaded);
  // Rejected when nothing was read, when the first object is not a form, or when the form has no
  // store.
  if (first == nullptr || !first->Is<TMD_QVL>() ||
      static_cast<TMD_QVL*>(first)->GetRessourceStore() == nullptr) {
    for (int i = loaded.Count(); i-- > first_loaded;) {
      FreeObject(loaded.Object(i));
      loaded.Delete(i);
    }
    throw ECorruptData("La ressource " + std::string(TMD_QVL::kResourceName) +
                       " ne contient pas de magasin de ressources");
  }
  return static_cast<TMD_QVL*>(first);
}

}  // namespace xan
