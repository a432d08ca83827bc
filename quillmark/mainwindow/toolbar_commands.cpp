/*
 * Connects the toolbar buttons and a group of menu entries to the window's commands.
 * ConnectToolbarCommands fills the Commands map, keyed by menu entry name, and then wires the
 * actions, so it has to run before a click can do anything. A menu entry reaches its handler
 * through Command, which deals with errors, while a toolbar click turns the button's description
 * into a map key and calls the handler itself. The handlers then flip display options, open
 * folders, the manual or the web page, or start companion programs.
 */
#include "quillmark/mainwindow/toolbar_commands.h"

#include <QAction>
#include <QLayout>
#include <QSettings>
#include <QToolBar>

#include "common/widgets/about_box.h"
#include "platform/system/shell_open.h"
#include "quillmark/mainwindow/companions.h"
#include "quillmark/mainwindow/main_window.h"
#include "ui_main_window.h"

namespace quillmark {

// Comparison is exact: "Rescan" gives "mRescan", while "rescan" or "Rescan " gives an empty
// string.
QString ToolbarCommand(const QString& description) {
  for (const ToolbarDispatch& entry : kToolbarDispatch)
    if (description == QLatin1String(entry.description)) return QString::fromLatin1(entry.command);
  return {};
}

void OpenManual(QuillmarkState& qm, QObject* context) {
  const QString path = qm.ProgramFolder + QStringLiteral("/manual.pdf");
  const QString folder = qm.ProgramFolder;
  // The callback holds this pointer and its own copies of both strings, so it needs none of this
  // function's locals, but the prompter must still exist when the result arrives.
  common::Prompter* prompter = &qm.services.prompter();
  platform::system::ShellOpenThen(path, context, [prompter, path, folder](int result) {
    const QString title = QStringLiteral("Quillmark");
    // Only these two results produce a message; any other result passes silently.
    if (result == platform::system::kShellFileNotFound)
      prompter->Message(
          QStringLiteral("Help file not found!  Please ensure that ") + path + QStringLiteral(" exists in ") + folder,
          title);
    else if (result == platform::system::kShellNoAssociation)
      prompter->Message(platform::system::NotOpenedText(result, path), title);
  });
}

// ---------------------------------------------------------------------------
// The window's side.

void frmQuillmark::ConnectToolbarCommands() {
  using Member = void (frmQuillmark::*)();
  // The job commands that toolbar buttons run as well; their menu entries
  // are connected with the other job commands.
  const std::pair<const char*, Member> jobCommands[] = {{"mOpen", &frmQuillmark::mOpen_Click},
                                                        {"mSave", &frmQuillmark::mSave_Click},
                                                        {"mGo", &frmQuillmark::mGo_Click},
                                                        {"mOptions", &frmQuillmark::mOptions_Click},
                                                        {"mDeskew", &frmQuillmark::mDeskew_Click},
                                                        {"mDespeckle", &frmQuillmark::mDespeckle_Click},
                                                        {"mPrint", &frmQuillmark::mPrint_Click},
                                                        {"mIndexDuplicate", &frmQuillmark::mIndexDuplicate_Click},
                                                        {"mIndexDelete", &frmQuillmark::mIndexDelete_Click},
                                                        {"mRescan", &frmQuillmark::mRescan_Click},
                                                        {"mUndo", &frmQuillmark::mUndo_Click}};
  // The member pointer is copied into the handler because the table is a local that ends with this
  // function, while the handler stays in the map.
  for (const auto& [name, command] : jobCommands)
    Commands[QString::fromLatin1(name)] = [this, c = command] { (this->*c)(); };
  // Each name here serves as map key and as object name of the QAction looked up below, so it must
  // match the form. Of these, the toolbar table reaches only mDirections and mEMail.
  const std::pair<const char*, Member> entries[] = {
      {"mShowButtonText", &frmQuillmark::mShowButtonText_Click},
      {"mShowPrintSettings", &frmQuillmark::mShowPrintSettings_Click},
      {"mShowEMailSettings", &frmQuillmark::mShowEMailSettings_Click},
      {"mViewInputFolder", &frmQuillmark::mViewInputFolder_Click},
      {"mViewOutputFolder", &frmQuillmark::mViewOutputFolder_Click},
      {"mDirections", &frmQuillmark::mDirections_Click},
      {"mWebSite", &frmQuillmark::mWebSite_Click},
      {"mAbout", &frmQuillmark::mAbout_Click},
      {"mFrontleaf", &frmQuillmark::mFrontleaf_Click},
      {"mFerrywing", &frmQuillmark::mFerrywing_Click},
      {"mProofloom", &frmQuillmark::mProofloom_Click},
      {"mTips", &frmQuillmark::mTips_Click},
      {"mEMail", &frmQuillmark::mEMail_Click},
  };
  for (const auto& [entry, command] : entries) {
    const QString name = QString::fromLatin1(entry);
    Commands[name] = [this, c = command] { (this->*c)(); };
    // An error the command leaves unhandled goes to the error box.
    connect(findChild<QAction*>(name), &QAction::triggered, this, [this, name] {
      // The handler is looked up at click time, so replacing a map entry changes the menu and the
      // toolbar alike. The label, such as "mAbout_Click", is a temporary that lasts only until
      // Command returns.
      Command((name + QStringLiteral("_Click")).toLatin1().constData(), [this, name] { Commands.at(name)(); });
    });
  }
  // Only actions already on the toolbar are connected; one added later needs its own connection.
  for (QAction* button : ui_->Toolbar1->actions())
    connect(button, &QAction::triggered, this, [this, button] { Toolbar1_ButtonClick(button); });
}

// The dispatch goes by the description, so a button whose description no
// longer names a command runs nothing. A command's own messages still show;
// an error it leaves unhandled ends it quietly.
void frmQuillmark::Toolbar1_ButtonClick(QAction* button) {
  // An action without the property yields an empty description, which matches no table row and
  // ends at the lookup below.
  const QString command = ToolbarCommand(button->property("description").toString());
  const auto handler = Commands.find(command);
  if (handler == Commands.end()) return;
  // While a record is pinned, only commands allowed during the wait run. The check takes the
  // handler's name, so "mPrint" is asked about as "mPrint_Click".
  if (RecordPinned() && !RunsDuringWait(command + QStringLiteral("_Click"))) return;
  try {
    handler->second();
  } catch (const std::exception&) {
    // errors of a toolbar command end it without a message
  }
}

// The check marks are the model: they are inverted here, not by the menu.
void frmQuillmark::mShowButtonText_Click() {
  showButtonText_ = !showButtonText_;
  // Set from the flag rather than toggled, so the mark is right even if the action has already
  // checked itself on the click.
  ui_->mShowButtonText->setChecked(showButtonText_);
  // Without captions the buttons lose the room under their pictures.
  ui_->Toolbar1->setToolButtonStyle(showButtonText_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  // Captions are restored from the description property, which hiding them leaves alone; clicks
  // are dispatched by that property too, so buttons work without text.
  for (QAction* button : ui_->Toolbar1->actions())
    button->setText(showButtonText_ ? button->property("description").toString() : QString());
  ui_->Toolbar1->updateGeometry();
  // The cached layout is dropped first so that Form_Resize, called by hand because the window's
  // own size has not changed, works with the toolbar's new height.
  if (layout()) layout()->invalidate();
  Form_Resize();
}

void frmQuillmark::mShowPrintSettings_Click() {
  qm_.job.mShowPrintSettings = !qm_.job.mShowPrintSettings;
  // mPrint_Click reads this check mark, not the job's flag, to decide whether to show the print
  // dialog, so the two must stay equal.
  ui_->mShowPrintSettings->setChecked(qm_.job.mShowPrintSettings);
}

void frmQuillmark::mShowEMailSettings_Click() {
  qm_.job.mShowEMailSettings = !qm_.job.mShowEMailSettings;
  ui_->mShowEMailSettings->setChecked(qm_.job.mShowEMailSettings);
}

// What the desktop makes of a missing folder is its own affair.
void frmQuillmark::mViewInputFolder_Click() {
  platform::system::ShellOpen(qm_.InputFolder());
}

void frmQuillmark::mViewOutputFolder_Click() {
  platform::system::ShellOpen(qm_.OutputFolder());
}

void frmQuillmark::mDirections_Click() {
  OpenManual(qm_, this);
}

void frmQuillmark::mWebSite_Click() {
  platform::system::ShellOpen(QString::fromLatin1(kWebSite));
}

void frmQuillmark::mAbout_Click() {
  common::frmAbout about(QStringLiteral("Quillmark"), QUILLMARK_VERSION_MAJOR, QUILLMARK_VERSION_MINOR,
                         QUILLMARK_VERSION_REVISION, this, common::frmAbout::Form::WithSystemInfo);
  about.exec();
}

void frmQuillmark::mFrontleaf_Click() {
  StartCompanion(qm_, QString::fromLatin1(kFrontleafProgram), {});
}

void frmQuillmark::mFerrywing_Click() {
  StartCompanion(qm_, QString::fromLatin1(kFerrywingProgram), {});
}

void frmQuillmark::mProofloom_Click() {
  StartCompanion(qm_, QString::fromLatin1(kProofloomProgram), {ProofloomFolder(qm_)});
}

void frmQuillmark::mTips_Click() {
  settings_.setValue(QStringLiteral("Options/Show Tips at Startup"), QStringLiteral("1"));
  // Written out before the guide starts, so a separate process reading the setting finds the new
  // value.
  settings_.sync();
  StartCompanion(qm_, QString::fromLatin1(kGuideProgram), {QStringLiteral("/Quillmark")});
}

void frmQuillmark::mEMail_Click() {
  // No value means nothing is started; an empty argument list would still start the program.
  if (const std::optional<QStringList> arguments = AskEMailArguments(qm_))
    StartCompanion(qm_, QString::fromLatin1(kFerrywingProgram), *arguments);
}

}  // namespace quillmark
