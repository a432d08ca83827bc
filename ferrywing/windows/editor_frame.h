#pragma once
// What every component editor shares: its host (the main window's current
// component), its place in the main window, the splitter grips and their drag
// bars, and the rule that user edits are handed on at once while a fill from
// the component never is.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "common/prompter.h"
#include "ferrywing/engine/editors.h"
#include "ferrywing/windows/editor_layout.h"

namespace ferrywing {
class fwProject;
}

namespace ferrywing::windows {

// The main window's side of an editor: its current component and its size.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // The current component reads its editor model; it fills it.
  virtual void UpdateCurCom() = 0;
  virtual void RetrieveCurCom() = 0;
  virtual QStringList GetFileSets() const = 0;
  // The main window's inner width in twips, read when an editor is loaded.
  virtual int ScaleWidth() const = 0;
  // The current component's stored "use SSL" option.
  virtual bool CurrentUsesSsl() const = 0;
};

// The host over a project until the main window takes its place.
class ProjectEditorHost : public EditorHost {
 public:
  explicit ProjectEditorHost(fwProject& project) : project_(project) {}
  QString curComName;
  int scaleWidth = 12000;

  void UpdateCurCom() override;
  void RetrieveCurCom() override;
  QStringList GetFileSets() const override;
  int ScaleWidth() const override { return scaleWidth; }
  bool CurrentUsesSsl() const override;

 private:
  fwProject& project_;
};

// A grip between two panels: reports the press, the pointer's moves and the
// release, each with the pointer's x in twips relative to the grip.
class SplitterGrip : public QWidget {
  Q_OBJECT
 public:
  explicit SplitterGrip(QWidget* parent);
  std::function<int(int)> toTwips;

 signals:
  void pressed();
  void moved(int xTwips);
  void released();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Password boxes show one "*" a character, whatever the style's own mark.
void ShowStars(QLineEdit* box);

// The form's background (white, or the title-bar text colour) and the bold
// column titles in the active caption colour.
void StyleEditorTitles(QWidget& form, const QList<QLabel*>& titles, bool whiteForm);

// List helpers the editors share. Lines are compared without regard to case,
// as the components key them.
bool ListHolds(const QListWidget* list, const QString& text);
void RemoveSelectedLines(QListWidget* list);
void FillList(QListWidget* list, const QStringList& lines, const QList<int>& selected);
void ReadList(const QListWidget* list, QStringList& lines, QList<int>& selected);

// The combo's design text stands for no choice, as an empty text does.
bool IsNoFileSetChoice(const QString& text);

// The message boxes of the editors: OK only, the program's title.
void EditorMessage(common::Prompter& prompter, const QString& text);

// The destination directories and the file sets of the selected one, as the
// FTP and WebDAV editors show them.
class DestinationLists {
 public:
  DestinationLists(QListWidget* dirs, QListWidget* fileSets, QComboBox* choice)
      : dirs_(dirs), fileSets_(fileSets), choice_(choice) {}
  // The selected directory goes (when one is selected); the file set list is
  // emptied in any case.
  void RemoveSelectedDirectory();
  // Why the combo's choice cannot be added; empty when it can.
  QString FileSetRefusal() const;
  void AddChosenFileSet();
  void Fill(const TransferDirsEditor& model);
  void Store(TransferDirsEditor& model) const;

 private:
  QListWidget* dirs_;
  QListWidget* fileSets_;
  QComboBox* choice_;
};

inline constexpr double kEditorFontPoints = 8.25;

class EditorFrame : public QWidget {
  Q_OBJECT
 public:
  EditorFrame(EditorHost& host, QWidget* parent);

  // Fits the editor into a main window of that outer size; false (and
  // nothing changed) when a size would come out negative.
  bool ResizeForm(long long mainWidth, long long mainHeight, int picture1Height);

  // Shows what the component's RetrieveValues put into the model. No box
  // filled this way counts as an edit.
  void ShowModel();

  int ToPixels(int twips) const;
  int ToTwips(int pixels) const;
  int WidthTwips() const { return ToTwips(width()); }
  int HeightTwips() const { return ToTwips(height()); }
  const TwipLayout& layoutTwips() const { return layout_; }

  // The grips, for the window's own layout and for tests.
  SplitterGrip* grip(int index) const { return grips_[static_cast<size_t>(index)].grip; }
  QFrame* dragBar(int index) const { return grips_[static_cast<size_t>(index)].bar; }

 protected:
  // Hands an edit on: the widgets go into the model and the component reads
  // it. Nothing is handed on during a fill.
  void UpdateCurCom();
  // The component fills the model and the window shows it.
  void RetrieveCurCom();
  bool filling() const { return filling_ > 0; }

  virtual void FillWidgets() = 0;
  virtual void StoreWidgets() = 0;
  // Lays the controls out from the grips' positions in twips.
  virtual void SizeControls(const std::vector<int>& positions) = 0;
  // Where a released grip lands; the default lays out with the bar's place.
  virtual std::vector<int> Released(int index, int barLeft);
  virtual bool BarMayMove(int index) const;
  // The release limits and the first bar's drag rule of the two-splitter
  // editors, for their overrides of the two above.
  std::vector<int> ReleasedBetweenTwo(int index, int barLeft);
  bool MayMoveBetweenTwo(int index) const;

  // Takes every named child's design place, in twips, as the layout's start.
  void TakeDesignLayout(const QStringList& names);
  void AddGrip(const QString& gripName, const QString& barName, bool fullHeightBar, const QColor& barColour);
  // Places the grips at their start and lays out; called once the form is set up.
  void LoadFrame(const std::vector<int>& start);
  void ApplyLayout();
  // Each focus empties the combo and lists the project's file sets afresh.
  void RefillOnFocus(QComboBox* combo);
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::vector<int> GripPositions() const;

  void resizeEvent(QResizeEvent* event) override;

  EditorHost& host_;
  TwipLayout layout_;

 private:
  struct Grip {
    SplitterGrip* grip = nullptr;
    QFrame* bar = nullptr;
    QString gripName;
    QString barName;
    bool fullHeight = false;
    bool moving = false;
  };
  std::vector<Grip> grips_;
  QComboBox* fileSetChoice_ = nullptr;
  int filling_ = 0;
  bool loaded_ = false;
};

}  // namespace ferrywing::windows
