// The object database: namespaces, the find order, property paths,
// duplicates, removal, the destruction hook and the codecs' names.
#include "persistence/object_database.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/codec_registry.h"
#include "core/collector.h"
#include "core/dictionary.h"
#include "core/new_string_list.h"
#include "persistence/property_values.h"
#include "platform/errors.h"
#include "platform/host_ui.h"

namespace xan {
namespace {

// A box with a published integer, a published object link and a Xanor vector, so property paths
// can go through each kind.
class TBox : public TSuperXanObject {
  XAN_CLASS(TBox, TSuperXanObject)
  XAN_PUBLISHED(TBox) { return {XanProp<&TBox::size_>("Size"), XanProp<&TBox::child_>("Child")}; }
  XAN_XANOR(TBox) { XanorDescriptor<TBox>().Field<TXanorKind::kVector, &TBox::position_>("Position"); }

 public:
  TBox() = default;
  explicit TBox(int32_t size) : size_(size) {}

  int32_t size_ = 0;
  TBox* child_ = nullptr;
  TXanorVector position_;
};
XAN_IMPLEMENT_CLASS(TBox)

struct TShownMessage {
  std::string text;
  host::MessageButtons buttons;
};

class ObjectDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is a process-wide singleton, so TearDown unwinds the name stack, explicit
    // namespace and current file a test leaves behind.
    database_ = EnsureSingleton<TQVLDatabase>();
    // The previous handler is kept and put back in TearDown, since one test installs its own
    // handler on top.
    previous_handler_ = host::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons buttons) {
          shown_.push_back({std::string(text), buttons});
          // kIgnore answers the Abort/Ignore duplicate box by letting the load continue.
          return host::MessageResult::kIgnore;
        });
  }
  void TearDown() override {
    host::SetMessageBoxHandler(std::move(previous_handler_));
    // Boxes are freed first so their names leave the database before the name stack and namespace
    // are cleared.
    for (TSuperXanObject* object : made_) FreeObject(object);
    while (!database_->NameStack().IsEmpty()) database_->PopObjectName();
    database_->ClearExplicitNamespace();
    database_->ClearCurrentFile();
    DisposeAllCollected();
  }

  // A box given up (and so unnamed) at the end of the test.
  TBox* Box(int32_t size = 0) {
    // Boxes made here are freed in TearDown, so tests that free an object themselves create it
    // with new instead.
    auto* box = new TBox(size);
    made_.push_back(box);
    return box;
  }

  TQVLDatabase* database_ = nullptr;
  std::vector<TShownMessage> shown_;
  std::vector<TSuperXanObject*> made_;
  host::MessageBoxHandler previous_handler_;
};

TEST_F(ObjectDatabaseTest, TheNamespaceComesFromTheStackTheFileOrTheExplicitName) {
  struct TCase {
    const char* name;
    std::vector<std::string> stack;
    const char* folder;  // null: no current file
    const char* explicit_namespace;
    const char* expected;
  };
  // Stack entries are joined with "/", the current file's folder goes in front of them, and an
  // explicit namespace replaces both.
  const TCase cases[] = {
      {"empty", {}, nullptr, nullptr, ""},
      {"stack", {"a", "b"}, nullptr, nullptr, "a/b"},
      {"file alone", {}, "Data\\Levels", nullptr, "Data\\Levels"},
      {"file and stack", {"a"}, "Data\\Levels", nullptr, "Data\\Levels/a"},
      {"explicit wins", {"a"}, "Data", "Fixed", "Fixed"},
  };
  // Only the record's identity is needed here; the folder is passed separately to SetCurrentFile.
  TObjectPtr<TBox> file_record(new TBox);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.stack) database_->PushObjectName(name);
    if (c.folder != nullptr) database_->SetCurrentFile(file_record.get(), c.folder);
    if (c.explicit_namespace != nullptr) database_->SetExplicitNamespace(c.explicit_namespace);
    EXPECT_EQ(database_->CurrentNamespace(), c.expected);
    // Each case's state is undone so the next case starts from an empty namespace.
    for (size_t i = 0; i < c.stack.size(); ++i) database_->PopObjectName();
    database_->ClearCurrentFile();
    database_->ClearExplicitNamespace();
  }
  // Popping an empty name stack is a caller error.
  EXPECT_THROW(database_->PopObjectName(), ECallerError);
}

// The namespace asked between pushes, pops, file changes and explicit
// names, in every order a load makes them.
TEST_F(ObjectDatabaseTest, TheNamespaceFollowsEveryChangeAskedInBetween) {
  TObjectPtr<TBox> file_record(new TBox);
  struct TStep {
    std::function<void()> change;
    const char* expected;
  };
  // Each step makes a change and then checks the namespace, so the expected values describe the
  // state accumulated so far.
  const TStep steps[] = {
      {[] {}, ""},
      {[&] { database_->PushObjectName("a"); }, "a"},
      {[&] {
         database_->PushObjectName("b");
         database_->PushObjectName("c");
       },
       "a/b/c"},
      {[&] { database_->PopObjectName(); }, "a/b"},
      {[&] { database_->SetCurrentFile(file_record.get(), "F"); }, "F/a/b"},
      {[&] { database_->PopObjectName(); }, "F/a"},
      {[&] { database_->PushObjectName("d"); }, "F/a/d"},
      {[&] { database_->ClearCurrentFile(); }, "a/d"},
      {[&] {
         // With an explicit namespace set, pushes and pops still change the stack but do not show
         // until it is cleared, when "a/d" comes back.
         database_->SetExplicitNamespace("X");
         database_->PushObjectName("e");
       },
       "X"},
      {[&] { database_->PopObjectName(); }, "X"},
      {[&] { database_->ClearExplicitNamespace(); }, "a/d"},
      {[&] {
         database_->PopObjectName();
         database_->PopObjectName();
       },
       ""},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].change();
    EXPECT_EQ(database_->CurrentNamespace(), steps[i].expected);
  }
}

TEST_F(ObjectDatabaseTest, RegisteringUnderTheNameStackPrefixesIt) {
  TBox* box = Box();
  database_->PushObjectName("a");
  // The current namespace is put in front of the name, so "b" under "a" is registered as "a/b".
  database_->Register("b", box);
  database_->PopObjectName();
  EXPECT_EQ(database_->NameOf(box), "a/b");
  EXPECT_EQ(NameOf(box), "a/b");  // the base object's naming hook
  // Find ignores case; the empty second argument is the context.
  EXPECT_EQ(database_->Find("A/B", {}).object, box);
  // Registration marks the object with kFlagNamed, and removing its last name clears the mark.
  EXPECT_TRUE(box->HasFlag(kFlagNamed));
  TObjectPtr<TXanStringBuffer> buffer(new TXanStringBuffer);
  database_->NameOfIntoBuffer(box, *buffer);
  EXPECT_EQ(buffer->view(), "a/b");
  database_->Remove("a/b");
  EXPECT_FALSE(box->HasFlag(kFlagNamed));
}

TEST_F(ObjectDatabaseTest, FindTriesTheNameThenTheContextThenEachAncestor) {
  struct TCase {
    const char* name;
    std::vector<std::string> registered;  // the box of entry i has Size i + 1
    const char* query;
    int expected_size;  // 0: nothing found
  };
  // With context "p/q", a plain name is tried as given before "p/q/x" and then each shorter
  // ancestor; with a property path the context-prefixed name wins over the bare one, as in
  // "x.Size" giving 2 from p/q/x over the root x.
  const TCase cases[] = {
      {"the name itself first", {"p/x", "p/q/x", "x"}, "x", 3},
      {"then context/name", {"p/x", "p/q/x"}, "x", 2},
      {"then the parent", {"p/x"}, "x", 1},
      {"climbing to the root", {"x"}, "../x", 1},
      {"nowhere", {"p/q/y"}, "x", 0},
      {"dot-dot in the name", {"p/x", "p/q/x"}, "../x", 1},
      {"name with a path before the parent", {"p/x", "x"}, "x.Size", 2},
      {"context/name with a path first", {"x", "p/q/x"}, "x.Size", 2},
      {"a path found by climbing", {"p/x"}, "x.Size", 1},
      {"a dot in a folder is no path", {"p/a.b/x"}, "a.b/x", 1},
      {"a path under a climbing name", {"p/x"}, "../x.Size", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.registered.size(); ++i) {
      // The box registered at index i gets Size i + 1, so the found size tells which registration
      // matched.
      database_->RegisterAbsolute(c.registered[i], Box(static_cast<int32_t>(i + 1)));
    }
    const TQVLDatabase::TFound found = database_->Find(c.query, "p/q");
    int found_size = 0;
    // A plain name yields the box itself; a path ending in Size yields a temporary integer holding
    // the size.
    if (found.object != nullptr && found.object->Is<TBox>()) {
      found_size = static_cast<TBox*>(found.object)->size_;
    } else if (found.object != nullptr && found.object->Is<TXANBInteger>()) {
      found_size = static_cast<TXANBInteger*>(found.object)->Value();
    }
    EXPECT_EQ(found_size, c.expected_size);
    // Temporary values belong to the caller and have to be freed.
    if (found.is_temporary) FreeObject(found.object);
    // Names are removed so the next case starts with none; the boxes themselves stay until
    // TearDown.
    for (const std::string& name : c.registered) database_->Remove(name);
  }
}

TEST_F(ObjectDatabaseTest, APropertyPathGivesATemporaryValue) {
  TBox* obj = Box(42);
  obj->child_ = Box(7);
  obj->position_ = {1, 2, 3};
  database_->RegisterAbsolute("obj", obj);

  // A path to a published integer yields a new TXANBInteger marked temporary, and element is the
  // database entry of the object the path started from.
  TQVLDatabase::TFound size = database_->Find("obj.Size", {});
  ASSERT_NE(size.object, nullptr);
  EXPECT_TRUE(size.is_temporary);
  ASSERT_TRUE(size.object->Is<TXANBInteger>());
  EXPECT_EQ(static_cast<TXANBInteger*>(size.object)->Value(), 42);
  EXPECT_EQ(size.element, database_->content().Find("obj"));
  FreeObject(size.object);

  // Through an object property: the object itself is no temporary.
  const TQVLDatabase::TFound child = database_->Find("obj.Child", {});
  // Through an object property the result is the object itself, not a copy, so it is not
  // temporary.
  EXPECT_EQ(child.object, obj->child_);
  EXPECT_FALSE(child.is_temporary);
  TQVLDatabase::TFound child_size = database_->Find("obj.Child.Size", {});
  ASSERT_TRUE(child_size.object != nullptr && child_size.object->Is<TXANBInteger>());
  EXPECT_EQ(static_cast<TXANBInteger*>(child_size.object)->Value(), 7);
  FreeObject(child_size.object);

  TQVLDatabase::TFound position = database_->Find("obj.Position", {});
  ASSERT_TRUE(position.object != nullptr && position.object->Is<TXANBVector>());
  EXPECT_EQ(static_cast<TXANBVector*>(position.object)->Payload(), (TXanorVector{1, 2, 3}));
  FreeObject(position.object);

  // With false as the third argument, the same path finds nothing.
  EXPECT_EQ(database_->Find("obj.Size", {}, false).object, nullptr);
  EXPECT_EQ(database_->Find("obj.Missing", {}).object, nullptr);
  // obj's child has no child, so the walk ends with a null result.
  EXPECT_EQ(database_->Find("obj.Child.Child.Size", {}).object, nullptr);
}

TEST_F(ObjectDatabaseTest, ADuplicateFromAFileIsReportedAndNotRegistered) {
  TBox* first = Box();
  TBox* second = Box();
  database_->PushObjectName("Lieu");
  // RegisterFromFile returns non-null on success and null for a duplicate; the second "Lieu/Objet"
  // is reported once and, with Ignore answered, left unregistered.
  ASSERT_NE(database_->RegisterFromFile("Objet", first, 0, "a.qvl"), nullptr);
  EXPECT_EQ(database_->RegisterFromFile("Objet", second, 0, "b.qvl"), nullptr);
  database_->PopObjectName();

  ASSERT_EQ(shown_.size(), 1u);
  // [Phase mémoire]
  EXPECT_EQ(shown_[0].text, "[Phase m\xE9moire]\rL'objet [Lieu/Objet] est en double dans la BD");
  // The captured text is compared as passed to the handler, with no conversion from Cp1252.
  EXPECT_EQ(shown_[0].buttons, host::MessageButtons::kAbortIgnore);
  const TQVLDatabase::TFound found = database_->Find("Lieu/Objet", {});
  EXPECT_EQ(found.object, first);
  // The entry keeps the file name of the first registration.
  EXPECT_EQ(found.element->FFullFileName(), "a.qvl");
  EXPECT_FALSE(second->HasFlag(kFlagNamed));
}

TEST_F(ObjectDatabaseTest, RemovingThenRegisteringAgainShowsNoDialog) {
  TBox* first = Box();
  TBox* second = Box();
  database_->RegisterFromFile("Objet", first, 0, "a.qvl");
  // Remove reports whether a name was removed: true the first time, false once the name is gone.
  EXPECT_TRUE(database_->Remove("Objet"));
  EXPECT_FALSE(database_->Remove("Objet"));
  EXPECT_NE(database_->RegisterFromFile("Objet", second, 0, "a.qvl"), nullptr);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(database_->Find("Objet", {}).object, second);
}

// A stopped load must not look like a finished one: the status is not 0.
TEST_F(ObjectDatabaseTest, AbortOnADuplicateEndsTheProcessWithAFailureStatus) {
  TBox* first = Box();
  TBox* second = Box();
  database_->RegisterFromFile("Objet", first, 0, "a.qvl");
  // Replaces the capturing handler; TearDown restores the one saved in SetUp.
  host::SetMessageBoxHandler([](std::string_view, std::string_view, host::MessageIcon, host::MessageButtons) {
    return host::MessageResult::kAbort;
  });
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run; the
  // child must exit with kDialogAbortExitCode.
  EXPECT_EXIT(database_->RegisterFromFile("Objet", second, 0, "b.qvl"),
              ::testing::ExitedWithCode(kDialogAbortExitCode), "");
  EXPECT_NE(kDialogAbortExitCode, 0);
}

TEST_F(ObjectDatabaseTest, GivingUpOrDestroyingANamedObjectRemovesItsName) {
  // Created with new rather than Box(), since the test frees them itself.
  auto* given_up = new TBox;
  auto* destroyed = new TBox;
  database_->RegisterAbsolute("Given/Up", given_up);
  database_->RegisterAbsolute("Destroyed", destroyed);
  database_->RegisterAbsolute("Destroyed/Again", destroyed);  // a second name
  // Three entries for two objects, all expected to go when the two objects do.
  const int before = database_->content().Count();
  FreeObject(given_up);
  // Free, like FreeObject, removes every name the object held.
  destroyed->Free();
  EXPECT_EQ(database_->Find("Given/Up", {}).object, nullptr);
  EXPECT_EQ(database_->Find("Destroyed", {}).object, nullptr);
  EXPECT_EQ(database_->Find("Destroyed/Again", {}).object, nullptr);
  EXPECT_EQ(database_->content().Count(), before - 3);
}

TEST_F(ObjectDatabaseTest, ANameRegisteredAgainShadowsItsHolderUntilTheNewerOneGoes) {
  TBox* old_holder = Box();
  auto* new_holder = new TBox;
  database_->RegisterAbsolute("Nom", old_holder);
  // Names compare without case, so "NOM" registers the same name again and the newer holder
  // shadows the older one, which keeps its mark and its own spelling.
  database_->RegisterAbsolute("NOM", new_holder);
  EXPECT_EQ(database_->Find("Nom", {}).object, new_holder);
  EXPECT_TRUE(old_holder->HasFlag(kFlagNamed));
  EXPECT_EQ(database_->NameOf(old_holder), "Nom");
  EXPECT_EQ(database_->NameOf(new_holder), "NOM");
  // The newer registration going gives the name back to the earlier holder.
  FreeObject(new_holder);
  // Freeing the newer holder gives the name back to the older one.
  EXPECT_EQ(database_->Find("Nom", {}).object, old_holder);
  EXPECT_TRUE(old_holder->HasFlag(kFlagNamed));
  EXPECT_TRUE(database_->Remove("nom"));
  EXPECT_EQ(database_->Find("Nom", {}).object, nullptr);
  EXPECT_FALSE(old_holder->HasFlag(kFlagNamed));
}

TEST_F(ObjectDatabaseTest, GivingUpAShadowedHolderLeavesTheNameToTheNewerOne) {
  auto* old_holder = new TBox;
  TBox* new_holder = Box();
  database_->RegisterAbsolute("Nom", old_holder);
  database_->RegisterAbsolute("Nom", new_holder);
  // Freeing the shadowed older holder leaves the name with the newer one.
  FreeObject(old_holder);
  EXPECT_EQ(database_->Find("Nom", {}).object, new_holder);
  EXPECT_EQ(database_->NameOf(new_holder), "Nom");
  EXPECT_TRUE(database_->Remove("Nom"));
  EXPECT_EQ(database_->Find("Nom", {}).object, nullptr);
}

TEST_F(ObjectDatabaseTest, AnObjectWithTwoNamesKeepsItsMarkUntilTheLastGoes) {
  TBox* box = Box();
  database_->RegisterAbsolute("Premier", box);
  database_->RegisterAbsolute("Second", box);
  // NameOf gives the most recent name, and the earlier one once that is removed.
  EXPECT_EQ(database_->NameOf(box), "Second");
  database_->Remove("Second");
  EXPECT_EQ(database_->NameOf(box), "Premier");
  EXPECT_TRUE(box->HasFlag(kFlagNamed));
  database_->Remove("Premier");
  EXPECT_FALSE(box->HasFlag(kFlagNamed));
  EXPECT_FALSE(database_->IsRegistered(box));
}

TEST_F(ObjectDatabaseTest, ANullObjectIsRefused) {
  EXPECT_THROW(database_->RegisterAbsolute("Rien", nullptr), ECallerError);
}

TEST_F(ObjectDatabaseTest, EveryCodecIsFoundByItsName) {
  std::vector<TCodecBase*> codecs;
  // Three initialisation singletons register their codecs; eight in all are expected, each found
  // under its DatabaseName.
  for (TCodecBase* codec : EnsureSingleton<TQVLDatabaseCodec_Initialisation>()->codecs())
    codecs.push_back(codec);
  for (TCodecBase* codec : EnsureSingleton<TCompressionCodec_Initialisation>()->codecs())
    codecs.push_back(codec);
  for (TCodecBase* codec : EnsureSingleton<TCryptageCodec_Initialisation>()->codecs())
    codecs.push_back(codec);
  ASSERT_EQ(codecs.size(), 8u);
  for (TCodecBase* codec : codecs) {
    SCOPED_TRACE(std::string(codec->DatabaseName()));
    EXPECT_EQ(database_->Find(codec->DatabaseName(), {}).object, codec);
  }
  // Codecs are found by their full path under the "CompressionCodec" folder.
  EXPECT_NE(database_->Find("CompressionCodec/CompressionCodec_LZO", {}).object, nullptr);
}

TEST_F(ObjectDatabaseTest, ThePackerEntryNameDropsThePrefixLength) {
  TObjectPtr<TQVLDatabase_DataPackerEnabler> packer(new TQVLDatabase_DataPackerEnabler);
  packer->set_prefix("C:\\Data\\");
  // EntryNameFor drops as many leading characters as the prefix has, so a path shorter than the
  // prefix gives an empty name.
  EXPECT_EQ(packer->EntryNameFor("C:\\Data\\Niveau.qvl"), "Niveau.qvl");
  EXPECT_EQ(packer->EntryNameFor("C:\\"), "");
}

}  // namespace
}  // namespace xan
