// A fixture for the binary object format tests: the format started, the
// test classes registered, saving and loading in either variant, and every
// loaded object given up at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/collector.h"
#include "core/memory_stream.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "persistence/qvlbin_dump.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "startup/framework_startup.h"
#include "tests/persistence/qvlbin_test_classes.h"

namespace xan::qvlbin_test {

class QVLBinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFrameworkUpTo(TStartupLayer::kPersistence);
    RegisterTestClasses();
    database_ = TQVLDatabase::Instance();
    EnsureSingleton<TCorrectorError>()->Clear();
    loaded_.reset(new TNewList);
  }

  void TearDown() override {
    FreeLoaded();
    loaded_.reset();
    DisposeAllCollected();
  }

  static TQVLDatabaseHelperBinaireVersionNonOptim_Save& Writer(bool network) {
    if (network) return *TReseauQVLBin_Save::Instance();
    return *TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance();
  }
  static TQVLDatabaseHelperBinaireVersionNonOptim_Load& Reader(bool network) {
    if (network) return *TReseauQVLBin_Load::Instance();
    return *TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance();
  }

  static std::vector<uint8_t> Save(std::initializer_list<TSuperXanObject*> objects, bool network = false,
                                   TQVLLoadInstance* record = nullptr, TNewList* collector = nullptr) {
    const std::vector<TSuperXanObject*> list(objects);
    return StreamVector(*Writer(network).Save(list, collector, record));
  }

  static std::vector<uint8_t> StreamVector(const TXanMemoryStream& stream) {
    return {stream.Memory(), stream.Memory() + stream.Size()};
  }

  // The first top-level object; every created object is given up after the test.
  TSuperXanObject* Load(const std::vector<uint8_t>& bytes, bool network = false) {
    return Reader(network).LoadBytes(bytes, loaded_.get());
  }

  void FreeLoaded() {
    for (int i = 0; i < loaded_->Count(); ++i) ::xan::FreeObject(loaded_->Object(i));
    loaded_->Clear();
  }

  static std::string Dump(const std::vector<uint8_t>& bytes, bool network = false) {
    std::string text;
    for (const std::string& line : DumpQVLBin(bytes, network)) text += line + "\n";
    return text;
  }

  static int64_t LiveObjects() { return ObjectSwitches().live_objects; }

  TQVLDatabase* database_ = nullptr;
  TObjectPtr<TNewList> loaded_;
};

// A graph whose stream uses every tag of the format: `shared` is a named
// top-level object (saved first, so that a load registers its copy before
// anything refers to it), `root` an anonymous one holding every kind of
// property, list and element; `notations` makes the writer use references
// (tags 25 and 26) for a property, a Xanor property, a list element and a
// dictionary value. A value object named "Graphe/Vecteur" serves the Xanor
// reference and is not part of the stream.
struct TFullGraph {
  TObjectPtr<C> shared;
  TObjectPtr<TEveryKind> root;
  TObjectPtr<TXANBVector> vector;
  TObjectPtr<TQVLLoadInstance> notations;
  // What a list or dictionary inside the root holds: those containers do not own it.
  std::vector<TObjectPtr<TSuperXanObject>> contents;

  TFullGraph()
      : shared(new C),
        root(new TEveryKind),
        vector(new TXANBVector(TXanorVector{7, 8, 9})),
        notations(new TQVLLoadInstance) {
    TQVLDatabase& database = *TQVLDatabase::Instance();
    shared->p_ = 70000;
    // Held: the loaded graphs that point at it never give it up.
    shared->SetFlag(kFlagHeld, true);
    database.RegisterAbsolute("Graphe/Partage", shared.get());
    database.RegisterAbsolute("Graphe/Vecteur", vector.get());

    TEveryKind& r = *root;
    r.integer_ = -1;
    r.unsigned_ = 0xFFFFFFF0u;
    r.letter_ = 'x';
    r.wide_ = 300;
    r.shade_ = TShade::sDark;
    r.shades_.Include(TShade::sLight);
    r.shades_.Include(TShade::sDeep);
    r.flag_ = true;
    r.single_ = 1.5f;
    r.double_ = -2.25;
    r.extended_ = 1.0L / 3;
    r.text_ = "Caf\xE9";  // Café
    r.variant_.bytes[0] = 3;
    r.variant_.bytes[8] = 42;
    r.big_ = -(int64_t{1} << 40);
    r.integers_ = new TIntegerList;
    for (int32_t value : {1, -2, 70000}) r.integers_->Add(value);
    r.singles_ = new TSingleList;
    r.singles_->Add(0.5f);
    r.names_ = new TNewStringList;
    r.names_->Add("un");
    r.names_->Add("deux");

    TXanorMatrix matrix;
    matrix.cells[5] = 2;
    auto* fixed = new TFixed;
    fixed->count_ = 300;
    fixed->shade_ = TShade::sLight;
    fixed->flag_ = true;
    fixed->letter_ = 'q';
    fixed->label_ = "fixe";
    fixed->ratio_ = 0.75f;
    fixed->weight_ = 9.5;
    fixed->precise_ = 2.5L;
    fixed->big_ = 5;
    fixed->values_ = new TIntegerList;
    fixed->values_->Add(4);
    auto* nested = new TNewList;
    nested->Add(contents.emplace_back(new TXANBInteger(11)).get());
    auto* element_names = new TNewStringList;
    element_names->Add("e");
    auto* element_dico = new TXanDico(2);
    element_dico->Add("K", contents.emplace_back(new TXANBString("v")).get());
    auto* element_stack = new TStack;
    element_stack->elements_.push_back(new TXANBInteger(12));
    auto* element_integers = new TIntegerList;
    element_integers->Add(13);
    auto* element_singles = new TSingleList;
    element_singles->Add(14);
    r.items_ = new TNewList;
    for (TSuperXanObject* item : std::initializer_list<TSuperXanObject*>{
             new TXANBInteger(5),
             new TXANBExtended(0.5L),
             new TXANBString("s"),
             new TXANBDate(44000.5),
             new TXANBVertex(std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}),
             new TXANBVector(TXanorVector{1, 2, 3}),
             new TXANBMatrix4x4(matrix),
             new TXANBBytePacket(TXanorBytePacket{0, {1, 2}}),
             new TXANBBytePacket(TXanorBytePacket{9, {3}}),
             new TXANBTripleInteger(TXanorTripleInteger{1, 2, 3}),
             new TXANBRGB(TXanorColor{1, 0, 0, 0}),
             new TXANBRGBA(TXanorColor{0, 1, 0, 1}),
             new TXANBInt64(int64_t{1} << 35),
             nullptr,
             shared.get(),
             fixed,
             element_integers,
             element_singles,
             element_names,
             nested,
             element_dico,
             element_stack,
             new TXANBInteger(99)}) {
      r.items_->Add(item);
    }
    // The last element is written as a reference.
    notations->AddListNotation(*r.items_, r.items_->Count() - 1, "Graphe/Partage");

    r.dico_ = new TXanDico(6);
    r.dico_->Add("ALPHA", new TXANBInteger(1));
    r.dico_->Add("BETA", shared.get());
    r.dico_->Add("GAMMA", new TXANBInteger(3));
    notations->AddDicoNotation(*r.dico_, "GAMMA", "Graphe/Partage");

    r.formation_ = new TStack;
    r.formation_->elements_ = {new TXANBInteger(1), new TXANBString("deux")};

    auto* child = new TEveryKind;
    child->father_ = root.get();
    child->link_ = shared.get();
    child->vector_ = {1, 1, 1};
    notations->AddXanorNotation(*child, *DescriptorOf(TEveryKind::StaticClass())->Find("Vector"),
                                "Graphe/Vecteur");
    r.child_ = child;
    r.link_ = shared.get();
    notations->AddNotation(r, *TEveryKind::StaticClass().FindPublishedProperty("Link"), "Graphe/Partage");

    r.vector_ = {1, 2, 3};
    r.matrix_ = matrix;
    r.packet_.bytes = {1, 2, 3};
    r.class_ref_ = &C::StaticClass();
    r.tagged_ = TXanorBytePacket{5, {6}};
    r.triple_ = {1, 2, 3};
    r.rgb_ = {0.5f, 0.25f, 0.125f, 0};
    r.rgba_ = {0.5f, 0.25f, 0.125f, 1};
    r.color24_ = 0xABCDEF;
    r.color32_ = 0x01020304;
    r.ItemsX()->Add(new TXANBInteger(21));
    r.NamesX()->Add("x");
  }

  ~TFullGraph() {
    // The root's items and dictionary point at the shared object: it goes last.
    root.reset();
    shared->SetFlag(kFlagHeld, false);
  }

  std::vector<TSuperXanObject*> TopLevel() const { return {shared.get(), root.get()}; }
};

// Little-endian words for expected bytes.
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutString32(std::vector<uint8_t>& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace xan::qvlbin_test
