// Qt window of the installer. Text crosses into Qt here only: the
// framework's Windows-1252 strings become QStrings and back.
#include "installer/window/patch_window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>

#include "installer/rtf_reader.h"
#include "platform/errors.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Converts in two steps, going through UTF-8 because Qt builds its strings from UTF-8.
QString FromCp1252(std::string_view text) {
  const std::string utf8 = Cp1252ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1252(const QString& text) { return Utf8ToCp1252(text.toUtf8().toStdString()); }

// Installed as the host layer's message-box handler. It is parented to the active window so the
// box stays over the installer, and an empty caption falls back to the application's display name.
host::MessageResult ShowQtMessage(std::string_view text, std::string_view caption, host::MessageIcon icon,
                                  host::MessageButtons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : FromCp1252(caption));
  box.setText(FromCp1252(text));
  switch (icon) {
    case host::MessageIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
    case host::MessageIcon::kInformation: box.setIcon(QMessageBox::Information); break;
    case host::MessageIcon::kWarning: box.setIcon(QMessageBox::Warning); break;
    case host::MessageIcon::kError: box.setIcon(QMessageBox::Critical); break;
  }
  switch (buttons) {
    case host::MessageButtons::kOk: box.setStandardButtons(QMessageBox::Ok); break;
    case host::MessageButtons::kAbortIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore);
      break;
    case host::MessageButtons::kAbortRetryIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
      break;
    case host::MessageButtons::kAbortRetry:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry);
      break;
  }
  // Abort, Retry and Ignore map to their host results; any other result, Ok included, is reported
  // as kOk.
  switch (box.exec()) {
    case QMessageBox::Abort: return host::MessageResult::kAbort;
    case QMessageBox::Retry: return host::MessageResult::kRetry;
    case QMessageBox::Ignore: return host::MessageResult::kIgnore;
    default: return host::MessageResult::kOk;
  }
}

// The window's sizes were made for "MS Sans Serif", which Linux rarely has;
// a wider substitute font would cut the label's end off, so the label's font
// shrinks (to 8 pixels at most) until its text fits the label.
void FitTextToWidth(QLabel& label) {
  QFont font = label.font();
  // Measures with the label's current width, so the geometry must be set before the call. For
  // example, a text too wide at 11 pixels is tried at 10, then 9, then 8, and stays at 8 even if
  // it is still too wide.
  while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(label.text()) > label.width()) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  label.setFont(font);
}

}  // namespace

TQtHostHandlers::TQtHostHandlers() {
  host::SetMessageBoxHandler(&ShowQtMessage);
  // Qt's override cursors stack, so each busy=true call must be matched by one busy=false call to
  // bring the normal cursor back.
  host::SetBusyCursorHandler([](bool busy) {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
}

TQtHostHandlers::~TQtHostHandlers() {
  // Empty handlers stop the host layer from calling into Qt once this object is gone.
  host::SetMessageBoxHandler({});
  host::SetBusyCursorHandler({});
}

void ShowErrorBox(const std::string& message) {
  // The empty caption makes the Qt handler show the application's display name as the title.
  host::ShowMessage(message, {}, host::MessageIcon::kError, host::MessageButtons::kOk);
}

// The logic is built with this view before any widget exists, so FolderText and LoadRichText must
// not run until the constructor has created the controls; FormCreate is called last for that
// reason.
TPatchWindow::TPatchWindow() : logic_(std::make_unique<TfmMainForm_Patch1FRReseau>(*this)) {
  setWindowTitle(FromCp1252(logic_->Caption()));
  setFixedSize(629, 379);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);

  label_ = new QLabel(FromCp1252("R\xE9pertoire d'installation de \"The Tarvolians\":"), this);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->setGeometry(8, 312, 209, 13);
  // Runs after setGeometry, because the fit measures against the label's width of 209 pixels.
  FitTextToWidth(*label_);

  directory_edit_ = new QLineEdit(FromCp1252(patch_names::kDefaultFolder), this);
  directory_edit_->setObjectName(QStringLiteral("DirectoryEdit"));
  directory_edit_->setGeometry(232, 307, 393, 21);
  // Adds a folder icon inside the edit's right end that opens the folder dialog.
  QAction* browse =
      directory_edit_->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("DirectoryEditBrowse"));
  browse->setToolTip(FromCp1252("Choisir le r\xE9pertoire"));
  connect(browse, &QAction::triggered, this, [this] { OnBrowseClicked(); });

  patch_button_ = new QPushButton(QStringLiteral("Patcher \"The Tarvolians\""), this);
  patch_button_->setObjectName(QStringLiteral("BtPatcher"));
  patch_button_->setGeometry(224, 344, 169, 25);
  connect(patch_button_, &QPushButton::clicked, this, [this] { OnPatchClicked(); });

  rich_edit_ = new QTextEdit(this);
  rich_edit_->setObjectName(QStringLiteral("RichEdit"));
  rich_edit_->setGeometry(8, 24, 609, 265);
  rich_edit_->setReadOnly(true);
  rich_edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  button1_ = new QPushButton(QStringLiteral("Patch 1 FR Solo"), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setGeometry(432, 328, 105, 25);
  // Created and wired up but hidden, so the user cannot reach these actions.
  button1_->setVisible(false);
  connect(button1_, &QPushButton::clicked, this, [this] { logic_->Button1Click(); });

  multi_button_ = new QPushButton(QStringLiteral("Patch1 FR Multi"), this);
  multi_button_->setObjectName(QStringLiteral("BtPatch1FRMulti"));
  multi_button_->setGeometry(432, 352, 105, 25);
  multi_button_->setVisible(false);
  connect(multi_button_, &QPushButton::clicked, this, [this] { logic_->BtPatch1FRMultiClick(); });

  setTabOrder(directory_edit_, patch_button_);
  setTabOrder(patch_button_, rich_edit_);
  directory_edit_->setFocus();

  // An EAbort raised while the form starts is dropped silently, like the patch button's; other
  // errors are shown in a box and the window is still built.
  try {
    logic_->FormCreate();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  }
}

TPatchWindow::~TPatchWindow() = default;

std::string TPatchWindow::FolderText() const { return ToCp1252(directory_edit_->text()); }

void TPatchWindow::LoadRichText(std::string_view rtf) {
  // RtfToRichTextHtml yields UTF-8, which fromStdString reads as UTF-8.
  rich_edit_->setHtml(QString::fromStdString(RtfToRichTextHtml(rtf)));
}

void TPatchWindow::OnPatchClicked() {
  try {
    logic_->BtPatcherClick();
  } catch (const EAbort&) {
    // A stop after the installer's own message: nothing more to say.
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  }
}

void TPatchWindow::OnBrowseClicked() {
  // The dialog opens at the folder currently typed in the edit.
  const QString chosen = QFileDialog::getExistingDirectory(
      this, FromCp1252("R\xE9pertoire d'installation de \"The Tarvolians\""), directory_edit_->text());
  // A cancelled dialog returns an empty string, which leaves the typed folder unchanged.
  if (!chosen.isEmpty()) directory_edit_->setText(chosen);
}

void TPatchWindow::CentreOnScreen() {
  // Before the window is shown, screen() may be null; the primary screen is used then, and with no
  // screen at all the window is not moved.
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // Gives the top-left corner that puts both centres together. On a 1920×1040 area at the origin,
  // the centre is (959,519), the window rect's centre is (314,189), so the window moves to
  // (645,330).
  move(available.center() - rect().center());
}

}  // namespace xan
