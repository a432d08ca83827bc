/*
 * Checks the barcodes noted for scanned files: there is no list until one is added, and a lookup
 * goes by the exact path.
 */
#include "quillmark/engine/batch/scanned_barcodes.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(ScannedBarcodes, LaterScanOfTheSameFileWins) {
  QuillmarkState qm;
  EXPECT_EQ(BarcodeForFile(qm, "/scan/p1.tif"), "");
  EXPECT_FALSE(qm.batch.ScannedBarcodes);

  AddScannedBarcode(qm, "111|222", "/scan/p1.tif");
  AddScannedBarcode(qm, "", "/scan/p2.tif");
  AddScannedBarcode(qm, "333", "/scan/p1.tif");
  ASSERT_TRUE(qm.batch.ScannedBarcodes);
  // The second scan of p1.tif is added beside the first, so the lookup must prefer the later
  // entry.
  EXPECT_EQ(qm.batch.ScannedBarcodes->size(), 3u);

  EXPECT_EQ(BarcodeForFile(qm, "/scan/p1.tif"), "333");
  EXPECT_EQ(BarcodeForFile(qm, "/scan/p2.tif"), "");
  EXPECT_EQ(BarcodeForFile(qm, "/scan/P1.TIF"), "");  // the path as the scanner wrote it
  EXPECT_EQ(BarcodeForFile(qm, "/scan/p3.tif"), "");
}
