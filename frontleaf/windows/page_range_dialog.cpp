/*
 * Asks for a first and last page and hands them back through two ints the caller owns. The
 * constructor fills the boxes from the sheet's cursor and page count; the Print button runs
 * cmdPrint_Click, which parses both texts, checks them against the count and only then writes the
 * ints and accepts. The sheet and both ints are held by reference, so they must outlive the
 * dialog.
 */
#include "frontleaf/windows/page_range_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <limits>
#include <optional>

namespace frontleaf {

namespace {

// A page number as the range takes it: a whole number that fits 16 bits.
std::optional<int> PageNumber(const QString& text) {
  bool ok = false;
  // Empty text or "2.5" clears ok; "40000" parses but exceeds 32767 and is refused too. A negative
  // such as -1 passes here and is caught by the range check.
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

frmPrintRange::frmPrintRange(const csData& sheet, int& beginPageOut, int& endPageOut, common::Prompter& prompter,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      sheet_(sheet),
      beginOut_(beginPageOut),
      endOut_(endPageOut),
      prompter_(prompter) {
  setWindowTitle(QStringLiteral("Enter Page Range"));
  beginPage_ = new QLineEdit(QString::number(sheet.pageCursor), this);
  // Without a page count the range suggested ends one page past the cursor: cursor 3 gives 3 to 4.
  endPage_ = new QLineEdit(QString::number(sheet.csMaxCycle > 0 ? sheet.csMaxCycle : sheet.pageCursor + 1), this);
  beginPage_->setObjectName(QStringLiteral("beginPage"));
  endPage_->setObjectName(QStringLiteral("endPage"));
  cmdPrint_ = new QPushButton(QStringLiteral("Print"), this);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cmdPrint_->setDefault(true);

  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(QStringLiteral("Print pages"), this));
  range->addWidget(beginPage_);
  range->addWidget(new QLabel(QStringLiteral("to"), this));
  range->addWidget(endPage_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdPrint_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(range);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmdPrint_, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void frmPrintRange::cmdPrint_Click() {
  const auto first = PageNumber(beginPage_->text());
  const auto last = PageNumber(endPage_->text());
  if (!first || !last) {
    prompter_.Message(QStringLiteral("There was an error in the range."), QString());
    return;
  }
  const int count = sheet_.csMaxCycle;
  // A count of 0 sets no upper limit. With a count of 10, the ranges 3 to 12, 5 to 4 and 0 to 4
  // all fail.
  if ((count > 0 && *last > count) || *first > *last || *first <= 0) {
    prompter_.Message(QStringLiteral("Error in range"), QString());
    return;
  }
  beginOut_ = *first;
  endOut_ = *last;
  accept();
}

}  // namespace frontleaf
