#pragma once
// Where the component editors put their controls, in twips, as pure
// functions: the windows convert to pixels only when they apply a layout, so
// every number here can be checked without a screen.

#include <QHash>
#include <QString>
#include <optional>

namespace ferrywing::windows {

inline constexpr int kEditorWidthFloor = 3000;
inline constexpr int kSplitterEdge = 1500;
inline constexpr int kChildFormMargin = 990;

struct TwipRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TwipRect&) const = default;
};

// The controls of one editor by object name. A size a control cannot take
// (negative, in a very narrow or low editor) leaves its previous size, and the
// layout goes on with the next step.
class TwipLayout {
 public:
  QHash<QString, TwipRect> controls;

  const TwipRect& operator[](const QString& name) const;
  int Left(const QString& name) const { return (*this)[name].left; }
  int Top(const QString& name) const { return (*this)[name].top; }
  int Width(const QString& name) const { return (*this)[name].width; }
  int Height(const QString& name) const { return (*this)[name].height; }
  void SetLeft(const QString& name, int value) { controls[name].left = value; }
  void SetTop(const QString& name, int value) { controls[name].top = value; }
  void SetWidth(const QString& name, int value);
  void SetHeight(const QString& name, int value);
};

// The editor's place in the main window's client area. Sizes are not held to
// 16 bits; a size that would come out negative places nothing.
struct FormPlace {
  int left = 60;
  int top = 60;
  int width = 0;
  int height = 0;
  bool operator==(const FormPlace&) const = default;
};
std::optional<FormPlace> ResizeForm(long long mainWidth, long long mainHeight, int picture1Height,
                                    int childFormMargin = kChildFormMargin);

int WidthFloor(int width);

// A single splitter stays 1500 from both edges; the right bound wins when the
// editor is narrower than 3000.
int ClampSplitter(int x, int editorWidth);

// Start positions from the main window's inner width.
int SingleSplitterStart(int mainScaleWidth);
struct SplitterPair {
  int x = 0;
  int y = 0;
  bool operator==(const SplitterPair&) const = default;
};
SplitterPair TwoSplitterStart(int mainScaleWidth);

// The drag bar shown over a grip when the mouse button goes down on it.
TwipRect DragBarOver(const TwipRect& grip, bool fullHeight);

// Release limits of the two-splitter editors (file set and FTP).
bool FirstBarMoves(int firstGripLeft, int secondGripLeft);
SplitterPair ReleaseFirstBar(int firstBarLeft, int secondBarLeft);
SplitterPair ReleaseSecondBar(int firstBarLeft, int secondBarLeft, int editorWidth);

// Each editor's SizeControls: x (and y) are the grips' positions, W the outer
// width, SW and H the inner width and height. The one-splitter forms return
// the clamped x; the FTP form returns false when it laid nothing out.
int LayoutWebDav(TwipLayout& layout, int x, int outerWidth, int scaleWidth, int scaleHeight);
int LayoutEmail(TwipLayout& layout, int x, int outerWidth, int scaleHeight);
void LayoutFileSet(TwipLayout& layout, int x, int y, int outerWidth, int scaleHeight);
bool LayoutFtp(TwipLayout& layout, int& x, int y, int outerWidth, int scaleWidth, int scaleHeight);

}  // namespace ferrywing::windows
