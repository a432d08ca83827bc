#pragma once
// The FTP and WebDAV editors share their destination and file set lists:
// one fixture shows either on a component of a project with the file sets
// "Images" and "Letters", in a main window of its own.

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "common/event_pump.h"
#include "ferrywing/windows/editor_frame.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/windows/editor_test_support.h"

namespace ferrywing_test {

// `Form` is the editor widget over the model `Model` of a `Transfer`
// component of type `type`, named `name`; `dirBox` and `addDirButton` are the
// editor's directory box and its Add button.
template <typename Form, typename Model, typename Transfer, ferrywing::ComponentType type>
class DestinationEditorTest : public testing::Test {
 protected:
  DestinationEditorTest(const char* name, const char* dirBox, const char* addDirButton)
      : name_(name), dirBox_(dirBox), addDirButton_(addDirButton), host(fx.project()) {
    fx.project().AddComponent("Images", ferrywing::kFileSetComponent);
    fx.project().AddComponent("Letters", ferrywing::kFileSetComponent);
    host.curComName = name_;
    mainWindow.resize(900, 700);
    Open();
  }

  // A fresh editor over the component, as reopening the project makes it.
  void Open() {
    delete editor;
    auto* model = static_cast<Model*>(fx.project().GetForm(name_));
    if (!model) model = static_cast<Model*>(fx.project().AddComponent(name_, type));
    // The client waits on a pump that sleeps until the sockets have news.
    editor = new Form(host, *model, fx.prompter, pump, &mainWindow);
    editor->ResizeForm(12300, 10000, 780);
    mainWindow.show();
    editor->show();
    host.RetrieveCurCom();
    editor->ShowModel();
  }

  // Saves the project, drops the editor as the main window does with the old
  // project's editors, loads the file again and opens a fresh editor.
  void SaveAndReload() {
    const QString path = fx.folder.file("p.fwp");
    ASSERT_TRUE(fx.project().SaveToFile(path, false));
    delete editor;
    editor = nullptr;
    ASSERT_EQ(fx.project().LoadFile(path), ferrywing::LoadOutcome::Complete);
    Open();
  }

  Transfer& Component() { return Com<Transfer>(fx.project(), name_); }
  QListWidget* Dirs() { return Child<QListWidget>(*editor, "lstDestDirs"); }
  QListWidget* FileSets() { return Child<QListWidget>(*editor, "lstSrcFS"); }
  QLineEdit* Box(const char* boxName) { return Child<QLineEdit>(*editor, boxName); }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(*editor, button), Qt::LeftButton); }
  void AddDir(const QString& text) {
    Box(dirBox_)->setText(text);
    Click(addDirButton_);
  }
  void AddFileSet(const QString& setName) {
    Child<QComboBox>(*editor, "cmbAvailableFS")->setEditText(setName);
    Click("cmdAddFileSet");
  }
  QStringList StoredSets(const QString& dir) { return Component().destDirFileSets.Item(dir).Keys(); }

 private:
  const QString name_;
  const char* dirBox_;
  const char* addDirButton_;

 protected:
  FerrywingFixture fx;
  common::EventPump pump;
  ferrywing::windows::ProjectEditorHost host;
  QWidget mainWindow;
  Form* editor = nullptr;
};

}  // namespace ferrywing_test
