#include "tests/quillmark/mainwindow/main_window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "quillmark/engine/job/job_config.h"
#include "tests/support/imaging_tools.h"

namespace mainwindow_testing {

using namespace quillmark;

MainWindowTest::MainWindowTest() : settings(root.file("Quillmark.ini"), QSettings::IniFormat) {
  // Written before the window is built, so that the value is there whenever the window reads its
  // settings.
  settings.setValue("Options/Show Tips at Startup", "0");
  w = std::make_unique<frmQuillmark>(qm, settings);
  w->ShowOptionsDialog = [this](QuillmarkState&) { ++optionsShown; };
  qm.seams.ShowLogin = [this](QuillmarkState& state) {
    ++loginsShown;
    // An empty queue plays the operator who cancels: the login is counted, but nothing is stored.
    if (logins.isEmpty()) return false;
    // Undoes the joining in QueueLogin: "ann:pw" gives the ID "ann" and the password "pw". value()
    // yields an empty string for a part that is absent.
    const QStringList login = logins.takeFirst().split(':');
    state.batch.LoginUserId = login.value(0);
    state.batch.LoginPassword = login.value(1);
    return true;
  };
}

MainWindowTest::~MainWindowTest() {
  qm.services.Use(window);  // the window goes first; nothing may reach it afterwards
  w.reset();
}

// A menu is answered by its action, because that is what carries the entry's caption, enabled
// state and visibility. An unknown name gives null, which the callers have to handle.
QObject* MainWindowTest::Control(const QString& name) const {
  QObject* control = w->findChild<QObject*>(name);
  if (auto* menu = qobject_cast<QMenu*>(control)) return menu->menuAction();
  return control;
}

bool MainWindowTest::ScreenEnabled(const QString& name) const {
  QObject* control = Control(name);
  EXPECT_NE(control, nullptr) << name.toStdString();
  if (!control) return false;
  // The property, where a control has one, says what the screens asked for and may differ from the
  // actual state. Controls without it are judged by isEnabled().
  const QVariant wanted = control->property("screenEnabled");
  if (wanted.isValid()) return wanted.toBool();
  return Enabled(name);
}

// Casting a null control gives null again, so an unknown name ends in the failure below and not in
// a crash. The same holds for Shown and CaptionOf.
bool MainWindowTest::Enabled(const QString& name) const {
  QObject* control = Control(name);
  if (auto* action = qobject_cast<QAction*>(control)) return action->isEnabled();
  if (auto* widget = qobject_cast<QWidget*>(control)) return widget->isEnabled();
  ADD_FAILURE() << "no control " << name.toStdString();
  return false;
}

bool MainWindowTest::Shown(const QString& name) const {
  QObject* control = Control(name);
  if (auto* action = qobject_cast<QAction*>(control)) return action->isVisible();
  // isVisible() would be false for every child of a window not shown yet, while isHidden() tells
  // only whether the control itself is hidden.
  if (auto* widget = qobject_cast<QWidget*>(control)) return !widget->isHidden();
  ADD_FAILURE() << "no control " << name.toStdString();
  return false;
}

// The text comes back as set, with the "&" of a mnemonic, as in "&Media Wizard".
QString MainWindowTest::CaptionOf(const QString& name) const {
  QObject* control = Control(name);
  if (auto* action = qobject_cast<QAction*>(control)) return action->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  ADD_FAILURE() << "no captioned control " << name.toStdString();
  return {};
}

QString MainWindowTest::SaveJob(const QString& name) {
  QString path = Dir(name);
  EXPECT_TRUE(SaveJobConfig(qm, path));
  // The job and its five field rows go back to defaults, so whatever a test finds after loading
  // must have come from the file.
  qm.job = JobSettings{};
  qm.FieldDefs.assign(5, DefaultFieldRow());
  return path;
}

void MainWindowTest::OpenWhitePageBatch(const QString& size) {
  for (const char* name : {"a.tif", "b.tif"})
    testing_support::Tool("convert", {"-size", size, "xc:white", "-monochrome", Dir(QString("in/") + name)});
  w->RefreshIndex();
  w->show();
  QApplication::setActiveWindow(w.get());
  w->mGo_Click();
  // A failed assertion leaves only this function and the calling test goes on, so the messages
  // shown so far are printed here to explain the failure.
  ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
  ASSERT_EQ(qm.batch.CurrentFileIndex, 0);
  // Drops what starting the job recorded, so that a test counts only its own messages.
  prompter.Clear();
}

void MainWindowTest::QueueLogin(const QString& user, const QString& password) {
  logins << user + ':' + password;
}

}  // namespace mainwindow_testing
