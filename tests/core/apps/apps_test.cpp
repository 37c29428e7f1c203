// Applications: Info.plist reading, names, the leftover candidates and their
// safe forms, the list, the uninstall and leftover staging, on fixture
// bundles in the temporary HOME with the Trash stand-ins.

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "core/base/activity.h"
#include "core/apps/apps.h"
#include "core/apps/apps_fixture.h"
#include "core/apps/info_plist.h"
#include "core/cleanup/staging.h"
#include "core/base/paths.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

using Opt = std::optional<std::string>;

// Names of a folder's entries in the order the file system lists them.
std::vector<std::string> listing(const std::string& dir) {
  // Stays empty when the folder cannot be opened; readdir's order is kept so the tests make no
  // assumption of sorting.
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = d ? ::readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
  if (d) ::closedir(d);
  return out;
}

// Every path the Trash tools were asked to move is one that the inspection listed.
void expect_within(const std::vector<std::string>& moved, const std::vector<std::string>& listed) {
  // A move of any path outside the inspection's uninstall list fails here.
  for (const auto& m : moved)
    EXPECT_NE(std::find(listed.begin(), listed.end(), m), listed.end()) << m << " was never listed";
}

class Apps : public AppsTest {};

}  // namespace

// plist_tag_value returns the text of the first <string> element after the tag, trimmed of
// surrounding whitespace, and nothing when either is missing or unterminated.
TEST(InfoPlist, TagRuleOnXmlText) {
  const std::string id_tag = "<key>CFBundleIdentifier</key>";
  struct Case {
    std::string text;
    Opt id;
  } cases[] = {
      {"<key>CFBundleIdentifier</key>\n\t<string>com.example.Notes</string>", "com.example.Notes"},
      {"<key>CFBundleIdentifier</key><string> \n com.x \t</string>", "com.x"},
      {"<key>CFBundleIdentifier</key><string></string>", ""},
      // Only tags are matched: the first string after the key, whichever key it belongs to.
      {"<key>CFBundleIdentifier</key><integer>1</integer><key>B</key><string>b</string>", "b"},
      {"<string>before</string><key>CFBundleIdentifier</key>", std::nullopt},
      {"<key>CFBundleIdentifier</key><string>unterminated", std::nullopt},
      {"<key>CFBundleName</key><string>x</string>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plist_tag_value(c.text, id_tag), c.id) << c.text;

  // The keys' order in the dictionary does not matter.
  BundleInfo xml = parse_info_plist(
      "<dict><key>CFBundleShortVersionString</key><string>2.1</string><key>CFBundleIdentifier</key>"
      "<string>com.example.Notes</string></dict>");
  EXPECT_EQ(xml.identifier, Opt("com.example.Notes"));
  EXPECT_EQ(xml.version, Opt("2.1"));
  // Not valid UTF-8 and not a binary list: neither value.
  BundleInfo bad = parse_info_plist("<key>CFBundleIdentifier</key><string>com.\xff</string>");
  EXPECT_EQ(bad.identifier, std::nullopt);
  EXPECT_EQ(bad.version, std::nullopt);
  // The binary magic alone, without a valid body, gives nothing.
  EXPECT_EQ(parse_info_plist("bplist00 not really").identifier, std::nullopt);
}

TEST_F(Apps, InfoPlistTooDeepOrTooLargeIsRefusedBeforeParsing) {
  // A dictionary holding the identifier and a key "X" whose value is `arrays` nested arrays around
  // `inner`.
  auto xml = [](size_t arrays, const std::string& inner = "") {
    std::string s = "<plist><dict><key>CFBundleIdentifier</key><string>com.example.Deep</string><key>X</key>";
    for (size_t i = 0; i < arrays; ++i) s += "<array>";
    s += inner;
    for (size_t i = 0; i < arrays; ++i) s += "</array>";
    return s + "</dict></plist>";
  };
  // An array that holds itself.
  std::string looping = bplist({bp_dict({1, 2}, {3, 4}), bp_ascii("CFBundleIdentifier"), bp_ascii("X"),
                                bp_ascii("com.example.Deep"), bp_array({4})});
  // kPlistMaxDepth counts the top dictionary as one level, so `room` nested arrays fill it
  // exactly.
  const size_t room = kPlistMaxDepth - 1;  // levels below the top dictionary
  // With fan 2 every level refers twice to the same next object, so walking the tree expands
  // 2^levels paths: 30 levels are refused and 10 levels (1,024) are read.
  struct Case {
    std::string name, bytes;
    bool read;
  } cases[] = {
      {"binary at the depth limit", nested_info_plist(room), true},
      {"binary one level deeper", nested_info_plist(room + 1), false},
      {"binary 100,000 levels", nested_info_plist(100000), false},
      {"binary 30 levels that share each level twice", nested_info_plist(30, 2), false},
      {"binary 10 levels that share each level twice", nested_info_plist(10, 2), true},
      {"binary reference loop", looping, false},
      {"xml at the depth limit", xml(room), true},
      {"xml one level deeper", xml(room + 1), false},
      {"xml self-closing arrays nest nothing", xml(room, std::string(1000, ' ') + "<array/><dict />"), true},
      {"xml larger than the cap", xml(1, std::string(kInfoPlistCap, ' ')), false},
  };
  // A read file yields the identifier; every refused one yields none.
  for (const auto& c : cases) {
    BundleInfo info = parse_info_plist(c.bytes);
    EXPECT_EQ(info.identifier, c.read ? Opt("com.example.Deep") : std::nullopt) << c.name;
  }
  // A UTF-16 string holding U+0000 is read by its length: the library's own
  // reader checks that length against the first NUL and stops the process.
  const std::string utf16_nul = std::string("\x63") + std::string("\x00" "2" "\x00\x00" "\x00" "1", 6);
  std::string with_nul = bplist({bp_dict({1}, {2}), bp_ascii("CFBundleShortVersionString"), utf16_nul});
  // The version must come back as the three characters '2', NUL, '1', the NUL kept inside the
  // string.
  EXPECT_EQ(parse_info_plist(with_nul).version, Opt(std::string("2\0" "1", 3)));

  // A refused file is a bundle without identifier or version.
  const std::string b = bundle(apps_, "Deep.app", "");
  write_text(b + "/Contents/Info.plist", nested_info_plist(100000));
  // This cache would be a leftover if the identifier were read, so its absence from uninstallPaths
  // proves the file was refused.
  make_dirs(home() + "/Library/Caches/com.example.Deep");
  AppInfo a = inspect_app(b, ScanIndex());
  EXPECT_EQ(a.bundleId, "");
  // An em dash stands in for a missing version.
  EXPECT_EQ(a.version, "\u2014");
  EXPECT_EQ(a.uninstallPaths, std::vector<std::string>{b});
}

TEST_F(Apps, BinaryInfoPlistYieldsBothValues) {
  const std::string with = bundle(apps_, "Bin.app", "");
  // The version " 3.4 " comes back trimmed as "3.4".
  binary_plist(with + "/Contents/Info.plist", "com.example.Bin", " 3.4 ");
  const std::string without = bundle(apps_, "NoVersion.app", "");
  binary_plist(without + "/Contents/Info.plist", "com.example.NoVersion", "");
  // An existing container makes the identifier's leftover show in uninstallPaths.
  make_dirs(home() + "/Library/Containers/com.example.Bin");

  AppInfo a = inspect_app(with, ScanIndex());
  EXPECT_EQ(a.bundleId, "com.example.Bin");
  EXPECT_EQ(a.version, "3.4");
  EXPECT_EQ(a.uninstallPaths, (std::vector<std::string>{with, home() + "/Library/Containers/com.example.Bin"}));
  AppInfo b = inspect_app(without, ScanIndex());
  EXPECT_EQ(b.bundleId, "com.example.NoVersion");
  EXPECT_EQ(b.version, "\u2014");
  // With both values empty no Info.plist is written at all.
  AppInfo none = inspect_app(bundle(apps_, "Bare.app", "", ""), ScanIndex());
  EXPECT_EQ(none.bundleId, "");
  EXPECT_EQ(none.version, "\u2014");
}

TEST(AppNames, StemAndExtension) {
  struct Case {
    std::string path;
    std::string name;
    bool app;
  } cases[] = {
      {"/A/Notes.app", "Notes", true},       {"/A/Caps.APP", "Caps", false},
      {"/A/.app", ".app", false},            {"/A/a.b.app", "a.b", true},
      {"/A/Notes.app/", "Notes", true},      {"/A/Notes", "Notes", false},
      {"/A/Notes.", "Notes", false},         {"/A/..app", ".", true},
      {"/A/\xff.app", "App", true},          {"/", "App", false},
      {"/A/..", "App", false},
  };
  // The name is the last component, a trailing slash ignored, without its final extension in any
  // case; a name whose only dot leads keeps it; "/", ".." and invalid UTF-8 fall back to "App";
  // has_extension wants lowercase "app" after a non-empty stem.
  for (const auto& c : cases) {
    EXPECT_EQ(app_name(c.path), c.name) << c.path;
    EXPECT_EQ(has_extension(c.path, "app"), c.app) << c.path;
  }
}

TEST(LeftoverCandidates, TableWithAndWithoutIdentifier) {
  // The home need not exist: only paths are formed, and none is marked as existing.
  const std::string h = "/U/alice";
  struct Case {
    std::string id, name;
    std::vector<std::pair<std::string, LeftoverKind>> want;  // paths under h
  };
  using K = LeftoverKind;
  // A plain identifier gives eight identifier paths in a fixed order, then the two name paths; a
  // few names add a dot folder in the home, matched whole or, for "Cursor Nightly", by its first
  // word, while "MyOllamaTool" gets none.
  const std::vector<Case> cases = {
      {"com.example.Notes", "Notes",
       {{"Library/Containers/com.example.Notes", K::container},
        {"Library/Preferences/com.example.Notes.plist", K::preferences},
        {"Library/Caches/com.example.Notes", K::cache},
        {"Library/Application Support/com.example.Notes", K::support},
        {"Library/Saved Application State/com.example.Notes.savedState", K::saved_state},
        {"Library/HTTPStorages/com.example.Notes", K::cache},
        {"Library/WebKit/com.example.Notes", K::cache},
        {"Library/Logs/com.example.Notes", K::cache},
        {"Library/Application Support/Notes", K::support},
        {"Library/Caches/Notes", K::cache}}},
      {"", "Notes", {{"Library/Application Support/Notes", K::support}, {"Library/Caches/Notes", K::cache}}},
      {"", "Claude",
       {{"Library/Application Support/Claude", K::support}, {"Library/Caches/Claude", K::cache}, {".claude", K::support}}},
      {"", "Ollama",
       {{"Library/Application Support/Ollama", K::support}, {"Library/Caches/Ollama", K::cache}, {".ollama", K::support}}},
      {"", "MyOllamaTool",
       {{"Library/Application Support/MyOllamaTool", K::support}, {"Library/Caches/MyOllamaTool", K::cache}}},
      {"", "Cursor Nightly",
       {{"Library/Application Support/Cursor Nightly", K::support},
        {"Library/Caches/Cursor Nightly", K::cache},
        {".cursor", K::support}}},
      // Identifiers that are not one plain component form no path at all.
      {"../../Documents", "Evil", {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      {"/", "Evil", {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      {"a/b", "Evil", {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      {"..", "Evil", {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      {".", "Evil", {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      {std::string("a\0b", 3), "Evil",
       {{"Library/Application Support/Evil", K::support}, {"Library/Caches/Evil", K::cache}}},
      // Nor does a name that is "." or "..".
      {"", ".", {}},
      {"", "..", {}},
  };
  // Order matters: uninstall and cache lists follow this table's order.
  for (const auto& c : cases) {
    auto got = leftover_candidates(h, c.id, c.name);
    ASSERT_EQ(got.size(), c.want.size()) << c.name << " " << c.id;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, h + "/" + c.want[i].first);
      EXPECT_EQ(got[i].kind, c.want[i].second) << got[i].path;
      EXPECT_FALSE(got[i].exists);
    }
  }
}

TEST(LeftoverCandidates, GroupContainersMatchWholePieces) {
  struct Case {
    std::string entry, id;
    bool match;
  } cases[] = {
      {"group.com.example.notes", "com.example.NOTES", true},       // the whole identifier
      {"ABCDE12345.com.example.Notes.shared", "com.example.NOTES", true},
      {"TEAMID.com.example.app", "com.example.app", true},
      {"group.com.example.app.shared", "com.example.app", true},
      // The last piece alone belongs to every application that shares it.
      {"UBF8T346G9.Notes", "com.example.NOTES", false},
      {"group.notes", "com.example.NOTES", false},
      {"group.com.other.app", "com.example.app", false},
      {"TEAM.app.shared", "com.example.app", false},
      {"group.com.example.notesync", "com.example.NOTES", false},  // a near miss
      {"group.com.example", "com.example.NOTES", false},
      {"notes-shared", "com.example.NOTES", false},
      {"group.com.example.apptools", "com.example.app", false},
      {"group.com.other.happy", "com.example.app", false},
      {"group.com.example.", "com.example.", true},                // pieces com, example, "" in a row
      {"group.com.example.x", "com.example.", false},
      {"anything", "com.example.", false},
      {"plain", "plain", true},                                    // no "." at all
      {"\xff.notes", "com.example.notes", false},                   // a name that is not UTF-8 counts as empty
      {"group.ORG.\xc3\x89T\xc3\x89", "org.\xc3\xa9t\xc3\xa9", true},  // Unicode lower case
  };
  // An entry matches when its dot-separated pieces contain the identifier's pieces consecutively,
  // in Unicode lower case: "ABCDE12345.com.example.Notes.shared" holds com, example, notes in a
  // row, while "group.com.example.notesync" breaks on "notesync".
  for (const auto& c : cases) EXPECT_EQ(group_container_matches(c.entry, c.id), c.match) << c.entry << " / " << c.id;
}

TEST_F(Apps, GroupContainersListedInFolderOrder) {
  // Group containers come back in the order readdir gives, so the expected order is taken from
  // listing() rather than sorted.
  const std::string gc = home() + "/Library/Group Containers";
  for (const char* e : {"group.com.example.notes", "UBF8T346G9.com.example.Notes", "group.com.example.notesync",
                        "UBF8T346G9.Notes", "other"})
    make_dirs(gc + "/" + e);
  auto got = leftover_candidates(home(), "com.example.Notes", "Notes");
  std::vector<std::string> want;
  for (const auto& e : listing(gc))
    if (e.find("com.example.") != std::string::npos && e != "group.com.example.notesync") want.push_back(gc + "/" + e);
  ASSERT_EQ(want.size(), 2u);
  // The ten fixed candidates come first, then the group containers.
  ASSERT_EQ(got.size(), 10 + want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[10 + i].path, want[i]);
    EXPECT_EQ(got[10 + i].kind, LeftoverKind::container);
    EXPECT_TRUE(got[10 + i].exists);
  }
  // Without a usable identifier the folder is not looked at.
  EXPECT_EQ(leftover_candidates(home(), "../Notes", "Notes").size(), 2u);
}

TEST_F(Apps, InspectSumsByKindAndListsCachePaths) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes", "2.1", 20000);
  file(L + "/Containers/com.example.Notes/Data/db", 30000);
  file(L + "/Group Containers/ABCDE.com.example.notes/shared", 12000);
  file(L + "/Preferences/com.example.Notes.plist", 600);
  file(L + "/Logs/com.example.Notes/run.log", 7000);
  file(L + "/Application Support/Notes/state", 5000);
  file(L + "/Saved Application State/com.example.Notes.savedState/w", 3000);

  // An empty ScanIndex makes the sizes come from the disk itself, as app_size_on_disk reports
  // them.
  AppInfo a = inspect_app(b, ScanIndex());
  EXPECT_EQ(a.name, "Notes");
  EXPECT_EQ(a.path, b);
  EXPECT_EQ(a.version, "2.1");
  EXPECT_EQ(a.bundleId, "com.example.Notes");
  EXPECT_EQ(a.bundleBytes, app_size_on_disk(b));
  // Group containers are summed with the containers.
  EXPECT_EQ(a.containersBytes,
            app_size_on_disk(L + "/Containers/com.example.Notes") + app_size_on_disk(L + "/Group Containers/ABCDE.com.example.notes"));
  EXPECT_EQ(a.preferencesBytes, app_size_on_disk(L + "/Preferences/com.example.Notes.plist"));
  // Logs, the name-based support folder and the saved state fall under other bytes; missing caches
  // add nothing.
  EXPECT_EQ(a.otherBytes, app_size_on_disk(L + "/Logs/com.example.Notes") +
                              app_size_on_disk(L + "/Application Support/Notes") +
                              app_size_on_disk(L + "/Saved Application State/com.example.Notes.savedState"));
  EXPECT_GT(a.otherBytes, 0u);
  EXPECT_EQ(a.totalBytes, a.bundleBytes + a.containersBytes + a.preferencesBytes + a.otherBytes);
  // A missing cache is listed anyway, a missing support folder is not, an existing cache once.
  EXPECT_EQ(a.cachePaths, (std::vector<std::string>{L + "/Caches/com.example.Notes", L + "/HTTPStorages/com.example.Notes",
                                                     L + "/WebKit/com.example.Notes", L + "/Logs/com.example.Notes",
                                                     L + "/Application Support/Notes", L + "/Caches/Notes"}));
  // The bundle first, then the existing candidates in table order, then the matching group
  // containers; missing paths are left out, and the caches are absent here since none exists.
  EXPECT_EQ(a.uninstallPaths,
            (std::vector<std::string>{b, L + "/Containers/com.example.Notes", L + "/Preferences/com.example.Notes.plist",
                                      L + "/Saved Application State/com.example.Notes.savedState",
                                      L + "/Logs/com.example.Notes", L + "/Application Support/Notes",
                                      L + "/Group Containers/ABCDE.com.example.notes"}));
}

TEST_F(Apps, ListOrderAndTheExtensionTest) {
  // Caps.APP (uppercase extension), ".app" (no stem) and the nested Inner.app are never listed.
  bundle(sys_apps_, "Zeta.app", "com.a.zeta", "1", 9000);
  bundle(sys_apps_, "Caps.APP", "com.a.caps", "1", 90000);
  bundle(sys_apps_, ".app", "com.a.dot", "1", 90000);
  make_dirs(sys_apps_ + "/Folder/Inner.app");
  bundle(apps_, "Big.app", "com.a.big", "1", 60000);
  for (const char* n : {"Eq1.app", "Eq2.app", "Eq3.app"}) bundle(apps_, n, "", "1", 9000);
  file(apps_ + "/Plain.app", 100);  // not a folder, listed all the same

  std::vector<std::string> eq;  // ~/Applications' equal bundles, in folder order
  for (const auto& e : listing(apps_))
    if (e.rfind("Eq", 0) == 0) eq.push_back(e.substr(0, 3));
  auto apps = list_apps(*std::make_shared<AppScan>());
  std::vector<std::string> names;
  for (const auto& a : apps) names.push_back(a.name);
  // Largest total first, with equal totals kept in root order and then folder order, so Zeta from
  // the first root comes before the three equal bundles.
  EXPECT_EQ(names, (std::vector<std::string>{"Big", "Zeta", eq[0], eq[1], eq[2], "Plain"}));
  EXPECT_EQ(apps[1].totalBytes, apps[2].totalBytes);
  EXPECT_EQ(apps.back().version, "\u2014");

  // A root that cannot be listed is skipped; no roots at all give an empty list.
  Settings s = settings();
  s.applications = {scratch() + "/missing", apps_};
  set_settings(s);
  // The missing root is skipped, leaving ~/Applications' five: Big, the three equal bundles and
  // Plain.
  EXPECT_EQ(list_apps(*std::make_shared<AppScan>()).size(), 5u);
  s.applications.clear();
  set_settings(s);
  EXPECT_TRUE(list_apps(*std::make_shared<AppScan>()).empty());
}

TEST_F(Apps, UninstallErrorsInTheirOrder) {
  AppScan scan;
  make_dirs(scratch() + "/Folder");
  bundle(scratch(), "Caps.APP", "com.a.caps");
  // A bundle under Mobile Documents is refused as protected.
  const std::string cloud = bundle(home() + "/Library/Mobile Documents", "Cloud.app", "com.a.cloud");
  const std::string odd = bundle(scratch(), "\xff.app", "");
  // The odd bundle's name falls back to "App", so this cache would be taken with it.
  const std::string odd_cache = file(home() + "/Library/Caches/App/c");  // the name "App" would take it
  bundle(scratch(), "Rel.app", "com.a.rel");
  const std::string rel_cache = file(home() + "/Library/Caches/com.a.rel/c");
  // Makes "Rel.app" resolve relative to scratch; the destructor restores the working folder even
  // when an assertion returns early.
  struct InScratch {  // where the relative path below exists, until the test ends
    fs::path was = fs::current_path();
    InScratch() { fs::current_path(scratch()); }
    ~InScratch() { fs::current_path(was); }
  } in_scratch;
  struct Case {
    std::string path, error;
  } cases[] = {
      {scratch() + "/Nope.app", "App not found: " + scratch() + "/Nope.app"},
      {scratch() + "/nope", "App not found: " + scratch() + "/nope"},
      {"", "App not found: "},
      {scratch() + "/Folder", "Path is not an application bundle (.app)"},
      {scratch() + "/Caps.APP", "Path is not an application bundle (.app)"},
      {cloud, "Protected path: " + cloud},
      // Its text (invalid bytes replaced) names nothing that exists: its
      // leftovers must not go without it.
      {odd, "Nothing to uninstall"},
      // The Trash run takes absolute paths only: its leftovers would go alone.
      {"Rel.app", "Path must be absolute: Rel.app"},
  };
  // Each error comes from a different check: existence, the .app extension, protection, nothing to
  // uninstall, then absoluteness.
  for (const auto& c : cases) {
    auto r = uninstall_app(scan, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // Every refusal left everything in place and recorded no activity.
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(there(odd_cache));
  EXPECT_TRUE(there(rel_cache));
  EXPECT_FALSE(there(data_dir() + "/activity.json"));
}

TEST_F(Apps, UninstallMovesTheBundleAndItsLeftoversAndRecordsIt) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes", "2.1", 20000);
  file(L + "/Containers/com.example.Notes/db", 30000);
  file(L + "/Caches/com.example.Notes/c", 8000);
  file(L + "/Caches/Other/keep", 100);
  file(L + "/Group Containers/group.com.example.notesync/keep", 100);
  AppInfo before = inspect_app(b, ScanIndex());
  AppScan scan;

  auto r = uninstall_app(scan, b);
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> want{L + "/Caches/com.example.Notes", L + "/Containers/com.example.Notes", b};
  EXPECT_EQ(r->removed, want);  // deepest first, then in text order
  EXPECT_TRUE(r->failed.empty());
  EXPECT_EQ(r->appName, "Notes");
  // The hint is the inspection's total, measured before anything moved.
  EXPECT_EQ(r->bytesHint, before.totalBytes);
  for (const auto& p : want) EXPECT_FALSE(there(p)) << p;
  EXPECT_TRUE(there(L + "/Caches/Other/keep"));
  EXPECT_TRUE(there(L + "/Group Containers/group.com.example.notesync/keep"));
  expect_within(trashed(), before.uninstallPaths);

  ActivityStore store = load_activity_store();
  ASSERT_EQ(store.events.size(), 1u);
  EXPECT_EQ(store.events[0].kind, "uninstall");
  EXPECT_EQ(store.events[0].title, "Uninstalled Notes");
  // The detail counts the paths actually moved.
  EXPECT_EQ(store.events[0].detail, "3 paths \u2192 Trash");
  EXPECT_EQ(store.events[0].bytes, before.totalBytes);
  // The given-back total grows by the bytes of this uninstall.
  EXPECT_EQ(store.givenBackTotal, before.totalBytes);
  EXPECT_FALSE(there(data_dir() + "/restorable.json"));  // no cleanup batch
}

TEST_F(Apps, HostileIdentifiersAndNamesNeverReachOtherFolders) {
  const std::string L = home() + "/Library";
  file(home() + "/Documents/thesis.txt", 4000);
  file(L + "/Application Support/Other/state", 4000);
  file(L + "/Caches/Other/c", 4000);
  file(L + "/Group Containers/group.com.other.shared/x", 4000);
  // Each pass rebuilds "Evil.app" after the previous pass moved it; every hostile identifier is
  // dropped, leaving the bundle as the only path.
  for (const std::string id : {"../../Documents", "/", "a/b", "..", "../..", "."}) {
    const std::string b = bundle(apps_, "Evil.app", id);
    AppInfo a = inspect_app(b, ScanIndex());
    EXPECT_EQ(a.bundleId, "") << id;
    EXPECT_EQ(a.uninstallPaths, std::vector<std::string>{b}) << id;
    auto r = uninstall_app(*std::make_shared<AppScan>(), b);
    ASSERT_TRUE(r.ok()) << id << ": " << r.error();
    EXPECT_EQ(r->removed, std::vector<std::string>{b}) << id;
  }
  // A bundle named "..app" has the name ".": no name-based folders either.
  const std::string dot = bundle(apps_, "..app", "");
  AppInfo a = inspect_app(dot, ScanIndex());
  EXPECT_EQ(a.name, ".");
  EXPECT_EQ(a.uninstallPaths, std::vector<std::string>{dot});
  EXPECT_TRUE(a.cachePaths.empty());
  ASSERT_TRUE(uninstall_app(*std::make_shared<AppScan>(), dot).ok());
  // The error message names the application by its name ".".
  EXPECT_EQ(stage_app_leftovers(*std::make_shared<AppScan>(), dot).error(), "No leftover caches found for .");

  // Every path sent to the Trash lies under ~/Applications.
  for (const auto& p : trashed()) EXPECT_EQ(p.rfind(apps_ + "/", 0), 0u) << p;
  for (const auto& p : {home() + "/Documents/thesis.txt", L + "/Application Support/Other/state",
                        L + "/Caches/Other/c", L + "/Group Containers/group.com.other.shared/x"})
    EXPECT_TRUE(there(p)) << p;
}

TEST_F(Apps, UninstallWhosePathsAllFailStillAnswersAndRecords) {
  const std::string b = bundle(apps_, "Stuck.app", "com.example.Stuck", "1", 20000);
  file(home() + "/Library/Caches/com.example.Stuck/c", 8000);
  AppInfo before = inspect_app(b, ScanIndex());
  env("QV_OSASCRIPT_MODE", "fail");
  env("QV_TRASH_TOOL_MODE", "fail");
  env("QV_TRASH_TOOL_ERROR", "item is locked");

  auto r = uninstall_app(*std::make_shared<AppScan>(), b);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->removed.empty());
  // The failures keep the removal order: the deeper cache first, then the bundle.
  ASSERT_EQ(r->failed.size(), 2u);
  EXPECT_EQ(r->failed[0].path, home() + "/Library/Caches/com.example.Stuck");
  EXPECT_EQ(r->failed[1].path, b);
  EXPECT_EQ(r->failed[1].error, "item is locked");
  EXPECT_EQ(r->bytesHint, before.totalBytes);
  EXPECT_TRUE(there(b));
  ActivityStore store = load_activity_store();
  ASSERT_EQ(store.events.size(), 1u);
  EXPECT_EQ(store.events[0].title, "Uninstalled Stuck");
  EXPECT_EQ(store.events[0].detail, "0 paths \u2192 Trash");
  // Nothing moved: nothing was given back.
  EXPECT_EQ(store.events[0].bytes, 0u);
  EXPECT_EQ(store.givenBackTotal, 0u);
  expect_within(trashed(), before.uninstallPaths);

  // A run that fails as a whole is the command's error, and nothing is recorded.
  fs::remove_all(data_dir());
  fs::remove_all(home() + "/Library/Mail");  // no Full Disk Access
  env("QV_OSASCRIPT_MODE", "permission");
  env("QV_TRASH_TOOL_MODE", "permission");
  auto blocked = uninstall_app(*std::make_shared<AppScan>(), b);
  ASSERT_FALSE(blocked.ok());
  // When the whole Trash run is blocked, the command itself fails, and its error begins with this
  // text.
  EXPECT_EQ(blocked.error().rfind("macOS blocked Trash (permission denied).", 0), 0u);
  EXPECT_TRUE(load_activity_store().events.empty());
}

TEST_F(Apps, LinkedLeftoversNeverTakeWhatTheyPointAt) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes");
  file(home() + "/Documents/thesis.txt", 4000);
  file(L + "/Containers/com.example.Notes/db", 3000);
  fs::create_directories(L + "/Caches");
  // The cache candidate is a link to the user's Documents folder.
  fs::create_directory_symlink(home() + "/Documents", L + "/Caches/com.example.Notes");
  AppScan scan;

  auto staged = stage_app_leftovers(scan, b);
  // Staging fails because the linked cache is not taken and no other cache exists; the uninstall
  // then moves the container and bundle but neither the link nor its target.
  EXPECT_FALSE(staged.ok());
  auto r = uninstall_app(scan, b);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->removed, (std::vector<std::string>{L + "/Containers/com.example.Notes", b}));
  EXPECT_TRUE(there(home() + "/Documents/thesis.txt"));
  for (const auto& p : trashed()) EXPECT_NE(p.rfind(home() + "/Documents", 0), 0u) << p;
}

TEST_F(Apps, StageLeftoversNamesMeasuresAndStagesOnce) {
  const std::string L = home() + "/Library";
  const std::string b = bundle(apps_, "Notes.app", "com.example.Notes");
  file(L + "/Caches/com.example.Notes/a", 40000);
  file(L + "/Caches/com.example.Notes/sub/b", 30000);
  // A leftover that is a file is staged the same way as a folder.
  file(L + "/Logs/com.example.Notes", 6000);  // a file, not a folder
  file(L + "/Application Support/Notes/s", 9000);
  file(L + "/Containers/com.example.Notes/never", 9000);  // not a cache: never staged
  AppScan scan;

  auto r = stage_app_leftovers(scan, b);
  ASSERT_TRUE(r.ok()) << r.error();
  // Names read "<app name> · <identifier or folder name>", sizes come from size_on_disk, and the
  // container is left out as not a cache.
  const std::vector<StagedItem> want{
      {L + "/Caches/com.example.Notes", "Notes \u00b7 com.example.Notes", size_on_disk(L + "/Caches/com.example.Notes"),
       "apps"},
      {L + "/Logs/com.example.Notes", "Notes \u00b7 com.example.Notes", size_on_disk(L + "/Logs/com.example.Notes"), "apps"},
      {L + "/Application Support/Notes", "Notes \u00b7 Notes", size_on_disk(L + "/Application Support/Notes"), "apps"},
  };
  ASSERT_EQ(r->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*r)[i].path, want[i].path);
    EXPECT_EQ((*r)[i].name, want[i].name);
    EXPECT_EQ((*r)[i].sizeOnDisk, want[i].sizeOnDisk) << want[i].path;
    EXPECT_EQ((*r)[i].source, "apps");
  }
  EXPECT_GE((*r)[0].sizeOnDisk, 70000u);  // the folder's contents, not its own entry

  // A second staging of the same app gives the same list and moves nothing to the Trash.
  auto again = stage_app_leftovers(scan, b);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(write_staged_list(*again), write_staged_list(*r));
  EXPECT_TRUE(trashed().empty());

  // The path is not validated: a missing bundle still has its name-based folders.
  file(L + "/Caches/Ghost/g", 5000);
  // The missing bundle's name "Ghost" still leads to the existing Caches/Ghost folder.
  auto ghost = stage_app_leftovers(scan, scratch() + "/Ghost.app");
  ASSERT_TRUE(ghost.ok());
  EXPECT_EQ(ghost->back().name, "Ghost \u00b7 Ghost");
  auto none = stage_app_leftovers(scan, bundle(apps_, "Empty.app", "com.example.Empty"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No leftover caches found for Empty");
  // Four staged in all: Notes's three, kept once despite the second call, and Ghost's one, since
  // Empty added none.
  EXPECT_EQ(clone_staged_list(scan).size(), 4u);
}
