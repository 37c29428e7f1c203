// The compiled-in page table against the page build's own output.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "bridge/assets.h"

namespace fs = std::filesystem;

namespace {

// Reads every regular file under the page build folder QV_UI_DIST into a map keyed by "/" plus its
// path relative to that folder with forward slashes, such as "/index.html" or "/assets/x.js", the
// same form the embedded table uses.
std::map<std::string, std::string> build_output() {
  std::map<std::string, std::string> files;
  const fs::path dist = QV_UI_DIST;
  for (auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // Binary mode with an istreambuf_iterator keeps the bytes exactly as built, so the comparison
    // below is byte for byte.
    files["/" + fs::relative(e.path(), dist).generic_string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

}  // namespace

TEST(EmbeddedAssets, EveryEntryDecompressesToTheBuildBytes) {
  const auto files = build_output();
  // Equal counts, together with every entry being found below, mean that a table with distinct
  // paths holds exactly the build's files, none missing and none extra.
  ASSERT_EQ(qv::kEmbeddedFileCount, files.size());
  for (size_t i = 0; i < qv::kEmbeddedFileCount; ++i) {
    const qv::EmbeddedFile& f = qv::kEmbeddedFiles[i];
    const std::string path(f.path, f.path_len);
    // The stored length must agree with the C string's own length, so no NUL sits inside a path
    // and the terminator sits right after it.
    EXPECT_EQ(path.size(), std::char_traits<char>::length(f.path));
    auto it = files.find(path);
    ASSERT_NE(it, files.end()) << path << " is not in the build output";
    auto bytes = qv::decompress_embedded(f);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, it->second) << path;
    // A stored size under the raw size plus 16 shows the entry is compressed; the 16 bytes let a
    // tiny file whose compressed stream is slightly longer than its content still pass.
    EXPECT_LT(f.data_len, it->second.size() + 16) << path;  // stored compressed, not as it is
  }
}

TEST(EmbeddedAssets, HoldsTheSixPageFilesThatReferToEachOther) {
  std::string main_js, dialog_js, css;
  int svgs = 0;
  for (size_t i = 0; i < qv::kEmbeddedFileCount; ++i) {
    const std::string p = qv::kEmbeddedFiles[i].path;
    // Build names are a fixed stem followed by eight characters from letters, digits, '_' and '-'.
    if (std::regex_match(p, std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)"))) main_js = p;
    else if (std::regex_match(p, std::regex(R"(/assets/dist-js-[A-Za-z0-9_-]{8}\.js)"))) dialog_js = p;
    else if (std::regex_match(p, std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)"))) css = p;
    else if (p.size() > 4 && p.substr(p.size() - 4) == ".svg") ++svgs;
  }
  // Six in all: index.html, the three matched files and the two SVG files counted above.
  ASSERT_EQ(qv::kEmbeddedFileCount, 6u);
  ASSERT_FALSE(main_js.empty());
  ASSERT_FALSE(dialog_js.empty());
  ASSERT_FALSE(css.empty());
  EXPECT_EQ(svgs, 2);

  const std::string page = *qv::embedded_bytes("/index.html");
  // The page's pieces must appear in this order, with anything between them; group 1 captures the
  // favicon address, and the bundle names found above are spliced in, their dots matching any
  // character, the literal dot included.
  const std::regex parts(
      "<html lang=\"en\">[\\s\\S]*<meta charset=\"UTF-8\" />[\\s\\S]*"
      "<link rel=\"icon\" type=\"image/svg\\+xml\" href=\"(/[^\"]+\\.svg)\" />[\\s\\S]*"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />[\\s\\S]*"
      "<title>Quorvanta</title>[\\s\\S]*"
      "<script type=\"module\" crossorigin src=\"" + main_js + "\"></script>[\\s\\S]*"
      "<link rel=\"stylesheet\" crossorigin href=\"" + css + "\">[\\s\\S]*"
      "<body>\\s*<div id=\"root\"></div>\\s*</body>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, parts)) << page;
  // The favicon the page names must itself be in the table.
  EXPECT_NE(qv::find_embedded(m[1].str()), nullptr) << "favicon " << m[1];

  // The main bundle loads the dialog module by its relative name.
  const std::string bundle = *qv::embedded_bytes(main_js);
  // Both scripts live in /assets/, so the bundle names the dialog module as
  // "./dist-js-XXXXXXXX.js", with the "/assets/" prefix stripped.
  EXPECT_NE(bundle.find("./" + dialog_js.substr(std::string("/assets/").size())), std::string::npos);
}

TEST(EmbeddedAssets, LookupIsByExactPathOnly) {
  // "/" and "" both resolve to the page; comparing the two optionals compares their contents.
  EXPECT_EQ(qv::embedded_bytes("/"), qv::embedded_bytes("/index.html"));
  EXPECT_EQ(qv::embedded_bytes(""), qv::embedded_bytes("/index.html"));
  // Changed case, a trailing slash, dot segments, a doubled slash, a folder, a query string, a
  // truncated extension: nothing is normalised, so both lookups refuse every one of them.
  for (const char* p : {"index.html", "/INDEX.HTML", "/index.html/", "/./index.html", "/../index.html",
                        "//index.html", "/assets", "/assets/", "/index.html?x=1", "/etc/passwd", "/index.htm"}) {
    EXPECT_FALSE(qv::embedded_bytes(p)) << p;
    EXPECT_EQ(qv::find_embedded(p), nullptr) << p;
  }
}

TEST(EmbeddedAssets, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},     {"/assets/index-AbCd1234.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},    {"/quorvanta.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},       {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  // ".CSS" shows the extension is compared in any letter case; "/dir.js/file" shows only the last
  // component's extension counts.
  for (auto [path, type] : cases) EXPECT_EQ(qv::content_type_for(path), type) << path;
}

TEST(EmbeddedAssets, ADamagedStreamIsNotServed) {
  const qv::EmbeddedFile& f = *qv::find_embedded("/index.html");
  // Halving data_len cuts the compressed stream short; decompress_embedded must report failure
  // rather than hand back partial output.
  const qv::EmbeddedFile cut{f.path, f.path_len, f.data, f.data_len / 2};
  EXPECT_FALSE(qv::decompress_embedded(cut));
}
