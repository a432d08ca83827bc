#pragma once
// A manual batch of small TIFF pages started by RunJob on the driver tests'
// job, keyed through the field boxes' model, with a stand-in for the
// viewer's pages.

#include <QStringList>

#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/viewer/navigation.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace indexing_testing {

// One page per file, as the batch commands see a TIFF page.
class OnePageViewer : public quillmark::ViewerPages {
 public:
  bool ImageShown() const override { return true; }
  int Page() const override { return 1; }
  int PageCount() const override { return 1; }
  void ShowPage(int) override {}
};

// A window whose page save fails, as on a folder the program may not write.
class PageSaveRefused : public quillmark::HeadlessMainWindow {
 public:
  void SaveShownPage() override;
};

class IndexingTest : public driver_testing::DriverTest {
 protected:
  // Field 0 "Name" (Text, required), field 1 "Note" (Text), the rest unused.
  IndexingTest();
  // Puts one white TIFF page per name in the input folder and starts the
  // batch; the first file is current.
  void StartBatch(const QStringList& names);
  // Back to no batch, with empty input and temporary folders, for the next
  // case of a table.
  void Restart();
  void Key(int field, const QString& text) { qm.panel.box(field).text = text; }
  quillmark::SaveOutcome Save() { return quillmark::cmdSetIndex_Click(qm, QStringLiteral("Save Index")); }
  // The titles of the message and input boxes shown, in order.
  QStringList BoxTitles() const;
  // The batch list's file names, in order.
  QStringList BatchNames() const;
  QString Temp(const QString& name) const { return Dir("temp/" + name); }

  OnePageViewer pages;
  // The First Page command over those pages.
  quillmark::FirstPageCommand viewer = [this] { quillmark::MoveFirst(qm, pages); };
};

}  // namespace indexing_testing
