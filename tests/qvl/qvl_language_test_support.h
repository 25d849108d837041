// What the tests of the text language share: the language started, the
// live test classes registered, message boxes answered Ignore and recorded,
// QVL parsed into the model (which lives until the next parse), dumped and
// written back, QVL loaded into live objects, and everything given up after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/xanb_values.h"
#include "platform/host_ui.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_json_dump.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_parser.h"
#include "qvl/qvl_text_writer.h"
#include "qvl/qvl_yacc.h"
#include "tests/qvl/qvl_live_classes.h"

namespace xan::qvl_test {

class QVLLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Given-up objects are destroyed at once, so that the sanitizers see
    // any use after it.
    ObjectSwitches().free_immediately = true;
    StartQVLLanguage();
    RegisterLiveClasses();
    database_ = EnsureSingleton<TQVLDatabase>();
    EnsureSingleton<TCorrectorError>()->Clear();
    previous_handler_ = host::SetMessageBoxHandler([this](std::string_view text, std::string_view,
                                                          host::MessageIcon, host::MessageButtons buttons) {
      messages_.emplace_back(text);
      return buttons == host::MessageButtons::kOk ? host::MessageResult::kOk : host::MessageResult::kIgnore;
    });
    loaded_.reset(new TNewList);
  }

  void TearDown() override {
    scope_.reset();
    for (TSuperXanObject* object : *loaded_) ::xan::FreeObject(object);
    loaded_->Clear();
    loaded_.reset();
    EnsureSingleton<TQVLTemplateTable>()->Clear();
    std::vector<TGroupeSemantique*> entries = TGroupeSemantique::AllEntries();
    for (TGroupeSemantique* entry : entries) ::xan::FreeObject(entry);
    EnsureSingleton<TQVLConstTable>()->Reset();
    TQVLDesallocList_MemQVLObj::ReleaseKeptObjects();
    EnsureSingleton<TCorrectorError>()->Clear();
    host::SetMessageBoxHandler(previous_handler_);
    ObjectSwitches().free_immediately = false;
  }

  // Parses the text into the model; null on failure, with the error as
  // "LINE:COLUMN: message".
  TMemQVL_Start* Parse(std::string_view text) {
    scope_.reset();
    scope_ = std::make_unique<TQVLDesallocScope>();
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    TParserStateScope parsing(true, TParserState::kQVLParserContext);
    if (!EnsureSingleton<TQVLParser>()->ParseString(text, *result)) {
      error_ = std::to_string(result->error_line) + ":" + std::to_string(result->error_column) + ": " +
               result->error_text;
      return nullptr;
    }
    error_.clear();
    return static_cast<TMemQVL_Start*>(result->result);
  }

  // Loads the text into live objects; answers the first object declared.
  TSuperXanObject* Load(std::string_view text) {
    return EnsureSingleton<TQVLDatabase_Load>()->LoadText(text, loaded_.get(), nullptr, nullptr, &error_);
  }
  // The live object registered under the name, or null.
  template <class T = TQVLTarget>
  T* Named(std::string_view name) {
    return static_cast<T*>(database_->Find(name, {}, false).object);
  }

  // The value of member `a` of an object whose body is "a = <value>",
  // after `prelude`: "Class text-form", "none" without a value, or the
  // parse error.
  std::string MemberValue(std::string_view value, std::string_view prelude = {}) {
    const std::string text =
        std::string(prelude) + "\nobject o : TQVLTarget\n a = " + std::string(value) + "\nend\n";
    TMemQVL_Start* start = Parse(text);
    if (start == nullptr) return "error " + error_;
    const auto* object =
        static_cast<TMemQVLObject*>(start->Declarations().Object(start->Declarations().Count() - 1));
    const auto* element = static_cast<TMemQVLElement*>(object->ObjectContent()->ElementList().Object(0));
    return Describe(element->Value());
  }

  // The dump of a parse (messages left out) and the text fmt writes for
  // it; "error LINE:COLUMN: message" when the text does not parse.
  struct TDumped {
    std::string json;
    std::string text;
  };
  TDumped DumpAndFormat(const std::string& source) {
    TMemQVL_Start* start = Parse(source);
    if (start == nullptr) return {"error " + error_, {}};
    std::vector<const TGroupeSemantique*> groups;
    std::vector<TGroupeSemantique*> writable;
    for (TSuperXanObject* entry : TQVLYaccClass::SemanticGroupList()) {
      groups.push_back(static_cast<TGroupeSemantique*>(entry));
      writable.push_back(static_cast<TGroupeSemantique*>(entry));
    }
    TQVLTextWriter writer;
    WriteSemanticGroups(writable, writer);
    start->WriteText(writer);
    TDumped dumped{DumpModelJson(*start, groups, {}), writer.Take()};
    // The next parse starts without these entries, as a new program would.
    for (TGroupeSemantique* entry : writable) ::xan::FreeObject(entry);
    return dumped;
  }

  static std::string Describe(const TSuperXanObject* value) {
    if (value == nullptr) return "none";
    TQVLTextWriter writer;
    WriteModelValue(value, writer);
    std::string text =
        value->Is<TXANBBase>() ? static_cast<const TXANBBase*>(value)->TextForm() : writer.Take();
    return std::string(value->ClassName()) + " " + text;
  }

  TQVLDatabase* database_ = nullptr;
  std::vector<std::string> messages_;
  std::string error_;
  std::unique_ptr<TNewList, TFreeObjectDeleter> loaded_;
  std::unique_ptr<TQVLDesallocScope> scope_;

 private:
  host::MessageBoxHandler previous_handler_;
};

}  // namespace xan::qvl_test
