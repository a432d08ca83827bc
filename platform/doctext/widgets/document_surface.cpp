/*
 * Shows one document on a stack of four pages: blank, text, picture and file name. Link tries the
 * text first, then the picture, then falls back to the name, and records the outcome in content_,
 * which shownText and resizeEvent go by. The picture is kept at full size in picture_ and fitted
 * anew to the label whenever the surface is resized.
 */
#include "platform/doctext/widgets/document_surface.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "platform/doctext/document_kind.h"
#include "platform/doctext/document_text.h"
#include "platform/imaging/page_file.h"

namespace platform::doctext {

DocumentSurface::DocumentSurface(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget(this)),
      text_(new QPlainTextEdit(stack_)),
      pictureLabel_(new QLabel(stack_)),
      name_(new QLabel(stack_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  text_->setReadOnly(true);
  text_->setObjectName(QStringLiteral("documentText"));
  pictureLabel_->setAlignment(Qt::AlignCenter);
  pictureLabel_->setObjectName(QStringLiteral("documentPicture"));
  // A large picture is scaled to the surface; it must not make the window grow.
  pictureLabel_->setMinimumSize(1, 1);
  name_->setAlignment(Qt::AlignCenter);
  name_->setObjectName(QStringLiteral("documentName"));
  name_->setWordWrap(true);
  // The blank page must be added first, because Clear selects it by index 0.
  stack_->addWidget(new QWidget(stack_));
  stack_->addWidget(text_);
  stack_->addWidget(pictureLabel_);
  stack_->addWidget(name_);
}

void DocumentSurface::Link(const QString& path) {
  // Empties all pages first, so nothing of the previous file stays behind the new one.
  Clear();
  path_ = path;
  if (DetectDocumentKind(path) != DocumentKind::Unknown) {
    const QString text = DocumentText(path);
    // A document with nothing but white space counts as having no text and goes on to the picture
    // and then the name.
    if (!text.trimmed().isEmpty()) {
      text_->setPlainText(text);
      content_ = Content::Text;
      stack_->setCurrentWidget(text_);
      return;
    }
  }
  try {
    picture_ = platform::imaging::ReadPage(path, 1).image;
  } catch (const std::exception&) {
    picture_ = QImage();  // not a picture our page reader knows: the name is shown
  }
  if (!picture_.isNull()) {
    content_ = Content::Picture;
    stack_->setCurrentWidget(pictureLabel_);
    ShowPicture();
    return;
  }
  name_->setText(QFileInfo(path).fileName());
  content_ = Content::Name;
  stack_->setCurrentWidget(name_);
}

void DocumentSurface::Clear() {
  path_.clear();
  content_ = Content::Nothing;
  picture_ = QImage();
  text_->clear();
  pictureLabel_->clear();
  name_->clear();
  stack_->setCurrentIndex(0);
}

QString DocumentSurface::shownText() const {
  switch (content_) {
    case Content::Text: return text_->toPlainText();
    case Content::Name: return name_->text();
    default: return QString();
  }
}

void DocumentSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_ == Content::Picture) ShowPicture();
}

void DocumentSurface::ShowPicture() {
  const QSize area = pictureLabel_->size();
  QImage shown = picture_;
  // Pictures are only ever made smaller: 2000 x 1000 in a 500 x 500 area becomes 500 x 250, while
  // one that fits keeps its size. Scaling starts from picture_ each time, so repeated resizing
  // does not add up losses.
  if (shown.width() > area.width() || shown.height() > area.height()) {
    shown = shown.convertToFormat(QImage::Format_RGB32).scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  pictureLabel_->setPixmap(QPixmap::fromImage(shown));
}

}  // namespace platform::doctext
