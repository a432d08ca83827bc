/*
 * Builds a fixed-size About dialog in one of two layouts; the fuller one can also show facts about
 * the running system. The constructor makes the widgets both layouts share and sets their texts
 * and fonts before it calls a layout method, because that method measures them to fix the window's
 * size. The system button reads the facts afresh at each click, turns them into text and hands
 * that to the prompter.
 */
#include "common/widgets/about_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>

#include "common/widgets/qt_prompter.h"

namespace common {
namespace {

// The inside of each form in twips (1440 to the logical inch).
constexpr int kPlainWidth = 4995;
constexpr int kPlainHeight = 930;
constexpr int kSystemInfoWidth = 5730;
constexpr int kSystemInfoHeight = 2400;

// At 96 dpi a width of 4995 twips gives 4995 * 96 / 1440 = 333 pixels; heights use the horizontal
// dpi too.
int TwipsToPixels(int twips, const QWidget& w) {
  return qRound(twips * w.logicalDpiX() / 1440.0);
}

QPixmap ProgramPicture(const QWidget& w) {
  // Without an application icon the style's computer icon stands in, so the picture is not left
  // empty.
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = w.style()->standardIcon(QStyle::SP_ComputerIcon);
  return icon.pixmap(w.style()->pixelMetric(QStyle::PM_LargeIconSize));
}

}  // namespace

SystemFacts ReadSystemFacts() {
  SystemFacts facts;
  facts.system = QSysInfo::prettyProductName();
  const QString kernel = (QSysInfo::kernelType() + ' ' + QSysInfo::kernelVersion()).trimmed();
  facts.kernel = kernel;
  facts.architecture = QSysInfo::currentCpuArchitecture();
  facts.qtVersion = QString::fromLatin1(qVersion());
  facts.hostName = QSysInfo::machineHostName();
  return facts;
}

QString SystemInfoText(const SystemFacts& facts) {
  const std::pair<const char*, const QString*> lines[] = {{"System", &facts.system},
                                                          {"Kernel", &facts.kernel},
                                                          {"Processor", &facts.architecture},
                                                          {"Qt", &facts.qtVersion},
                                                          {"Computer", &facts.hostName}};
  QStringList text;
  // A blank fact drops its whole line, so no label stands without a value.
  for (const auto& [label, value] : lines)
    if (!value->trimmed().isEmpty()) text << QString::fromLatin1(label) + QStringLiteral(": ") + *value;
  // ReadSystemFacts always fills in the Qt version, so this answers only facts filled in some
  // other way.
  if (text.isEmpty()) return QStringLiteral("System Information Is Unavailable At This Time");
  return text.join('\n');
}

frmAbout::frmAbout(const QString& programTitle, int major, int minor, int revision, QWidget* parent, Form form)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      programTitle_(programTitle),
      ownPrompter_(std::make_unique<QtPrompter>(this)),
      prompter_(ownPrompter_.get()) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About ") + programTitle);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("picIcon"));
  icon_->setPixmap(ProgramPicture(*this));
  // Sized in logical pixels: a 64-pixel pixmap at a device ratio of 2 takes 32.
  icon_->setFixedSize(icon_->pixmap().deviceIndependentSize().toSize());
  title_ = new QLabel(programTitle, this);
  title_->setObjectName(QStringLiteral("lblTitle"));
  QFont big = title_->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title_->setFont(big);
  version_ = new QLabel(QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision), this);
  version_->setObjectName(QStringLiteral("lblVersion"));
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("cmdOK"));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  if (form == Form::WithSystemInfo)
    LayOutWithSystemInfo();
  else
    LayOutPlain();
}

frmAbout::~frmAbout() = default;

void frmAbout::LayOutPlain() {
  auto* labels = new QVBoxLayout;
  labels->addWidget(title_);
  labels->addWidget(version_);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(icon_, 0, Qt::AlignTop);
  layout->addLayout(labels, 1);
  layout->addWidget(ok_, 0, Qt::AlignVCenter);
  layout->activate();
  // The larger of hint and form wins in each direction, so a long title widens the window instead
  // of being cut off.
  setFixedSize(sizeHint().expandedTo(QSize(TwipsToPixels(kPlainWidth, *this), TwipsToPixels(kPlainHeight, *this))));
}

void frmAbout::LayOutWithSystemInfo() {
  line_ = new QFrame(this);
  line_->setObjectName(QStringLiteral("Line1_1"));
  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);
  sysInfo_ = new QPushButton(QStringLiteral("&System Info..."), this);
  sysInfo_->setObjectName(QStringLiteral("cmdSysInfo"));
  // As an auto-default button it would take over Enter when focused; this way Enter still presses
  // OK.
  sysInfo_->setAutoDefault(false);
  connect(sysInfo_, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(title_, 0, 1);
  layout->addWidget(version_, 1, 1, Qt::AlignTop);
  // Spare height goes to the version's row, which keeps the line and the buttons at the bottom.
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(1, 1);
  layout->addWidget(line_, 2, 0, 1, 3);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(sysInfo_);
  layout->addLayout(buttons, 3, 2);
  layout->activate();
  setFixedSize(
      sizeHint().expandedTo(QSize(TwipsToPixels(kSystemInfoWidth, *this), TwipsToPixels(kSystemInfoHeight, *this))));
}

void frmAbout::StartSysInfo() {
  prompter_->Message(SystemInfoText(ReadSystemFacts()), programTitle_);
}

// Escape and the window's close button arrive here; clicking OK ends the dialog through accept, so
// its result is Accepted however it is closed.
void frmAbout::reject() {
  ok_->click();
}

}  // namespace common
