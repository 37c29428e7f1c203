#pragma once
// A test over a scanned home folder; where a case needs category paths that
// a scan would not produce, it edits the summary.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/locked.h"
#include "core/model/app_scan.h"
#include "core/scanner/scan.h"
#include "core/scanner/scan_fixture.h"
#include "support/temp_home.h"

namespace qv::test {

class HomeScan : public ::testing::Test {
 protected:
  void SetUp() override { h = test::home(); }
  void scan_home() {
    test::CaptureSink sink;
    auto r = run_scan(h, scan, sink);
    ASSERT_TRUE(r) << r.error();
  }
  // Replaces the paths of one category of the current summary (adding it
  // when it is not listed), with the given bucket.
  void set_paths(const std::string& id, Bucket bucket, std::vector<std::string> paths) {
    Held s(scan.current_summary);
    auto& cats = (*s)->overview.categories;
    auto it = std::find_if(cats.begin(), cats.end(), [&](const Category& c) { return c.id == id; });
    if (it == cats.end()) {
      Category c;
      c.id = id;
      c.title = id;
      cats.push_back(c);
      it = cats.end() - 1;
    }
    it->bucket = bucket;
    it->paths = std::move(paths);
  }
  // The items' paths below the home folder.
  template <typename Item>
  std::vector<std::string> paths_of(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& n : items) out.push_back(n.path.substr(h.size()));
    return out;
  }

  std::string h;
  AppScan scan;
};

}  // namespace qv::test
