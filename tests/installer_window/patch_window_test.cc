// The installer window on the offscreen platform: captions, geometry, tab
// order, and the patch button with its message boxes intercepted.
#include "installer/window/patch_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <string>
#include <vector>

#include "core/collector.h"
#include "platform/host_fs.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "tests/support/patch_fixture.h"

namespace xan {
namespace {

// Fixture that builds the window with every message box answered in code, so clicking the patch
// button never waits on a modal dialog.
class PatchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers are created before the window and reset after it in TearDown, so the window
    // never outlives them.
    handlers_ = std::make_unique<TQtHostHandlers>();
    // Message boxes are answered here instead of being shown.
    host::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view, host::MessageIcon, host::MessageButtons) {
          // Text arrives in Cp1252 and is stored as UTF-8, so every expected message in these
          // tests is written with UTF-8 escapes.
          messages_.push_back(Cp1252ToUtf8(text));
          // Answering kOk lets a patch run carry on past any box it shows.
          return host::MessageResult::kOk;
        });
    window_ = std::make_unique<TPatchWindow>();
  }
  void TearDown() override {
    window_.reset();
    handlers_.reset();
    // Frees whatever the collector still holds once the window is gone, so no objects carry over
    // into the next test.
    DisposeAllCollected();
  }
  // Looks a control up by object name and returns null when no child has that name, which the
  // geometry loop asserts against.
  QWidget* Child(const char* name) { return window_->findChild<QWidget*>(name); }
  // The next control the Tab key reaches.
  QWidget* NextTabStop(QWidget* from) {
    // The focus chain is circular, so coming back to the starting control ends the walk.
    for (QWidget* next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain()) {
      // Skips what Tab would pass over: controls without tab focus, controls hidden relative to
      // the window, and disabled ones.
      if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window_.get()) && next->isEnabled()) {
        return next;
      }
    }
    // With no other stop, the start is returned, so a failed expectation names the control itself.
    return from;
  }

  testing::TPatchFixture fixture_;
  std::unique_ptr<TQtHostHandlers> handlers_;
  std::unique_ptr<TPatchWindow> window_;
  std::vector<std::string> messages_;
};

TEST_F(PatchWindowTest, CaptionsGeometryAndTabOrder) {
  EXPECT_EQ(window_->windowTitle().toStdString(), "The Tarvolians Patch 1 FR (R\xC3\xA9seau)");
  EXPECT_EQ(window_->size(), QSize(629, 379));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());  // fixed border
  struct Case {
    const char* name;
    QRect geometry;
    bool visible;
  };
  // Button1 and BtPatch1FRMulti exist with a geometry but are hidden, so the loop checks
  // visibility relative to the window as well as the rectangle.
  const Case cases[] = {
      {"Label1", QRect(8, 312, 209, 13), true},      {"DirectoryEdit", QRect(232, 307, 393, 21), true},
      {"BtPatcher", QRect(224, 344, 169, 25), true}, {"RichEdit", QRect(8, 24, 609, 265), true},
      {"Button1", QRect(432, 328, 105, 25), false},  {"BtPatch1FRMulti", QRect(432, 352, 105, 25), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Child(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
    EXPECT_EQ(widget->isVisibleTo(window_.get()), c.visible);
  }
  EXPECT_EQ(static_cast<QLabel*>(Child("Label1"))->text().toStdString(),
            "R\xC3\xA9pertoire d'installation de \"The Tarvolians\":");
  EXPECT_EQ(window_->directory_edit()->text().toStdString(), "C:\\Program Files\\The Tarvolians");
  EXPECT_EQ(window_->patch_button()->text().toStdString(), "Patcher \"The Tarvolians\"");
  EXPECT_TRUE(window_->rich_edit()->isReadOnly());
  // Tab goes from the directory edit to the patch button and then to the text area; the hidden
  // buttons in between are skipped by NextTabStop.
  EXPECT_EQ(NextTabStop(window_->directory_edit()), window_->patch_button());
  EXPECT_EQ(NextTabStop(window_->patch_button()), window_->rich_edit());
  EXPECT_NE(window_->rich_edit()->toPlainText().toStdString().find("Patch de d\xC3\xA9monstration"),
            std::string::npos);
}

TEST_F(PatchWindowTest, ButtonRunsThePatchAndRestoresTheCursor) {
  fixture_.MakeUnpatchedInstallation();
  // The button patches whatever directory the edit holds, so the fixture's installation path is
  // typed in before the click.
  window_->directory_edit()->setText(QString::fromStdString(fixture_.install_dir()));
  QTest::mouseClick(window_->patch_button(), Qt::LeftButton);
  // Exactly one box is expected, the success message.
  EXPECT_EQ(messages_, (std::vector<std::string>{"Patch appliqu\xC3\xA9."}));
  // A null override cursor means any busy cursor set during the run has been restored.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(testing::ReadFileBytes(fixture_.Installed("DataZPatch002.dat")), fixture_.content().new_data2);
}

TEST_F(PatchWindowTest, StopsAndErrorsAlsoRestoreTheCursor) {
  // A subdirectory that does not exist makes the run stop before patching; its message starts with
  // the directory text, and rfind at position 0 checks that prefix.
  window_->directory_edit()->setText(QString::fromStdString(fixture_.install_dir() + "/absent"));
  QTest::mouseClick(window_->patch_button(), Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Le r\xC3\xA9pertoire \"", 0), 0u);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  messages_.clear();
  // An installation now exists, but the archive resource is replaced by bytes too short to be an
  // archive, so this run fails on the error path rather than on the directory check.
  fixture_.MakeUnpatchedInstallation();
  fixture_.SetArchiveResource("PatchDat", "not an archive at all, far too short");
  window_->directory_edit()->setText(QString::fromStdString(fixture_.install_dir()));
  QTest::mouseClick(window_->patch_button(), Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);  // the error box of the default handler
  // The cursor is restored on the error path as well as on the early stop.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace xan
