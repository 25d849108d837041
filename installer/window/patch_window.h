// The installer's window (Qt Widgets): its controls, captions, fixed
// geometry and tab order, around the patch driver's logic.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "installer/patch_driver.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace xan {

class TPatchWindow : public QWidget, public IPatchWindowView {
 public:
  TPatchWindow();
  ~TPatchWindow() override;

  // IPatchWindowView.
  std::string FolderText() const override;
  void LoadRichText(std::string_view rtf) override;

  TfmMainForm& logic() { return *logic_; }
  QLineEdit* directory_edit() const { return directory_edit_; }
  QPushButton* patch_button() const { return patch_button_; }
  QTextEdit* rich_edit() const { return rich_edit_; }

  // Runs the patch button as the user's click does, reporting errors the
  // way the window's default handler does (a message box; silent stops
  // show nothing).
  void OnPatchClicked();
  void OnBrowseClicked();

  // Centres the window on the screen it is shown on.
  void CentreOnScreen();

 private:
  std::unique_ptr<TfmMainForm> logic_;
  QLabel* label_ = nullptr;
  QLineEdit* directory_edit_ = nullptr;
  QPushButton* patch_button_ = nullptr;
  QTextEdit* rich_edit_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* multi_button_ = nullptr;
};

// Message boxes and the busy cursor through Qt, for as long as it lives.
class TQtHostHandlers {
 public:
  TQtHostHandlers();
  ~TQtHostHandlers();
  TQtHostHandlers(const TQtHostHandlers&) = delete;
  TQtHostHandlers& operator=(const TQtHostHandlers&) = delete;
};

// Shows an error the way the window's default handler does.
void ShowErrorBox(const std::string& message);

}  // namespace xan
