#include "platform/imaging/page_file.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/detail/pcx_file.h"
#include "platform/imaging/detail/tiff_io.h"
#include "platform/system/document_lock.h"

namespace platform::imaging {

namespace {

using detail::TiffFile;

void RequireFile(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
  }
}

// Qt's image readers, given a name, open it themselves: they would follow a
// link and wait on a pipe put there, and tell a file they may not read from
// one they do not know. They read the file opened the one way in instead,
// and a file that cannot be opened is named with the system's reason.
void OpenImageFile(QFile& file, const QString& path) {
  if (!common::OpenSharedFileForReading(file, path))
    throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
}

// Formats read through Qt's image readers, each a single page. PCX and DCX
// have a reader of their own; other formats (the fax formats XIF and WIF
// among them) have no reader among the system's libraries and are refused.
QByteArray OtherImageFormat(QFile& file, const QString& path) {
  const QByteArray format = QImageReader::imageFormat(&file).toLower();
  if (format == "bmp" || format == "gif" || format == "jpeg" || format == "jpg" || format == "png") return format;
  throw common::QmError(common::kInvalidFileFormat, QStringLiteral("Unsupported image file format: %1").arg(path),
                        path);
}

QByteArray OtherImageFormat(const QString& path) {
  QFile file;
  OpenImageFile(file, path);
  return OtherImageFormat(file, path);
}

Page ReadOtherPage(const QString& path) {
  QFile file;
  OpenImageFile(file, path);
  const QByteArray format = OtherImageFormat(file, path);
  QImageReader reader(&file, format);
  QImage image = reader.read();
  if (image.isNull()) {
    throw common::QmError(common::kInvalidFileFormat,
                          QStringLiteral("Invalid file format: %1 (%2)").arg(path, reader.errorString()), path,
                          reader.errorString());
  }
  Page page;
  page.type = TypeOfImage(image);
  page.image = ImageForType(image, page.type);
  page.xDpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
  page.yDpi = int(std::lround(image.dotsPerMeterY() * 0.0254));
  if (format == "jpeg" || format == "jpg") {
    page.compression = Compression::Jpeg;
    // Encoded again (a turn the file's size does not allow without decoding)
    // at the quality it was stored with, so it loses and weighs about as
    // much as before. The tables stand near the start of the file.
    if (file.seek(0)) page.stored.jpegQuality = detail::JpegQuality(file.read(1 << 16));
  } else if (format == "gif") {
    page.compression = Compression::Lzw;
  } else if (format == "png") {
    page.compression = Compression::Deflate;
  } else {
    page.compression = Compression::None;
  }
  page.compression = CompressionFor(page.type, page.compression);
  return page;
}

void CheckRange(const QString& path, int pages, int first, int count) {
  if (first < 1 || count < 1 || first > pages || count > pages - first + 1) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Pages %1 to %2 do not exist in %3 (%4 pages)")
                                                        .arg(first)
                                                        .arg(first + count - 1)
                                                        .arg(path)
                                                        .arg(pages));
  }
}

void RequireTiff(const QString& path) {
  RequireFile(path);
  if (!IsTiffFile(path)) {
    throw common::QmError(common::kInvalidFileFormat, QStringLiteral("Not a TIFF file: %1").arg(path), path);
  }
}

void SaveJpeg(const QString& path, const Page& content, PageType pageType) {
  const QImage image = pageType == PageType::Rgb24 ? content.image.convertToFormat(QImage::Format_RGB32)
                                                   : content.image.convertToFormat(QImage::Format_Grayscale8);
  common::FileReplacement file(path);
  QImageWriter writer(&file.device(), "jpeg");
  writer.setQuality(content.stored.jpegQuality > 0 ? content.stored.jpegQuality : 85);
  QImage withDpi = image;
  if (content.xDpi > 0) withDpi.setDotsPerMeterX(int(std::lround(content.xDpi / 0.0254)));
  if (content.yDpi > 0) withDpi.setDotsPerMeterY(int(std::lround(content.yDpi / 0.0254)));
  if (!writer.write(withDpi)) {
    file.CheckWrites();
    throw common::QmError(common::kPathFileAccessError,
                          QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
  }
  file.Commit();
}

// A one-page file written back in its own format.
void WriteOtherFile(const QString& path, const QByteArray& format, const Page& content) {
  if (format == "jpeg" || format == "jpg") {
    SaveJpeg(path, content, content.type == PageType::Gray8 ? PageType::Gray8 : PageType::Rgb24);
    return;
  }
  common::FileReplacement file(path);
  QImageWriter writer(&file.device(), format);
  if (!writer.write(content.image)) {
    file.CheckWrites();
    throw common::QmError(common::kPathFileAccessError,
                          QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
  }
  file.Commit();
}

}  // namespace

bool IsTiffFile(const QString& path) {
  // The signature of a FIFO or a link at a document's name is not read: the
  // open neither waits for a writer nor follows the link.
  const int fd = common::OpenInSharedFolder(path, O_RDONLY);
  if (fd < 0) return false;
  char bytes[4] = {};
  ssize_t got = 0;
  do got = ::pread(fd, bytes, sizeof bytes, 0);
  while (got < 0 && errno == EINTR);
  const int readError = got < 0 ? errno : 0;
  ::close(fd);
  // A file the disk would not give is no file of another kind.
  if (readError != 0) throw common::QmError::FromErrno(readError, path);
  const QByteArray head(bytes, int(std::max<ssize_t>(got, 0)));
  return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4) ||
         head == QByteArray("MM\0+", 4);
}

int PageCount(const QString& path) {
  RequireFile(path);
  if (IsTiffFile(path)) {
    TiffFile in(path, "rm");
    return in.directoryCount();
  }
  if (detail::IsPcxOrDcx(path)) return detail::PcxPageCount(path);
  OtherImageFormat(path);
  return 1;
}

void CheckPageFile(const QString& path) {
  RequireFile(path);
  if (detail::IsPcxOrDcx(path)) {
    detail::PcxPageCount(path);
    return;
  }
  if (!IsTiffFile(path)) {
    QFile file;
    OpenImageFile(file, path);
    QImageReader reader(&file, OtherImageFormat(file, path));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
      throw common::QmError(common::kInvalidFileFormat,
                            QStringLiteral("Invalid file format: %1 (%2)").arg(path, reader.errorString()), path,
                            reader.errorString());
    }
    if (quint64(size.width()) * quint64(size.height()) > kMaxPagePixels) {
      const QString reason = QStringLiteral("a page of %1 x %2 pixels is over the limit of %3 pixels")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(kMaxPagePixels);
      throw common::QmError(common::kInvalidFileFormat,
                            QStringLiteral("Invalid file format: %1 (%2)").arg(path, reason), path, reason);
    }
    return;
  }
  TiffFile in(path, "rm");
  const int pages = in.directoryCount();
  // A page whose directory cannot be read is a page lost, not a shorter file.
  in.FailOnError(QStringLiteral("reading the pages of"));
  for (int i = 0; i < pages; ++i) {
    in.SelectDirectory(i);
    detail::CheckDeclaredSizes(in);
  }
  in.FailOnError(QStringLiteral("reading the pages of"));
}

Page ReadPage(const QString& path, int page) {
  RequireFile(path);
  if (!IsTiffFile(path)) {
    if (detail::IsPcxOrDcx(path)) return detail::ReadPcxPage(path, page);
    CheckRange(path, 1, page, 1);
    return ReadOtherPage(path);
  }
  // The first page needs no walk along the file: it is read through once.
  TiffFile in(path, page == 1 ? "rm" : "r");
  CheckRange(path, in.directoryCount(), page, 1);
  in.SelectDirectory(page - 1);
  return detail::ReadDirectory(in);
}

void WritePage(const QString& path, int page, const Page& content) {
  // Held from the reading on: nobody adds a page between it and the rename.
  const system::DocumentLock lock(path);
  RequireFile(path);
  if (!IsTiffFile(path)) {
    CheckRange(path, 1, page, 1);
    WriteOtherFile(path, OtherImageFormat(path), content);
    return;
  }
  TiffFile in(path, "r");
  const int pages = in.directoryCount();
  CheckRange(path, pages, page, 1);
  detail::ReplaceFile(path, [&](TiffFile& out) {
    for (int i = 0; i < pages; ++i) {
      in.SelectDirectory(i);
      if (i == page - 1) {
        detail::WriteDirectory(out, content, content.type, CompressionFor(content.type, content.compression),
                               detail::ReadDescription(in));
      } else {
        detail::CopyDirectory(in, out);
      }
    }
  });
}

void SavePage(const QString& path, const Page& content, FileType fileType, PageType pageType, Compression compression) {
  if (content.isNull()) throw common::QmError(common::kInvalidArgument, QStringLiteral("No image to save"));
  const system::DocumentLock lock(path);
  if (fileType == FileType::Jpeg) {
    SaveJpeg(path, content, pageType == PageType::Gray8 ? PageType::Gray8 : PageType::Rgb24);
    return;
  }
  detail::ReplaceFile(path,
                      [&](TiffFile& out) { detail::WriteDirectory(out, content, pageType, compression, QString()); });
}

namespace {

void AppendInto(const QString& target, const QString& source, int first, int count, common::AppendFlush links,
                HeldLinks* held) {
  RequireFile(source);
  // Whether the target is there is known only under its lock: two writers
  // that both found it missing would each make it and one would replace the
  // other's.
  const system::DocumentLock lock(target);
  const bool targetExists = QFileInfo::exists(target);
  if (held && !targetExists) throw common::QmError::FromErrno(ENOENT, target);
  if (targetExists && !(held && !held->writes.empty())) RequireTiff(target);
  // Pages already in the target stay where they are: only the new ones are written.
  const auto into = [&](const std::function<void(TiffFile&)>& write) {
    if (held)
      detail::UpdateHeld(target, "a", write, *held);
    else if (targetExists)
      detail::UpdateInPlace(target, "a", write, links);
    else
      detail::ReplaceFile(target, write, -1, common::ExistingTarget::Refuse);
  };
  if (!IsTiffFile(source)) {
    CheckRange(source, PageCount(source), first, count);
    std::vector<Page> pages;
    for (int i = first; i < first + count; ++i) pages.push_back(ReadPage(source, i));
    into([&](TiffFile& out) {
      for (const Page& page : pages) detail::WriteDirectory(out, page, page.type, page.compression, QString());
    });
    return;
  }
  TiffFile in(source, "rm");
  CheckRange(source, in.directoryCount(), first, count);
  into([&](TiffFile& out) {
    // The document text belongs to the target: appended pages do not bring theirs.
    const QString none;
    for (int i = first - 1; i < first - 1 + count; ++i) {
      in.SelectDirectory(i);
      detail::CopyDirectory(in, out, &none);
    }
  });
}

}  // namespace

void AppendPages(const QString& target, const QString& source, int first, int count, common::AppendFlush links) {
  AppendInto(target, source, first, count, links, nullptr);
}

void AppendPagesHeld(const QString& target, const QString& source, int first, int count, HeldLinks& held) {
  AppendInto(target, source, first, count, common::AppendFlush::Later, &held);
}

void MakeHeldLinks(const QString& target, HeldLinks& held) {
  detail::MakeHeld(target, held);
}

void SetPageMarks(const QString& path, const QString& mark, const QString& text) {
  const system::DocumentLock lock(path);
  RequireTiff(path);
  const int pages = PageCount(path);
  try {
    // Each page's directory is written again at the end of the file and
    // linked in its place; the pages' data stay where they are.
    detail::UpdateInPlace(path, "r+", [&](TiffFile& out) {
      for (int i = 0; i < pages; ++i) {
        out.SelectDirectory(i);
        detail::WritePageMark(out, mark);
        // A text record the page carried from another step is not this one's.
        if (!text.isEmpty() || !detail::ReadPageMark(out, detail::kPageTextTag).isEmpty())
          detail::WritePageMark(out, text, detail::kPageTextTag);
        if (!TIFFRewriteDirectory(out.get())) out.Fail(QStringLiteral("writing page"));
      }
    });
    return;
  } catch (const common::QmError&) {
    // A directory libtiff cannot write back as read: the file is written anew.
  }
  TiffFile in(path, "r");
  detail::ReplaceFile(
      path,
      [&](TiffFile& out) {
        for (int i = 0; i < pages; ++i) {
          in.SelectDirectory(i);
          Page page = detail::ReadDirectory(in);
          auto& carried = page.stored.carried;
          carried.removeIf([](const QPair<int, QByteArray>& tag) {
            return tag.first == int(detail::kPageMarkTag) || tag.first == int(detail::kPageTextTag);
          });
          carried.append({int(detail::kPageMarkTag), mark.toUtf8()});
          if (!text.isEmpty()) carried.append({int(detail::kPageTextTag), text.toUtf8()});
          detail::WriteDirectory(out, page, page.type, page.compression, detail::ReadDescription(in));
        }
      },
      pages);
}

std::vector<bool> SetPageMarks(const QStringList& paths, const QStringList& marks) {
  const std::vector<detail::ManyChange> changes = detail::UpdateManyInPlace(paths, "r+", [&](int index, TiffFile& out) {
    const int pages = out.directoryCount();
    // An empty file opened so reads as a new TIFF without pages.
    if (pages == 0) out.Reject(QStringLiteral("Not a TIFF file"));
    for (int i = 0; i < pages; ++i) {
      out.SelectDirectory(i);
      detail::WritePageMark(out, marks[index]);
      if (!TIFFRewriteDirectory(out.get())) out.Fail(QStringLiteral("writing page"));
    }
  });
  std::vector<bool> made;
  made.reserve(changes.size());
  for (const detail::ManyChange& change : changes) made.push_back(!change.change.error);
  return made;
}

namespace {

// The text under a private tag of each page of a TIFF.
QStringList EachPagesTag(const QString& path, unsigned tag) {
  if (!QFileInfo::exists(path)) return {};
  RequireTiff(path);
  TiffFile in(path, "r");
  QStringList texts;
  for (int i = 0; i < in.directoryCount(); ++i) {
    in.SelectDirectory(i);
    texts << detail::ReadPageMark(in, tag);
  }
  return texts;
}

}  // namespace

QStringList PageMarks(const QString& path) {
  return EachPagesTag(path, detail::kPageMarkTag);
}

QStringList PageTexts(const QString& path) {
  return EachPagesTag(path, detail::kPageTextTag);
}

void DeletePages(const QString& path, int first, int count) {
  const system::DocumentLock lock(path);
  RequireTiff(path);
  TiffFile in(path, "r");
  const int pages = in.directoryCount();
  CheckRange(path, pages, first, count);
  if (count == pages) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Cannot delete every page of %1").arg(path));
  }
  detail::ReplaceFile(path, [&](TiffFile& out) {
    for (int i = 0; i < pages; ++i) {
      if (i >= first - 1 && i < first - 1 + count) continue;
      in.SelectDirectory(i);
      detail::CopyDirectory(in, out);
    }
  });
}

namespace {

// Which file a name leads to (device and inode): every name of one file, a
// link or another spelling, is one source. Nothing when it leads nowhere.
using SourceKey = std::optional<std::pair<quint64, quint64>>;
SourceKey SourceOf(const QString& path) {
  if (const std::optional<common::FileId> id = common::FileIdAt(path)) return std::pair{id->device, id->inode};
  return std::nullopt;
}

}  // namespace

bool ComposePages(const QString& path, const std::vector<PagePiece>& pieces) {
  const system::DocumentLock lock(path);
  RequireFile(path);
  const SourceKey target = SourceOf(path);
  if (!IsTiffFile(path)) {
    if (pieces.size() != 1) {
      throw common::QmError(common::kInvalidFileFormat,
                            QStringLiteral("Only a TIFF file can hold more than one page: %1").arg(path), path);
    }
    const PagePiece& piece = pieces.front();
    Page page = ReadPage(piece.file, piece.page);
    if (piece.edit) {
      if (std::optional<Page> changed = piece.edit(page)) {
        page = std::move(*changed);
      } else if (SourceOf(piece.file) == target) {
        return false;  // the file's one page, unchanged
      }
    }
    WritePage(path, 1, page);
    return true;
  }
  if (pieces.empty()) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Cannot delete every page of %1").arg(path), path);
  }
  // Every source is opened once, and checked before anything is written.
  std::map<SourceKey, std::unique_ptr<TiffFile>> tiffs;
  std::map<SourceKey, int> otherCounts;
  // Each piece's source as it was when checked, for every step after.
  std::vector<SourceKey> sources;
  for (const PagePiece& piece : pieces) {
    RequireFile(piece.file);
    const SourceKey key = sources.emplace_back(SourceOf(piece.file));
    if (IsTiffFile(piece.file)) {
      auto& in = tiffs[key];
      if (!in) in = std::make_unique<TiffFile>(piece.file, "r");
      CheckRange(piece.file, in->directoryCount(), piece.page, 1);
    } else {
      auto [it, added] = otherCounts.emplace(key, 0);
      if (added) it->second = PageCount(piece.file);
      CheckRange(piece.file, it->second, piece.page, 1);
    }
  }
  QString description;
  if (auto own = tiffs.find(target); own != tiffs.end()) {
    own->second->SelectDirectory(0);
    description = detail::ReadDescription(*own->second);
  } else {
    TiffFile old(path, "r");
    description = detail::ReadDescription(old);
  }
  const QString none;
  bool ownPagesInOrder = tiffs.count(target) && int(pieces.size()) == tiffs[target]->directoryCount();
  for (size_t i = 0; ownPagesInOrder && i < pieces.size(); ++i) {
    ownPagesInOrder = pieces[i].page == int(i) + 1 && sources[i] == target;
  }
  bool edited = false;
  struct Unchanged {};
  try {
    detail::ReplaceFile(
        path,
        [&](TiffFile& out) {
          for (size_t i = 0; i < pieces.size(); ++i) {
            const PagePiece& piece = pieces[i];
            const QString& text = i == 0 ? description : none;
            const auto tiff = tiffs.find(sources[i]);
            if (tiff == tiffs.end()) {
              Page page = ReadPage(piece.file, piece.page);
              if (piece.edit) {
                if (std::optional<Page> changed = piece.edit(page)) page = std::move(*changed);
              }
              edited = true;
              detail::WriteDirectory(out, page, page.type, CompressionFor(page.type, page.compression), text);
              continue;
            }
            TiffFile& in = *tiff->second;
            in.SelectDirectory(piece.page - 1);
            // The target's own pages keep their texts, but the document text
            // goes with the first page only.
            const bool own = tiff->first == target && piece.page != 1;
            const QString* keep = i == 0 || !own ? &text : nullptr;
            std::optional<Page> changed;
            if (piece.edit) changed = piece.edit(detail::ReadDirectory(in));
            if (changed) {
              edited = true;
              detail::WriteDirectory(out, *changed, changed->type, CompressionFor(changed->type, changed->compression),
                                     keep ? *keep : detail::ReadDescription(in));
            } else {
              detail::CopyDirectory(in, out, keep);
            }
          }
          if (ownPagesInOrder && !edited) throw Unchanged{};
        },
        int(pieces.size()));
  } catch (const Unchanged&) {
    return false;
  }
  return true;
}

void InsertPages(const QString& target, const QString& source, int sourcePage, int at, int count) {
  const system::DocumentLock lock(target);
  RequireTiff(target);
  const int pages = PageCount(target);
  CheckRange(source, PageCount(source), sourcePage, count);
  if (at < 1 || at > pages + 1) {
    throw common::QmError(
        common::kInvalidArgument,
        QStringLiteral("Page %1 is no place to insert into %2 (%3 pages)").arg(at).arg(target).arg(pages), target);
  }
  std::vector<PagePiece> pieces;
  for (int i = 1; i < at; ++i) pieces.push_back({target, i, {}});
  for (int i = 0; i < count; ++i) pieces.push_back({source, sourcePage + i, {}});
  for (int i = at; i <= pages; ++i) pieces.push_back({target, i, {}});
  ComposePages(target, pieces);
}

void ReorderPages(const QString& path, const std::vector<int>& order) {
  const system::DocumentLock lock(path);
  RequireTiff(path);
  const int pages = PageCount(path);
  const std::set<int> distinct(order.begin(), order.end());
  if (int(order.size()) != pages || int(distinct.size()) != pages || *distinct.begin() != 1 ||
      *distinct.rbegin() != pages) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("A new order of %1 must name each of its %2 pages once").arg(path).arg(pages),
                          path);
  }
  std::vector<PagePiece> pieces;
  for (int page : order) pieces.push_back({path, page, {}});
  ComposePages(path, pieces);
}

namespace {

// Every page is checked as a copy would check it, though none is copied.
void CheckEveryPage(const QString& path) {
  RequireTiff(path);
  TiffFile in(path, "rm");
  do {
    detail::CheckDeclaredSizes(in);
  } while (TIFFReadDirectory(in.get()));
}

// The first page's directory is written again at the end of the file and
// the header pointed at it; the pages' data stay where they are.
void RewriteFirstDirectory(TiffFile& out, const QString& text) {
  out.SelectDirectory(0);
  if (text.isEmpty())
    TIFFUnsetField(out.get(), TIFFTAG_IMAGEDESCRIPTION);
  else
    TIFFSetField(out.get(), TIFFTAG_IMAGEDESCRIPTION, text.toUtf8().constData());
  if (!TIFFRewriteDirectory(out.get())) out.Fail(QStringLiteral("writing page"));
}

}  // namespace

std::vector<FileChange> SetTiffDocumentTexts(const QStringList& paths, const QStringList& texts) {
  std::vector<FileChange> results(size_t(paths.size()));
  QStringList checked;
  QStringList checkedTexts;
  std::vector<int> from;
  for (int i = 0; i < paths.size(); ++i) {
    try {
      const system::DocumentLock lock(paths[i]);
      CheckEveryPage(paths[i]);
      checked << paths[i];
      checkedTexts << texts[i];
      from.push_back(i);
    } catch (const common::QmError& e) {
      results[size_t(i)].error = e;
    }
  }
  const std::vector<detail::ManyChange> changes = detail::UpdateManyInPlace(
      checked, "r+", [&](int index, TiffFile& out) { RewriteFirstDirectory(out, checkedTexts[index]); });
  for (size_t k = 0; k < from.size(); ++k) {
    FileChange& result = results[size_t(from[k])];
    result = changes[k].change;
    if (!changes[k].otherWay) continue;
    try {
      SetTiffDocumentText(paths[from[k]], texts[from[k]]);
      result = {};
    } catch (const common::MovedNotFlushed& e) {
      result = {e, true};
    } catch (const common::QmError& e) {
      result = {e, false};
    }
  }
  return results;
}

void SetTiffDocumentText(const QString& path, const QString& text) {
  const system::DocumentLock lock(path);
  CheckEveryPage(path);
  try {
    detail::UpdateInPlace(path, "r+", [&](TiffFile& out) { RewriteFirstDirectory(out, text); });
    return;
  } catch (const common::QmError&) {
    // A directory libtiff cannot write back as read: the file is written anew.
  }
  TiffFile in(path, "r");
  const int pages = in.directoryCount();
  detail::ReplaceFile(path, [&](TiffFile& out) {
    for (int i = 0; i < pages; ++i) {
      in.SelectDirectory(i);
      detail::CopyDirectory(in, out, i == 0 ? &text : nullptr);
    }
  });
}

QString TiffDocumentText(const QString& path) {
  RequireTiff(path);
  TiffFile in(path, "r");
  in.SelectDirectory(0);
  return detail::ReadDescription(in);
}

}  // namespace platform::imaging
