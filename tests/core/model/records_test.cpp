// The JSON forms of the scan records.

#include <gtest/gtest.h>

#include "core/model/records.h"

using namespace qv;

TEST(JsonWriter, ScanSummaryKeyOrder) {
  ScanSummary s;
  s.root = "/r";
  s.rootLabel = "r";
  Category c;
  c.id = "caches";
  c.percentOfDisk = 0;
  s.overview.categories.push_back(c);
  // Every key is written in this fixed order, including default values. Zero numbers and false
  // flags are printed, percentOfDisk 0 prints as 0.0, and a category with no bucket set comes out
  // as kept.
  EXPECT_EQ(write_scan_summary(s),
            R"({"root":"/r","rootLabel":"r","scannedAt":0,"totalLogical":0,"totalOnDisk":0,"totalItems":0,)"
            R"("permissionDenied":0,"fdaNeeded":false,"volume":{"name":"Macintosh HD","totalBytes":0,)"
            R"("availableBytes":0,"usedBytes":0},"overview":{"safeBytes":0,"worthBytes":0,"keptBytes":0,)"
            R"("outsideBytes":0,"categories":[{"id":"caches","title":"","detail":"","sizeOnDisk":0,)"
            R"("itemCount":0,"percentOfDisk":0.0,"color":"","icon":"","bucket":"kept","paths":[]}]}})");
}
