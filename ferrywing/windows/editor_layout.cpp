/*
 * Works out where the editors' controls go, as plain arithmetic in twips on a table of named
 * rectangles, without touching a widget. Small helpers give the splitters' start, drag and release
 * limits; one layout function per editor then derives the controls' places from the splitter
 * positions and the window's size. Within these functions many lines read back a width, left or
 * height set a few lines earlier, so their order matters. A negative width or height is not
 * stored, and whatever depends on it then follows the former value.
 */
#include "ferrywing/windows/editor_layout.h"

#include <cmath>
#include <limits>

namespace ferrywing::windows {

// An unknown name gives a shared default rectangle and adds no entry, so reading never changes the
// table.
const TwipRect& TwipLayout::operator[](const QString& name) const {
  static const TwipRect none;
  auto it = controls.constFind(name);
  return it == controls.constEnd() ? none : *it;
}

void TwipLayout::SetWidth(const QString& name, int value) {
  // A negative size leaves the former one in place. In LayoutWebDav a scaleHeight of 2400 would
  // give the lists -600, so they keep the height they had.
  if (value >= 0) controls[name].width = value;
}

void TwipLayout::SetHeight(const QString& name, int value) {
  if (value >= 0) controls[name].height = value;
}

std::optional<FormPlace> ResizeForm(long long mainWidth, long long mainHeight, int picture1Height,
                                    int childFormMargin) {
  // Computed in long long so that large sizes cannot overflow before the range check. A mainWidth
  // of 12000 gives 11700; 300 gives 0, which is accepted, and 299 gives -1, which is refused.
  const long long width = mainWidth - 300;
  const long long height = mainHeight - picture1Height - childFormMargin;
  if (width < 0 || height < 0 || width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
    return std::nullopt;
  return FormPlace{60, 60, static_cast<int>(width), static_cast<int>(height)};
}

int WidthFloor(int width) {
  return width < kEditorWidthFloor ? kEditorWidthFloor : width;
}

int ClampSplitter(int x, int editorWidth) {
  if (x < kSplitterEdge) x = kSplitterEdge;
  // The right-hand limit is applied last and wins: in an editor narrower than two edges, x ends up
  // below kSplitterEdge.
  if (x > editorWidth - kSplitterEdge) x = editorWidth - kSplitterEdge;
  return x;
}

int SingleSplitterStart(int mainScaleWidth) {
  // lround rounds halves away from zero: 12001 gives 6000.5 and so 6001.
  return static_cast<int>(std::lround(0.5 * mainScaleWidth));
}

SplitterPair TwoSplitterStart(int mainScaleWidth) {
  // The rounding makes up for the shortened third: 12000 gives 3999.9996 and so 4000, with the
  // second splitter at 8000. The second is twice the rounded first, so 10000 gives 3333 and 6666.
  const int x = static_cast<int>(std::lround(0.3333333 * mainScaleWidth));
  return {x, 2 * x};
}

TwipRect DragBarOver(const TwipRect& grip, bool fullHeight) {
  // The halving drops the remainder: a grip 135 wide gets a bar 67 wide.
  return {grip.left, grip.top, grip.width / 2, fullHeight ? grip.height : grip.height - 20};
}

bool FirstBarMoves(int firstGripLeft, int secondGripLeft) {
  // A gap of exactly 40 already holds the bar: 3960 against 4000 does not move, 3959 does.
  return firstGripLeft + 40 < secondGripLeft;
}

SplitterPair ReleaseFirstBar(int firstBarLeft, int secondBarLeft) {
  int x = firstBarLeft;
  // The distance to the second bar is applied first and the left limit after it, so the left limit
  // wins when both cannot hold. With the second bar at 8000, 6000 becomes 5000; with it at 4500,
  // 3000 becomes 1500 and then 2000, leaving just 2500 between the bars.
  if (x > secondBarLeft - 3000) x = secondBarLeft - 3000;
  if (x < 2000) x = 2000;
  return {x, secondBarLeft};
}

SplitterPair ReleaseSecondBar(int firstBarLeft, int secondBarLeft, int editorWidth) {
  int y = secondBarLeft;
  // Here the right limit wins. With the first bar at 4000, a release at 6000 becomes 7000; in an
  // editor 8000 wide it is then pulled back to 6000.
  if (y < firstBarLeft + 3000) y = firstBarLeft + 3000;
  if (y > editorWidth - 2000) y = editorWidth - 2000;
  return {firstBarLeft, y};
}

// Returns the limited x, which is where the grip really stands. The limit is taken from
// outerWidth, the widths from scaleWidth.
int LayoutWebDav(TwipLayout& l, int x, int outerWidth, int scaleWidth, int scaleHeight) {
  x = ClampSplitter(x, outerWidth);
  l.SetLeft("imgSplitter", x);
  // With x at 6000 and scaleWidth 12000, the list starts at 6120 and is 5760 wide, ending 120
  // short of the right edge. Its frame, Shape4, runs from 6060 to 11940.
  l.SetWidth("lstSrcFS", scaleWidth - 240 - x);
  l.SetLeft("lstSrcFS", x + 120);
  l.SetWidth("cmbAvailableFS", l.Width("lstSrcFS"));
  l.SetLeft("cmbAvailableFS", l.Left("lstSrcFS"));
  l.SetWidth("cmdAddFileSet", l.Width("lstSrcFS"));
  l.SetLeft("cmdAddFileSet", l.Left("cmbAvailableFS"));
  l.SetWidth("cmdRemoveFileSet", l.Width("cmdAddFileSet"));
  l.SetLeft("cmdRemoveFileSet", l.Left("cmbAvailableFS"));
  l.SetWidth("lstDestDirs", x - 180);
  for (const char* name : {"txtDir", "cmdAddDir", "cmdRemoveDir"}) l.SetWidth(name, l.Width("lstDestDirs"));
  l.SetWidth("lblWDSettings", scaleWidth - 120);
  l.SetWidth("Shape1", scaleWidth - 120);
  l.SetWidth("lblTitle_1", l.Width("lstDestDirs") + 120);
  l.SetWidth("Shape3", l.Width("lstDestDirs") + 120);
  l.SetLeft("lblTitle_2", x + 60);
  l.SetLeft("Shape4", x + 60);
  l.SetWidth("lblTitle_2", l.Width("lstSrcFS") + 120);
  l.SetWidth("Shape4", l.Width("lstSrcFS") + 120);
  l.SetTop("lstSrcFS", l.Top("lstDestDirs"));
  // A scaleHeight of 8000 gives lists of 5000, frames of 6260 and a splitter of 6470, each taken
  // from the one before.
  l.SetHeight("lstDestDirs", scaleHeight - 3000);
  l.SetHeight("lstSrcFS", scaleHeight - 3000);
  l.SetHeight("Shape3", l.Height("lstSrcFS") + 1260);
  l.SetHeight("Shape4", l.Height("lstSrcFS") + 1260);
  l.SetHeight("imgSplitter", l.Height("Shape3") + 210);
  return x;
}

int LayoutEmail(TwipLayout& l, int x, int outerWidth, int scaleHeight) {
  x = ClampSplitter(x, outerWidth);
  const int w = outerWidth;
  l.SetLeft("lstCurFS", 120);
  l.SetWidth("lstCurFS", x - 180);
  l.SetLeft("cmdAddFileSet", 120);
  // The two buttons share the list's width. With x at 5000 the list is 4820 wide, each button
  // 2350, and the second starts at 2560.
  l.SetWidth("cmdAddFileSet", l.Width("lstCurFS") / 2 - 60);
  l.SetLeft("cmdRemoveFileSet", l.Left("cmdAddFileSet") + l.Width("cmdAddFileSet") + 90);
  l.SetWidth("cmdRemoveFileSet", l.Width("cmdAddFileSet"));
  l.SetLeft("cmbAvailableFS", 120);
  l.SetWidth("cmbAvailableFS", l.Width("lstCurFS"));
  l.SetLeft("Shape3", 60);
  l.SetWidth("Shape3", x - 60);
  l.SetLeft("lblFileSets", 60);
  l.SetWidth("lblFileSets", l.Width("Shape3"));
  l.SetLeft("imgSplitter", x);
  l.SetLeft("txtBody", x + 120);
  l.SetWidth("txtBody", w - x - 240);
  l.SetLeft("Shape5", x + 60);
  l.SetWidth("Shape5", l.Width("txtBody") + 120);
  l.SetLeft("Label4", x + 60);
  l.SetWidth("Label4", l.Width("Shape5"));
  // The right-hand fields hang on lblTo, so it must be placed first. With x at 5000 it stands at
  // 5150, the option buttons at 5270, their boxes at 6710 and the address boxes at 5870.
  l.SetLeft("lblTo", x + 150);
  for (const char* name : {"lblCC", "lblLimitAttach", "lblSubject"}) l.SetLeft(name, l.Left("lblTo"));
  for (const char* name : {"opLimitNumber", "opLimitSize"}) l.SetLeft(name, l.Left("lblTo") + 120);
  for (const char* name : {"txtLimitNumber", "txtLimitSize"}) l.SetLeft(name, l.Left("opLimitSize") + 1440);
  for (const char* name : {"txtTo", "txtCC", "txtSubject"}) l.SetLeft(name, l.Left("lblTo") + 720);
  // With x at 5000 and w at 12000, txtBody is 6760 wide and these boxes 6010, so both end at
  // 11880. The limit boxes below take their width from txtSubject and must follow.
  for (const char* name : {"txtTo", "txtCC", "txtSubject"}) l.SetWidth(name, l.Width("txtBody") - 750);
  for (const char* name : {"txtLimitNumber", "txtLimitSize"}) l.SetWidth(name, l.Width("txtSubject") - 830);
  l.SetHeight("lstCurFS", scaleHeight - 1200);
  l.SetHeight("Shape3", l.Height("lstCurFS") + 900);
  l.SetHeight("Shape5", l.Height("Shape3"));
  l.SetHeight("imgSplitter", l.Height("Shape3") + 195);
  l.SetHeight("picSplitter", l.Height("imgSplitter"));
  l.SetHeight("txtBody", l.Height("lstCurFS") - 955);
  return x;
}

// Neither x nor y is limited here; the caller has to pass positions that already keep their
// distances.
void LayoutFileSet(TwipLayout& l, int x, int y, int outerWidth, int scaleHeight) {
  const int w = outerWidth;
  l.SetLeft("tvTreeView", 120);
  l.SetWidth("tvTreeView", x - 180);
  l.SetLeft("dlbDrives", 120);
  l.SetWidth("dlbDrives", l.Width("tvTreeView"));
  l.SetLeft("imgSplitter", x);
  l.SetLeft("imgSplitter2", y);
  l.SetLeft("lvListView", x + 120);
  l.SetWidth("selFiles", w - y - 255);
  l.SetLeft("selFiles", y + 120);
  l.SetLeft("cmdRemove", y + 120);
  l.SetWidth("cmdRemove", l.Width("selFiles"));
  // The middle list gets what the outer two leave, so both must have their widths by now. With x
  // 4000, y 8000 and w 12000 they are 3820 and 3745 wide, which leaves 3825: from 4120 to 7945,
  // just short of the second splitter.
  l.SetWidth("lvListView", w - l.Width("selFiles") - l.Width("tvTreeView") - 610);
  l.SetLeft("cmdAddDirectory", l.Left("lvListView"));
  l.SetWidth("cmdAddDirectory", l.Width("lvListView") / 2 - 20);
  l.SetLeft("ckRecursion", l.Left("lvListView") + 30);
  l.SetWidth("ckRecursion", l.Width("cmdAddDirectory"));
  // Beside Add Directory: the two buttons share the file list's width.
  l.SetLeft("cmdAddFiles", l.Left("lvListView") + l.Width("cmdAddDirectory") + 40);
  l.SetWidth("cmdAddFiles", l.Width("cmdAddDirectory"));
  l.SetLeft("lblFilter", l.Left("cmdAddFiles"));
  l.SetLeft("txtFilter", l.Left("lblFilter") + 480);
  l.SetWidth("txtFilter", l.Width("cmdAddFiles") - 480);
  l.SetWidth("lblTitle_0", l.Width("tvTreeView") + 120);
  l.SetLeft("lblTitle_1", l.Left("lvListView") - 60);
  l.SetWidth("lblTitle_1", l.Width("lvListView") + 120);
  l.SetLeft("lblTitle_2", y + 60);
  l.SetWidth("lblTitle_2", l.Width("selFiles") + 120);
  l.SetWidth("Shape1", l.Width("lblTitle_0"));
  l.SetLeft("Shape2", l.Left("lblTitle_1"));
  l.SetWidth("Shape2", l.Width("lblTitle_1"));
  l.SetLeft("Shape3", l.Left("lblTitle_2"));
  l.SetWidth("Shape3", l.Width("lblTitle_2"));
  l.SetTop("lvListView", 1080);
  l.SetTop("selFiles", 720);
  l.SetHeight("tvTreeView", scaleHeight - 810);
  l.SetHeight("Shape1", l.Height("tvTreeView") + 495);
  l.SetHeight("Shape2", l.Height("Shape1"));
  l.SetHeight("Shape3", l.Height("Shape2"));
  // This list starts 360 lower than selFiles, so it is 360 shorter and their bottoms line up: with
  // scaleHeight 8000, 1080 + 6830 and 720 + 7190 both make 7910.
  l.SetHeight("lvListView", l.Height("tvTreeView") - 360);
  l.SetHeight("selFiles", l.Height("tvTreeView"));
  l.SetTop("imgSplitter", l.Top("lblTitle_0"));
  l.SetHeight("imgSplitter", l.Height("Shape1") + 210);
  l.SetTop("imgSplitter2", l.Top("imgSplitter"));
  l.SetHeight("imgSplitter2", l.Height("imgSplitter"));
}

bool LayoutFtp(TwipLayout& l, int& x, int y, int outerWidth, int scaleWidth, int scaleHeight) {
  // Refuses before anything is changed when the splitters are 500 or less apart: 3500 against 4000
  // fails, 3499 passes. Otherwise x, passed by reference, comes back limited, while y is used as
  // given.
  if (x + 500 >= y) return false;
  x = ClampSplitter(x, outerWidth);
  const int w = outerWidth;
  l.SetLeft("ListView1", 120);
  l.SetWidth("ListView1", x - 180);
  l.SetLeft("txtCurrentDirectory", 120);
  l.SetWidth("txtCurrentDirectory", l.Width("ListView1"));
  l.SetLeft("imgSplitter", x);
  l.SetLeft("imgSplitter2", y);
  for (const char* name : {"lstDestDirs", "cmdAddFTPDir", "cmdRemoveFTPDir"}) l.SetLeft(name, x + 120);
  l.SetWidth("lstSrcFS", w - y - 240);
  l.SetLeft("lstSrcFS", y + 120);
  l.SetWidth("cmbAvailableFS", l.Width("lstSrcFS"));
  l.SetLeft("cmbAvailableFS", y + 120);
  l.SetLeft("cmdAddFileSet", l.Left("lstSrcFS"));
  l.SetWidth("cmdAddFileSet", l.Width("lstSrcFS") / 2 - 30);
  l.SetLeft("cmdRemoveFileSet", l.Left("cmdAddFileSet") + l.Width("cmdAddFileSet") + 60);
  l.SetWidth("cmdRemoveFileSet", l.Width("cmdAddFileSet"));
  // The directories fill the space between the splitters, from the widths set above. With x 4000,
  // y 8000 and w 12000 the sum is 12000 - 3760 - 3820 - 615 = 3805, so the list runs from 4120 to
  // 7925.
  l.SetWidth("lstDestDirs", w - l.Width("lstSrcFS") - l.Width("ListView1") - 615);
  for (const char* name : {"cmdAddFTPDir", "cmdRemoveFTPDir"}) l.SetWidth(name, l.Width("lstDestDirs"));
  l.SetWidth("RichTextBox1", l.Width("ListView1"));
  l.SetWidth("lblFTPSettings", scaleWidth - 120);
  l.SetWidth("Shape1", l.Width("lblFTPSettings"));
  l.SetWidth("lblTitle_0", l.Width("ListView1") + 120);
  l.SetWidth("Shape2", l.Width("lblTitle_0"));
  l.SetLeft("lblTitle_1", x + 60);
  l.SetWidth("lblTitle_1", l.Width("lstDestDirs") + 120);
  l.SetLeft("Shape3", x + 60);
  l.SetWidth("Shape3", l.Width("lblTitle_1"));
  l.SetLeft("lblTitle_2", y + 60);
  l.SetWidth("lblTitle_2", l.Width("lstSrcFS") + 120);
  l.SetLeft("Shape4", l.Left("lblTitle_2"));
  l.SetWidth("Shape4", l.Width("lblTitle_2"));
  l.SetTop("ListView1", 2160);
  l.SetTop("lstDestDirs", l.Top("ListView1") + 360);
  l.SetTop("lstSrcFS", l.Top("lstDestDirs"));
  l.SetHeight("lstDestDirs", scaleHeight - 2580);
  // Comes out 60 below the end of ListView1, whose height is set two lines on. With scaleHeight
  // 8000, lstDestDirs is 5420 high and this box starts at 7190, while ListView1 is 4970 high from
  // 2160 and ends at 7130.
  l.SetTop("RichTextBox1", l.Height("lstDestDirs") + 1770);
  l.SetHeight("lstSrcFS", l.Height("lstDestDirs"));
  l.SetHeight("ListView1", l.Height("lstSrcFS") - 450);
  l.SetHeight("Shape2", l.Height("ListView1") + 1335);
  // The splitters reach 210 beyond the frames: 6515 against 6305 for a scaleHeight of 8000.
  l.SetHeight("imgSplitter", l.Height("Shape2") + 210);
  l.SetHeight("imgSplitter2", l.Height("Shape2") + 210);
  l.SetHeight("Shape3", l.Height("Shape2"));
  l.SetHeight("Shape4", l.Height("Shape2"));
  return true;
}

}  // namespace ferrywing::windows
