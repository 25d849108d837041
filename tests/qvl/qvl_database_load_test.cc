// QVL loaded into live objects: every kind of property filled, names
// resolved after the load, lists with their fix-ups, templates, prototypes,
// inherited objects, and the messages of what cannot be done.
#include "qvl/qvl_database_load.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/qvl/qvl_language_test_support.h"

namespace xan::qvl_test {
namespace {

// Load, Named, error_, messages_ and loaded_ come from QVLLanguageTest, and this fixture adds
// nothing to them.
class QVLDatabaseLoadTest : public QVLLanguageTest {};

TEST_F(QVLDatabaseLoadTest, EveryKindOfPropertyIsFilled) {
  // Link, Items, Dico and Villain.Count all refer to Villain, which is declared only after Hero.
  // They can only be set once the whole text has been read.
  TSuperXanObject* first =
      Load("object Hero : TQVLTarget\n"
           "  Count = 2 + 1\n"
           "  Ratio = 0.5\n"
           "  Precise = 1 div 4.0\n"
           "  Label = 'h\xE9ros'\n"
           "  Weather = WTRAIN\n"
           "  Weathers = 5\n"
           "  Enabled = TRUE\n"
           "  Big = 3000000000\n"
           "  Position = VECTOR[1, 2, 3]\n"
           "  Tint = RGBA[1, 0.5, 0, 1]\n"
           "  Matrix = MATRIX_4x4[[1, 0, 0, 0], [0, 2, 0, 0], [0, 0, 3, 0], [0, 0, 0, 4]]\n"
           "  Kind = TQVLOwner\n"
           "  Colour = D3DRGBA[255, 16, 2, 128]\n"
           "  Link = Villain\n"
           "  Items = [Villain, 4, NIL, 'x', Villain.Count]\n"
           "  ItemsX = [Villain]\n"
           "  Names = STRINGLIST['a', 'b']\n"
           "  Integers = INTEGERLIST[1, 2]\n"
           "  Singles = SINGLELIST[0.5]\n"
           "  Dico = MAP[(k, Villain), ('n', 2)]\n"
           "  Value = 42\n"
           "  Child = object Kid : TQVLTarget  Father = @FATHERLINK@  Count = 7  end\n"
           "end\n"
           "object Villain : TQVLTarget Count = 9 end\n");
  ASSERT_NE(first, nullptr) << error_;
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  TQVLTarget* hero = Named("Hero");
  TQVLTarget* villain = Named("Villain");
  ASSERT_EQ(first, hero);
  ASSERT_NE(villain, nullptr);
  // Count = 2 + 1 is evaluated during the load, giving 3. In 1 div 4.0 one operand is real, so the
  // quotient is 0.25.
  EXPECT_EQ(hero->count_, 3);
  EXPECT_EQ(hero->ratio_, 0.5f);
  EXPECT_EQ(hero->precise_, 0.25);
  EXPECT_EQ(hero->label_, "h\xE9ros");
  EXPECT_EQ(hero->weather_, wtRain);
  // Weathers = 5 is stored directly as the set's bits.
  EXPECT_EQ(hero->weathers_.bits, 5u);
  EXPECT_TRUE(hero->enabled_);
  // 3000000000 does not fit in 32 bits and is still stored whole.
  EXPECT_EQ(hero->big_, 3000000000);
  EXPECT_EQ(hero->position_, (TXanorVector{1, 2, 3}));
  EXPECT_EQ(hero->tint_, (TXanorColor{1, 0.5f, 0, 1}));
  // With the cell index being row times 4 plus column, cells 5 and 15 are diagonal entries: 2 and
  // 4.
  EXPECT_EQ(hero->matrix_.cells[5], 2);
  EXPECT_EQ(hero->matrix_.cells[15], 4);
  EXPECT_EQ(hero->kind_, &TQVLOwner::StaticClass());
  // For D3DRGBA[255, 16, 2, 128], the fourth value 128 (0x80) lands in the top byte, followed by
  // 255, 16 and 2 (0xFF, 0x10, 0x02).
  EXPECT_EQ(hero->colour_, 0x80FF1002u);
  // Names declared further down are fixed up at the end of the load.
  EXPECT_EQ(hero->link_, villain);
  ASSERT_NE(hero->items_, nullptr);
  // All five entries stay in order, and NIL leaves a null slot.
  ASSERT_EQ(hero->items_->Count(), 5);
  EXPECT_EQ(hero->items_->Object(0), villain);
  EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(1))->AsInteger(), 4);
  EXPECT_EQ(hero->items_->Object(2), nullptr);
  EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(3))->DisplayText(), "x");
  // A property path of an object declared later: fixed up too.
  EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(4))->AsInteger(), 9);
  ASSERT_EQ(hero->items_x_->Count(), 1);
  EXPECT_EQ(hero->items_x_->Object(0), villain);
  ASSERT_NE(hero->names_, nullptr);
  EXPECT_EQ(hero->names_->Count(), 2);
  EXPECT_EQ(hero->names_->Get(1), "b");
  ASSERT_NE(hero->integers_, nullptr);
  EXPECT_EQ(hero->integers_->Get(1), 2);
  ASSERT_NE(hero->singles_, nullptr);
  EXPECT_EQ(hero->singles_->Get(0), 0.5f);
  ASSERT_NE(hero->dico_, nullptr);
  // The key was written k and is found as "K".
  EXPECT_EQ(hero->dico_->Get("K"), villain);
  EXPECT_EQ(static_cast<TXANBBase*>(hero->dico_->Get("n"))->AsInteger(), 2);
  ASSERT_NE(hero->value_, nullptr);
  EXPECT_EQ(hero->value_->AsInteger(), 42);
  ASSERT_NE(hero->child_, nullptr);
  EXPECT_EQ(hero->child_->count_, 7);
  // @FATHERLINK@ makes the child's Father the object that contains it.
  EXPECT_EQ(hero->child_->father_, hero);
  // A nested object is named under its parent.
  EXPECT_EQ(Named("Hero/Kid"), hero->child_);
}

TEST_F(QVLDatabaseLoadTest, NamesAlreadyKnownAreStoredAtOnceAndRemembered) {
  // Villain exists from this first load, so the second load resolves Villain at once.
  // Villain.Count + 1 gives 10.
  ASSERT_NE(Load("object Villain : TQVLTarget Count = 9 end"), nullptr) << error_;
  ASSERT_NE(Load("object Hero : TQVLTarget\n"
                 "  Link = Villain\n"
                 "  Count = Villain.Count + 1\n"
                 "  Items = [Villain.Count]\n"
                 "end"),
            nullptr)
      << error_;
  TQVLTarget* hero = Named("Hero");
  EXPECT_EQ(hero->link_, Named("Villain"));
  EXPECT_EQ(hero->count_, 10);
  ASSERT_EQ(hero->items_->Count(), 1);
  EXPECT_EQ(static_cast<TXANBBase*>(hero->items_->Object(0))->AsInteger(), 9);
}

// An object whose setters copy a list and a dictionary into its own.
class TQVLKeepsItsItems : public TSuperXanObject {
  XAN_CLASS(TQVLKeepsItsItems, TSuperXanObject)
  XAN_PUBLISHED(TQVLKeepsItsItems) {
    return {XanProp<&TQVLKeepsItsItems::Items, &TQVLKeepsItsItems::SetItems>("Items"),
            XanProp<&TQVLKeepsItsItems::Dico, &TQVLKeepsItsItems::SetDico>("Dico")};
  }

 public:
  TNewList* Items() const { return items_; }
  // Clears first, so a later call replaces the content rather than adding to it. A null argument
  // leaves the list empty.
  void SetItems(TNewList* items) {
    items_->Clear();
    if (items != nullptr) items_->AddAll(*items);
  }
  TXanDico* Dico() const { return dico_; }
  void SetDico(TXanDico* dico) {
    dico_->Clear();
    if (dico == nullptr) return;
    // Iterate carries on while the callback returns true, copying each node's key and object.
    dico->Iterate([this](TStDictNode* node) {
      dico_->Set(node->key(), node->Value<TSuperXanObject>());
      return true;
    });
  }
  // Frees both containers and nulls the pointers before the base class's content is destroyed.
  void DestroyContent() override {
    ::xan::FreeObject(items_);
    ::xan::FreeObject(dico_);
    items_ = nullptr;
    dico_ = nullptr;
    TSuperXanObject::DestroyContent();
  }

  // Each instance holds these two containers from construction on, and the setters never replace
  // the pointers.
  TNewList* items_ = new TNewList;
  TXanDico* dico_ = new TXanDico(7);
};
XAN_IMPLEMENT_CLASS(TQVLKeepsItsItems)

// Names fixed up at the end of the load land in the list and dictionary
// the object kept, not in the ones the load built and handed to the setters.
TEST_F(QVLDatabaseLoadTest, NamesFixedUpAfterACopyingSetterLandInTheCopy) {
  // The class must be registered before the load text can name it.
  RegisterClasses({&TQVLKeepsItsItems::StaticClass()});
  ASSERT_NE(Load("object Early : TQVLTarget end\n"
                 "object Holder : TQVLKeepsItsItems\n"
                 "  Items = [Later, Early]\n"
                 "  Dico = MAP[(a, Later), (b, Early)]\n"
                 "end\n"
                 "object Later : TQVLTarget end\n"),
            nullptr)
      << error_;
  // No corrector messages means Later was found when the fix-ups ran.
  EXPECT_TRUE(EnsureSingleton<TCorrectorError>()->messages().empty());
  auto* holder = Named<TQVLKeepsItsItems>("Holder");
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->items_->Count(), 2);
  EXPECT_EQ(holder->items_->Object(0), Named("Later"));
  EXPECT_EQ(holder->items_->Object(1), Named("Early"));
  EXPECT_EQ(holder->dico_->Get("a"), Named("Later"));
  EXPECT_EQ(holder->dico_->Get("b"), Named("Early"));
}

// A list that counts its instances alive.
class TQVLCountedList : public TNewList {
  XAN_CLASS(TQVLCountedList, TNewList)

 public:
  // Shared by every instance: raised by the constructor and lowered in DestroyContent.
  static inline int alive = 0;
  TQVLCountedList() { ++alive; }
  void DestroyContent() override {
    --alive;
    TNewList::DestroyContent();
  }
};
XAN_IMPLEMENT_CLASS(TQVLCountedList)

// An object whose constructor makes the list its setter then replaces.
class TQVLStartsWithAList : public TSuperXanObject {
  XAN_CLASS(TQVLStartsWithAList, TSuperXanObject)
  XAN_PUBLISHED(TQVLStartsWithAList) {
    return {XanProp<&TQVLStartsWithAList::Items, &TQVLStartsWithAList::SetItems>("Items")};
  }

 public:
  TNewList* Items() const { return items_; }
  // Stores the pointer it is given and drops the earlier list without freeing it.
  void SetItems(TNewList* items) { items_ = items; }
  void DestroyContent() override {
    // Frees the list unless it carries kFlagHeld.
    if (items_ != nullptr && !items_->HasFlag(kFlagHeld)) ::xan::FreeObject(items_);
    items_ = nullptr;
    TSuperXanObject::DestroyContent();
  }

  // Every instance starts with a counted list, so the count shows whether a replaced list was
  // given up.
  TNewList* items_ = new TQVLCountedList;
};
XAN_IMPLEMENT_CLASS(TQVLStartsWithAList)

// The list a constructor made is given up when the load stores its own.
TEST_F(QVLDatabaseLoadTest, AContainerTheLoadReplacesIsGivenUp) {
  RegisterClasses({&TQVLStartsWithAList::StaticClass()});
  ASSERT_NE(Load("object Full : TQVLStartsWithAList Items = [1] end\n"
                 "object Empty : TQVLStartsWithAList end\n"),
            nullptr)
      << error_;
  ASSERT_EQ(Named<TQVLStartsWithAList>("Full")->items_->Count(), 1);
  // Full's starting list has been given up, and only Empty's list, which was never replaced, is
  // still counted.
  EXPECT_EQ(TQVLCountedList::alive, 1);  // Empty's
}

TEST_F(QVLDatabaseLoadTest, WhatCannotBeDoneIsReportedAndSkipped) {
  // The text still loads as a whole. Each problem is reported and skipped while the rest is
  // filled.
  ASSERT_NE(Load("object A : TQVLTarget\n"
                 "  Nope = 'x'\n"
                 "  Missing = Ghost\n"
                 "  Gone = object : TQVLTarget end\n"
                 "  Count = Ghost2 + 1\n"
                 "  Link = Ghost\n"
                 "  Label = 'still filled'\n"
                 "end\n"
                 "object a : TQVLTarget end\n"
                 "object B : TEMPLATE(NoSuch) end\n"
                 "object C : PROTOTYPE(NoSuch) end\n"
                 "object D : UnknownClass end\n"),
            nullptr)
      << error_;
  // Nope leaves no message here, while Missing and Gone each give one. The second object "a" is a
  // duplicate of A in another case. The unresolved Link = Ghost is not in this list, and the
  // unknown class of D gives no message here.
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "\r\nPropriete [Missing] non trouvee dans l'object [A] de type [TQVLTarget]",
                           "\r\nPropriete [Gone] non trouvee dans l'object [A] de type [TQVLTarget]",
                           "Ghost2 est introuvable.",
                           "[Phase m\xE9moire]\rL'objet : \"a\" est d\xE9"
                           "fini plusieurs fois\"",
                           "[Phase m\xE9moire]\rLe template [NoSuch] est introuvable ",
                           "[Phase m\xE9moire]\rL'objet prototype [NoSuch] est introuvable dans la BD",
                       }));
  TQVLTarget* a = Named("A");
  // Properties that follow the failed ones are still set.
  EXPECT_EQ(a->label_, "still filled");
  EXPECT_EQ(a->count_, 1);  // the missing name counted 0
  EXPECT_EQ(a->link_, nullptr);
  // The link to Ghost that stays unresolved at the end of the load is reported here, naming A as
  // the namespace.
  EXPECT_EQ(EnsureSingleton<TCorrectorError>()->messages(),
            (std::vector<std::string>{"L'objet <Ghost> dans le namespace <A> est introuvable dans la BD"}));
  // An unknown class creates nothing under that name.
  EXPECT_EQ(Named("D"), nullptr);
}

TEST_F(QVLDatabaseLoadTest, EveryRepeatedNameIsFoundWithoutRegardToCase) {
  // Enough names of each kind that their table grows while it fills.
  std::string text;
  // 40 templates and 40 objects make the tables grow. Then t7, o39 and O0 repeat names already
  // declared, two of them differing only in case.
  for (int i = 0; i < 40; ++i) {
    text += "template T" + std::to_string(i) + " : TQVLTarget end\n";
    text += "object O" + std::to_string(i) + " : TQVLTarget end\n";
  }
  text += "template t7 : TQVLTarget end\nobject o39 : TQVLTarget end\nobject O0 : TQVLTarget end\n";
  ASSERT_NE(Load(text), nullptr) << error_;
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "[Phase m\xE9moire]\rLe template : \"t7\" est d\xE9"
                           "fini plusieurs fois\"",
                           "[Phase m\xE9moire]\rL'objet : \"o39\" est d\xE9"
                           "fini plusieurs fois\"",
                           "[Phase m\xE9moire]\rL'objet : \"O0\" est d\xE9"
                           "fini plusieurs fois\"",
                       }));
  // The repeat is refused, and the first O39 stays findable.
  EXPECT_NE(Named("O39"), nullptr);
}

TEST_F(QVLDatabaseLoadTest, TemplatesApplyDefaultsArgumentsAndPlaceholders) {
  // Speed has the default 5 and Who has none. The placeholders match without regard to case, as
  // <speed> and <WHO> show.
  ASSERT_NE(Load("TEMPLATE T [Speed = 5, Who] : TQVLTarget\n"
                 "  Count = <Speed>\n"
                 "  Label = 'tpl'\n"
                 "  Ratio = 0.5\n"
                 "  object <WHO> : TQVLTarget  Count = <speed> * 2  end\n"
                 "END\n"
                 "object A : TEMPLATE(T)\n"
                 "  Speed = 9\n"
                 "  Who = Sub\n"
                 "  Label = 'mine'\n"
                 "  Enabled = TRUE\n"
                 "end\n"
                 "object B : TEMPLATE(t) Who = Other end\n"),
            nullptr)
      << error_;
  EXPECT_TRUE(messages_.empty());
  TQVLTarget* a = Named("A");
  TQVLTarget* b = Named("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A sets Speed = 9, so its Count is 9 and A/Sub's Count is 9 * 2 = 18. B keeps the default 5,
  // giving 10 for B/Other.
  EXPECT_EQ(a->count_, 9);
  EXPECT_EQ(a->label_, "mine");  // an instance member overrides the template's
  EXPECT_EQ(a->ratio_, 0.5f);
  EXPECT_TRUE(a->enabled_);
  EXPECT_EQ(b->count_, 5);  // the default
  EXPECT_EQ(b->label_, "tpl");
  ASSERT_NE(Named("A/Sub"), nullptr);
  EXPECT_EQ(Named("A/Sub")->count_, 18);
  ASSERT_NE(Named("B/Other"), nullptr);
  EXPECT_EQ(Named("B/Other")->count_, 10);
  // The template stays in the table for later loads.
  ASSERT_NE(Load("object C : TEMPLATE(T) Speed = 1 Who = X end"), nullptr) << error_;
  EXPECT_EQ(Named("C")->count_, 1);
}

TEST_F(QVLDatabaseLoadTest, TemplatesBuiltOnTemplatesAndPrototypes) {
  // Derived adds Ratio to Base. A sets N = 4 and keeps Derived's default M = 2. FromProto starts
  // from Proto's values and adds Enabled.
  ASSERT_NE(Load("object Proto : TQVLTarget Count = 3 Label = 'proto' end\n"
                 "TEMPLATE Base [N = 1] : TQVLTarget Count = <N> Label = 'base' END\n"
                 "TEMPLATE Derived [M = 2] : TEMPLATE(Base) Ratio = <M> END\n"
                 "TEMPLATE FromProto : PROTOTYPE(Proto) Enabled = TRUE END\n"
                 "object A : TEMPLATE(Derived) N = 4 end\n"
                 "object B : TEMPLATE(FromProto) Label = 'b' end\n"),
            nullptr)
      << error_;
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  TQVLTarget* a = Named("A");
  EXPECT_EQ(a->count_, 4);
  // The integer default 2 is stored in a float property.
  EXPECT_EQ(a->ratio_, 2.0f);
  EXPECT_EQ(a->label_, "base");
  TQVLTarget* b = Named("B");
  EXPECT_EQ(b->count_, 3);
  EXPECT_EQ(b->label_, "b");
  EXPECT_TRUE(b->enabled_);
}

TEST_F(QVLDatabaseLoadTest, PrototypesAndInheritedObjectsCopyAndChange) {
  ASSERT_NE(
      Load("object Proto : TQVLTarget Count = 3 Label = 'p' Child = object : TQVLTarget Count = 1 end end\n"
           "object Copy : PROTOTYPE(Proto) Label = 'c' end\n"
           "object Owner : TQVLOwner\n"
           "  Child = inherited Label = 'changed' end\n"
           "end\n"),
      nullptr)
      << error_;
  TQVLTarget* proto = Named("Proto");
  TQVLTarget* copy = Named("Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, proto);
  EXPECT_EQ(copy->count_, 3);
  EXPECT_EQ(copy->label_, "c");
  // Changing Label on Copy leaves Proto's own value untouched.
  EXPECT_EQ(proto->label_, "p");
  ASSERT_NE(copy->child_, nullptr);
  EXPECT_NE(copy->child_, proto->child_);  // a deep copy
  EXPECT_EQ(copy->child_->count_, 1);
  TQVLOwner* owner = Named<TQVLOwner>("Owner");
  ASSERT_NE(owner->child_, nullptr);
  EXPECT_EQ(owner->child_->count_, 5);  // the constructor's sub-object, copied
  EXPECT_EQ(owner->child_->label_, "changed");
}

TEST_F(QVLDatabaseLoadTest, SemanticGroupPrototypesGiveTheirMembers) {
  // A prototype may be a member of a semantic group, named as group.member.
  ASSERT_NE(Load("GROUPE_SEMANTIQUE G\n"
                 "  Modele = object : TQVLTarget Count = 4 Label = 'g' end\n"
                 "END\n"
                 "object X : PROTOTYPE(G.Modele) Label = 'x' end\n"),
            nullptr)
      << error_;
  TQVLTarget* x = Named("X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->count_, 4);
  EXPECT_EQ(x->label_, "x");
}

TEST_F(QVLDatabaseLoadTest, ATemplateThatUsesItselfStops) {
  // Loop contains itself through Inner, while A and B each build on the other.
  ASSERT_NE(Load("TEMPLATE Loop : TQVLTarget Count = 1 object Inner : TEMPLATE(Loop) end END\n"
                 "TEMPLATE A : TEMPLATE(B) END\n"
                 "TEMPLATE B : TEMPLATE(A) END\n"
                 "object X : TEMPLATE(Loop) end\n"
                 "object Y : TEMPLATE(A) end\n"),
            nullptr)
      << error_;
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"[Phase m\xE9moire]\rLe template [Loop] s'utilise lui-m\xEAme"}));
  // X still gets Loop's Count. The recursion stops after a single message.
  EXPECT_EQ(Named("X")->count_, 1);
  // Templates built on each other in a cycle have no class: nothing is made.
  EXPECT_EQ(Named("Y"), nullptr);
}

TEST_F(QVLDatabaseLoadTest, ATextThatDoesNotParseCreatesNothing) {
  const int alive = TQVLTarget::alive;
  EXPECT_EQ(Load("object A : TQVLTarget Count = 1 end\nobject B : TQVLTarget Count = end"), nullptr);
  EXPECT_EQ(error_.substr(0, 5), "2:31:");
  EXPECT_EQ(Named("A"), nullptr);
  // A text that fails to parse creates nothing, not even A, which comes before the error, and it
  // leaves no extra object alive.
  EXPECT_EQ(loaded_->Count(), 0);
  EXPECT_EQ(TQVLTarget::alive, alive);
}

}  // namespace
}  // namespace xan::qvl_test
