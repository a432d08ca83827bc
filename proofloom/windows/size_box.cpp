/*
 * Puts a line edit, two stacked arrow buttons and a single-shot timer into one widget. An arrow
 * click goes to Step, which reads the text through value() and writes a number back within the
 * range. The box itself never ties a text change to the timer; that is left to whoever uses
 * edit(), timer() and RestartTimer().
 */
#include "proofloom/windows/size_box.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace proofloom {

namespace {
constexpr int kDelayMs = 1000;
}

SizeBox::SizeBox(const QString& name, const QString& designText, int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step) {
  edit_ = new QLineEdit(designText, this);
  edit_->setObjectName(QStringLiteral("txt") + name);
  edit_->setFixedWidth(48);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setObjectName(QStringLiteral("ud") + name + QStringLiteral("Up"));
  down_->setObjectName(QStringLiteral("ud") + name + QStringLiteral("Down"));
  for (QToolButton* button : {up_, down_}) button->setFixedSize(16, 11);
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("time") + name);
  timer_->setSingleShot(true);
  timer_->setInterval(kDelayMs);
  connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(false); });

  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  // The box keeps its own size in a wider band, so the arrows stay beside
  // the number rather than spread into the space left over.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(edit_);
  row->addLayout(arrows);
}

// Blanks around the number are dropped, while an empty box, "abc" or "1.5" gives nothing. A typed
// number is not held to the range here.
std::optional<int> SizeBox::value() const {
  bool ok = false;
  const int number = edit_->text().trimmed().toInt(&ok);
  return ok ? std::optional<int>(number) : std::nullopt;
}

void SizeBox::Step(bool up) {
  // Unreadable text counts as the minimum, and the step is still taken: with a range of 10 to 500
  // and a step of 10, up from an empty box gives 20.
  const int current = value().value_or(minimum_);
  edit_->setText(QString::number(std::clamp(current + (up ? step_ : -step_), minimum_, maximum_)));
}

// Each call begins the full delay anew, so a run of quick changes ends in one timeout.
void SizeBox::RestartTimer() {
  timer_->stop();
  timer_->setInterval(kDelayMs);
  timer_->start();
}

}  // namespace proofloom
