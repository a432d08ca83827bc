#pragma once
// The sample job's input: documents of a small supplier's paperwork, each a
// cover sheet whose two Code 128 symbols give the account and the document
// type, followed by typed pages whose first carries the reference number in
// the place the job reads it from.

#include <QString>
#include <QStringList>
#include <vector>

namespace samples {

struct SampleDocument {
  QString account;                 // first symbol of the cover sheet
  QString type;                    // second symbol
  QString reference;               // five digits in the reference zone of the first page
  QString sender;                  // the letterhead
  std::vector<QStringList> pages;  // paragraphs of each typed page
};

// Page size and resolution of every page, and where the reference line is
// printed on a document's first page (pixels): the job's OCR zone covers it.
constexpr int kPageWidth = 1700;
constexpr int kPageHeight = 2200;
constexpr int kPageDpi = 200;
constexpr int kReferenceZoneX = 120;
constexpr int kReferenceZoneY = 330;
constexpr int kReferenceZoneWidth = 900;
constexpr int kReferenceZoneHeight = 110;

const std::vector<SampleDocument>& SampleDocuments();

// Writes every document's pages into `folder` as black-and-white G4 TIFF
// files named so they sort in batch order ("page-001.tif", ...); the paths
// in that order. Throws common::QmError when a page cannot be written.
QStringList MakeSampleInput(const QString& folder);

// A batch of any size in the same form: `documents` documents, each a cover
// sheet (account "ACC-" and three digits from 001, type "BATCH") followed by
// `pagesPerDocument` typed pages, written as "page-0001.tif"... in batch
// order; the paths in that order. At another `dpi` every page is the same
// page drawn at that resolution: its pixels and the reference zone scale by
// dpi / kPageDpi.
QStringList MakeBatchInput(const QString& folder, int documents, int pagesPerDocument, int dpi = kPageDpi);

}  // namespace samples
