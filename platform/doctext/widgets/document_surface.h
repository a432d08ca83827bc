#pragma once
// The document surface: shows what our own layers read of a document that is
// neither a page image nor a PDF: an office document's text, a picture the
// page-file layer reads, otherwise the file's name. Nothing of another
// program is embedded; the surface only remembers which file it holds.

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace platform::doctext {

class DocumentSurface : public QWidget {
  Q_OBJECT
 public:
  // What the surface shows of the file it holds.
  enum class Content { Nothing, Text, Picture, Name };

  explicit DocumentSurface(QWidget* parent = nullptr);

  // Takes the file: its text, its picture or its name, in that order of
  // preference. Reading never fails: what cannot be read shows the name.
  void Link(const QString& path);
  // Lets go of the file; the surface shows nothing.
  void Clear();

  // The file held; empty when none.
  const QString& sourceDocument() const { return path_; }
  bool holdsDocument() const { return !path_.isEmpty(); }

  Content content() const { return content_; }
  // The text shown (the document's text, or the file's name).
  QString shownText() const;
  // The picture shown; null unless content() is Picture.
  QImage shownPicture() const { return picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPicture();

  QStackedWidget* stack_;
  QPlainTextEdit* text_;
  QLabel* pictureLabel_;
  QLabel* name_;
  QString path_;
  Content content_ = Content::Nothing;
  QImage picture_;
};

}  // namespace platform::doctext
