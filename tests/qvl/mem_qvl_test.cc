// The model's machinery that QVL text cannot isolate: deallocation lists
// and kept marks, the tables' lookup order and alias following, and the
// evaluation of binary operations by operand kinds.
#include "qvl/mem_qvl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "persistence/object_database.h"
#include "platform/host_ui.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_common_table.h"

namespace xan {
namespace {

// Message boxes answered Ignore and remembered.
class MessageLog {
 public:
  // The handler records each text. It answers Ok for an Ok-only box and Ignore for any other box,
  // and the handler it replaced is kept for the destructor.
  MessageLog() {
    previous_ = host::SetMessageBoxHandler([this](std::string_view text, std::string_view, host::MessageIcon,
                                                  host::MessageButtons buttons) {
      texts_.emplace_back(text);
      return buttons == host::MessageButtons::kOk ? host::MessageResult::kOk : host::MessageResult::kIgnore;
    });
  }
  // Putting the previous handler back means later tests see message boxes handled as before.
  ~MessageLog() { host::SetMessageBoxHandler(previous_); }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  host::MessageBoxHandler previous_;
  std::vector<std::string> texts_;
};

class MemQVLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set for the length of each test and cleared again in TearDown.
    ObjectSwitches().free_immediately = true;
    database_ = EnsureSingleton<TQVLDatabase>();
    EnsureSingleton<TParserState>();  // made by the first list, counted live
    // Kept objects left by an earlier test would skew the live-object counts, so they are freed
    // before the test starts.
    TQVLDesallocList_MemQVLObj::ReleaseKeptObjects();
  }
  void TearDown() override {
    // Empties the namespace, both tables and the kept pool, so no test sees another test's
    // registrations.
    database_->ClearExplicitNamespace();
    EnsureSingleton<TQVLTemplateTable>()->Clear();
    EnsureSingleton<TQVLGroupeSemantiqueTable>()->Clear();
    TQVLDesallocList_MemQVLObj::ReleaseKeptObjects();
    ObjectSwitches().free_immediately = false;
  }
  TQVLDatabase* database_ = nullptr;
};

TEST_F(MemQVLTest, ReleasingAListFreesWhatIsNotKeptAndKeepsTheRestWhole) {
  const int64_t live = ObjectSwitches().live_objects;
  TMemQVLElement* kept = nullptr;
  {
    TQVLDesallocScope scope;
    // Each object made while the scope is open registers with its list. That is two unkept
    // objects, then the element, the operation and its two operands: six in all.
    new TMemQVLName("lost");
    new TMemXANBInteger(1);
    kept = new TMemQVLElement(
        "a", new TMemQVLBinaryOperation(OP_PLUS, new TMemQVLName("x"), new TMemXANBInteger(2)));
    // Keeping the element also keeps what it holds, which is why four objects outlive the scope.
    kept->Keep();
    EXPECT_EQ(scope.list().RegisteredCount(), 6u);
  }
  // The element, its operation and both operands survive, unmarked.
  EXPECT_EQ(ObjectSwitches().live_objects, live + 4);
  // The four survivors wait in the kept pool. ReleaseKeptObjects frees them, bringing the live
  // count back to its start.
  EXPECT_EQ(TQVLDesallocList_MemQVLObj::KeptPool().size(), 4u);
  EXPECT_FALSE(kept->IsFlagged());
  auto* operation = static_cast<TMemQVLBinaryOperation*>(kept->Value());
  EXPECT_EQ(static_cast<TMemQVLName*>(operation->Op1())->Name(), "x");
  TQVLDesallocList_MemQVLObj::ReleaseKeptObjects();
  EXPECT_EQ(ObjectSwitches().live_objects, live);
}

TEST_F(MemQVLTest, NestedListsRestoreTheOuterOneAndNestedConstructionsStayOut) {
  TQVLDesallocScope outer;
  // A scope's list is Current until the scope closes. The outer list then becomes Current again.
  new TMemQVLNil;
  {
    TQVLDesallocScope inner;
    // An object made under the inner scope registers only with the inner list.
    new TMemQVLNil;
    EXPECT_EQ(TQVLDesallocList_MemQVLObj::Current(), &inner.list());
    EXPECT_EQ(inner.list().RegisteredCount(), 1u);
  }
  EXPECT_EQ(TQVLDesallocList_MemQVLObj::Current(), &outer.list());
  // An object built through CreateNested does not register with the open list, so outer still
  // counts only its one nil.
  TObjectPtr<TSuperXanObject> nested(TSuperXanObject::CreateNested(TMemQVLNil::StaticClass()));
  EXPECT_EQ(outer.list().RegisteredCount(), 1u);
}

TEST_F(MemQVLTest, TableLookupClimbsTheCurrentPath) {
  // From a/b: a/b/N, then N, then a/N; nothing further up.
  struct Case {
    std::vector<std::string> keys;
    const char* expected;
  };
  // Each case registers its keys with an empty namespace and then looks up from a/b. For example,
  // with N and a/N both present, N is found first.
  const Case cases[] = {
      {{"a/b/N", "N", "a/N"}, "a/b/N"},
      {{"N", "a/N"}, "N"},
      {{"a/N"}, "a/N"},
      {{"b/N", "a/b/c/N"}, nullptr},
  };
  TQVLTemplateTable* table = EnsureSingleton<TQVLTemplateTable>();
  // Declared outside the loop so that every registered name stays alive until the end of the test.
  std::vector<TObjectPtr<TMemQVLName>> objects;
  for (const Case& c : cases) {
    table->Clear();
    database_->SetExplicitNamespace("");
    const TSuperXanObject* expected = nullptr;
    for (const std::string& key : c.keys) {
      objects.emplace_back(new TMemQVLName(key));
      table->Register(key, objects.back().get());
      if (c.expected != nullptr && key == c.expected) expected = objects.back().get();
    }
    database_->SetExplicitNamespace("a/b");
    // The lookup is given a lower-case "n", so matching ignores case.
    EXPECT_EQ(table->Lookup("n"), expected) << (c.expected != nullptr ? c.expected : "none");
  }
}

TEST_F(MemQVLTest, SemanticGroupLookupFollowsAliasesAndStopsOnACycle) {
  TQVLDesallocScope scope;
  std::vector<TObjectPtr<TGroupeSemantique>> entries;
  // Each entry adds itself to the table under its name. Clearing the vector later removes every
  // entry again, as the final Count of 0 shows.
  auto add = [&](const char* name, TSuperXanObject* value) {
    entries.emplace_back(new TGroupeSemantique(value, "f.qvl", name));
  };
  add("G.A", new TMemQVLName("G.B"));
  add("G.B", new TMemQVLName("G.C"));
  add("G.C", new TMemXANBInteger(3));
  add("L.X", new TMemQVLName("L.Y"));
  add("L.Y", new TMemQVLName("L.X"));
  TQVLGroupeSemantiqueTable* table = TQVLGroupeSemantiqueTable::Instance();
  ASSERT_NE(table->LookupEntry("g.a"), nullptr);
  // The lookup of g.a follows G.A to G.B to G.C, whose value is not a name, and returns that
  // entry.
  EXPECT_EQ(table->LookupEntry("g.a")->GSName(), "G.C");
  EXPECT_NE(table->LookupEntry("L.X"), nullptr);  // ends, whichever entry closes the cycle
  EXPECT_EQ(table->LookupEntry("G.Z"), nullptr);
  // The values are kept: the table outlives the load.
  EXPECT_TRUE(static_cast<TSuperXanObjectFlaged*>(table->LookupEntry("G.C")->Data())->IsFlagged());
  entries.clear();
  EXPECT_EQ(table->Count(), 0);
}

// The operands come from factories so that each case builds fresh ones inside its own scope.
struct EvaluationCase {
  const char* name;
  std::function<TSuperXanObject*()> left;
  std::function<TSuperXanObject*()> right;
  TEnumOperationKind kind;
  const char* result;  // text form with class, or null for no value
};

TEST_F(MemQVLTest, BinaryOperationsEvaluateByOperandKinds) {
  MessageLog messages;
  TObjectPtr<TXANBInteger> registered(new TXANBInteger(40));
  // The "name in the database" case resolves Answer through this registration: 40 + 2 = 42.
  database_->RegisterAbsolute("Answer", registered.get());
  // 7 div 2 gives 3 and -7 div 2 gives -3, so the quotient truncates toward zero. 2147483647 + 1
  // wraps to -2147483648, and that minimum divided by -1 stays the minimum. Any extended operand
  // makes the result extended. The nested case is 2 * 3 + 1 = 7.
  const EvaluationCase cases[] = {
      {"integers", [] { return new TMemXANBInteger(7); }, [] { return new TMemXANBInteger(2); }, OP_DIV,
       "TMemXANBInteger 3"},
      {"negative quotient", [] { return new TMemXANBInteger(-7); }, [] { return new TMemXANBInteger(2); },
       OP_DIV, "TMemXANBInteger -3"},
      {"wraps", [] { return new TMemXANBInteger(2147483647); }, [] { return new TMemXANBInteger(1); },
       OP_PLUS, "TMemXANBInteger -2147483648"},
      {"minimum by minus one", [] { return new TMemXANBInteger(-2147483647 - 1); },
       [] { return new TMemXANBInteger(-1); }, OP_DIV, "TMemXANBInteger -2147483648"},
      {"mixed in order", [] { return new TMemXANBInteger(1); }, [] { return new TMemXANBExtended(0.25L); },
       OP_MINUS, "TMemXANBExtended 0.75"},
      {"extended quotient", [] { return new TMemXANBExtended(1); }, [] { return new TMemXANBInteger(4); },
       OP_DIV, "TMemXANBExtended 0.25"},
      {"strings", [] { return new TMemXANBString("ab"); }, [] { return new TMemXANBString("cd"); }, OP_PLUS,
       "TMemXANBString 'abcd'"},
      {"string minus", [] { return new TMemXANBString("ab"); }, [] { return new TMemXANBString("cd"); },
       OP_MINUS, nullptr},
      {"boolean", [] { return new TMemXANBBoolean(true); }, [] { return new TMemXANBInteger(1); }, OP_PLUS,
       nullptr},
      {"integer by zero", [] { return new TMemXANBInteger(1); }, [] { return new TMemXANBInteger(0); },
       OP_DIV, nullptr},
      {"name in the database", [] { return new TMemQVLName("Answer"); },
       [] { return new TMemXANBInteger(2); }, OP_PLUS, "TMemXANBInteger 42"},
      {"missing name counts 0", [] { return new TMemQVLName("Nowhere"); },
       [] { return new TMemXANBInteger(2); }, OP_MULT, "TMemXANBInteger 0"},
      {"nested",
       [] { return new TMemQVLBinaryOperation(OP_MULT, new TMemXANBInteger(2), new TMemXANBInteger(3)); },
       [] { return new TMemXANBInteger(1); }, OP_PLUS, "TMemXANBInteger 7"},
  };
  for (const EvaluationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TQVLDesallocScope scope;
    auto* operation = new TMemQVLBinaryOperation(c.kind, c.left(), c.right());
    const size_t before = messages.texts().size();
    TXANBBase* value = operation->Evaluate(nullptr);
    if (c.result == nullptr) {
      EXPECT_EQ(value, nullptr);
      // A failed evaluation returns null and shows exactly one message.
      EXPECT_EQ(messages.texts().size(), before + 1);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(value->ClassName()) + " " + value->TextForm(), c.result);
    }
  }
  // The first message comes from "string minus", the first case with no value. The last comes from
  // the missing name, which still evaluates with 0.
  EXPECT_EQ(messages.texts()[0],
            "Combinaison de deux types non compatibles: : ['ab'] de type [TMemXANBString]-"
            "['cd'] de type [TMemXANBString]");
  EXPECT_EQ(messages.texts().back(), "Nowhere est introuvable.");
  // Removing Answer keeps the registration from reaching later tests.
  database_->Remove("Answer");
}

}  // namespace
}  // namespace xan
