#include "quillmark/engine/intake/split_pages.h"

#include <QFile>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {
namespace {

using platform::imaging::Compression;
using platform::imaging::FileType;
using platform::imaging::Page;
using platform::imaging::PageType;

QString FreePageName(QuillmarkState& qm, const QString& inputName, const QString& destFolder, int page) {
  QString name = GetFilenameNumber(qm, ChangeExtension(inputName, OutputFileTypePart(qm)), page);
  for (int k = page + 1; common::ExistsNoCase(common::JoinPath(destFolder, name)); ++k)
    name = GetFilenameNumber(qm, name, k);
  return name;
}

// TIFF output keeps the page's type and compression (JPEG pages of a
// multi-page document become LZW, which loses nothing more); JPEG output is
// a true-colour JPEG file.
void SavePageFile(QuillmarkState& qm, const QString& work, int page, const QString& pagePath) {
  const Page content = platform::imaging::ReadPage(work, page);
  const bool tiffOut =
      qm.OutputFileType().compare(QStringLiteral("TIF"), Qt::CaseInsensitive) == 0 || qm.job.OutputMultiPage;
  if (!tiffOut) {
    platform::imaging::SavePage(pagePath, content, FileType::Jpeg, PageType::Rgb24, Compression::Jpeg);
    return;
  }
  const bool recompress = content.compression == Compression::Jpeg && qm.job.OutputMultiPage;
  if (!recompress && platform::imaging::IsTiffFile(work)) {
    // The page's compressed data is copied as it stands.
    platform::imaging::AppendPages(pagePath, work, page, 1);
  } else {
    platform::imaging::SavePage(pagePath, content, FileType::Tiff, content.type,
                                recompress ? Compression::Lzw : content.compression);
  }
}

}  // namespace

QStringList SplitImageFile(QuillmarkState& qm, const QString& work, const QString& inputName, const QString& destFolder,
                           const QString& text) {
  const int count = platform::imaging::PageCount(work);
  const QStringList pageTexts = text.isEmpty() ? QStringList() : text.split(qm.program.PageBreakText);
  // Taken before the pages' texts are written: one of those may carry the
  // same name (B.JPG's side file and the text of page B.TIF), and that one stays.
  const QString workSide = SideFileOf(work);
  QStringList written;
  try {
    for (int p = 1; p <= count; ++p) {
      qm.services.window().SetStatusPanel(3, QStringLiteral("Page %1 of %2").arg(p).arg(count));
      const QString name = FreePageName(qm, inputName, destFolder, p);
      const QString pagePath = common::JoinPath(destFolder, name);
      qm.services.window().SetStatusPanel(1, QStringLiteral("Source: ") + work + QStringLiteral(" Dest: ") + name);
      // Only a text followed by a page break belongs to a page.
      if (pageTexts.size() >= p + 1) {
        const QString textPath = ChangeExtension(pagePath, QStringLiteral("txt"));
        common::WriteTextFile(textPath, pageTexts[p - 1]);
        written << textPath;
      }
      SavePageFile(qm, work, p, pagePath);
      written << pagePath;
    }
  } catch (...) {
    // Made just now by this step, in the job's own temporary folder, which
    // no other account may write: removed by their names.
    for (const QString& path : written) common::RemoveInOwnFolder(path);
    throw;
  }
  // The copy split here and its text, in the job's own temporary folder.
  RemoveFromOwnTempFolder(work);
  if (!written.contains(workSide)) RemoveFromOwnTempFolder(workSide);
  return written;
}

}  // namespace quillmark
