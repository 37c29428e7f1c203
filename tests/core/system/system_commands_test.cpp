/*
 * Tests the helpers that read the system's software-update tool output and one helper for path
 * arguments. split_update_label cuts a label into name and version, parse_software_updates turns
 * the tool's text into items, and software_updates_from_text wraps those items in a list with a
 * message and the check time. write_json serialises that list. path_argument turns a path that
 * starts with a dash into a relative one.
 */
#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/system/system_commands.h"

using namespace qv;

namespace {

// Serialises the list through JsonWriter and returns the text, so the test can compare the exact
// compact JSON byte for byte.
std::string list_json(const SoftwareUpdateList& l) {
  JsonWriter w;
  write_json(w, l);
  return w.take();
}

}  // namespace

// The version is cut off only at the last dash, and only when the text after it starts with a
// digit. "Tool--2" splits at the second dash into "Tool-" and "2", while "Tool-2-beta" stays whole
// because "beta" does not start with a digit. Spaces are not trimmed, as the " padded -1" case
// shows.
TEST(SplitUpdateLabel, VersionIsTheTextAfterTheLastDashWhenItStartsWithADigit) {
  struct Case {
    const char* label;
    const char* name;
    const char* version;
  } cases[] = {
      {"Safari 17.4-17.4", "Safari 17.4", "17.4"},
      {"macOS 14.4-23E214", "macOS 14.4", "23E214"},
      {"Tool-beta", "Tool-beta", ""},
      {"Tool--2", "Tool-", "2"},
      {"Tool-", "Tool-", ""},
      {"Tool-2-beta", "Tool-2-beta", ""},
      {"NoDash 1.0", "NoDash 1.0", ""},
      {" padded -1", " padded ", "1"},
  };
  for (const auto& c : cases) {
    UpdateLabel got = split_update_label(c.label);
    EXPECT_EQ(got.name, c.name) << c.label;
    EXPECT_EQ(got.version, c.version) << c.label;
  }
}

// The text mixes CRLF and LF line ends. Tab-led detail lines belong to the most recent label. For
// the second item, each separate detail line sets its own field with trailing spaces trimmed, and
// a "Recommended: YES" inside a line that is not a Title line still counts.
TEST(ParseSoftwareUpdates, LabelLinesWithTheirDetailLines) {
  const char* text =
      "Software Update Tool\r\n"
      "\r\n"
      "Finding available software\r\n"
      "Software Update found the following new or updated software:\r\n"
      "* Label: macOS Sonoma 14.4-23E214\r\n"
      "\tTitle: macOS Sonoma 14.4, Version: 14.4, Size: 3120000KiB, Recommended: YES, Action: restart,\r\n"
      "* Label: Safari17.4VenturaAuto-17.4\n"
      "\tTitle: Safari  \n"
      "\tVersion: 17.4.1 \n"
      "\tSize: 150 MB\n"
      "\tSomething, Recommended: YES\n"
      "*    Label:Label: Xcode-15.3";
  auto items = parse_software_updates(text);
  ASSERT_EQ(items.size(), 3u);
  // The Title line sets only the name; the rest stays as the label made it.
  EXPECT_EQ(items[0].name, "macOS Sonoma 14.4");
  EXPECT_EQ(items[0].version, "23E214");
  EXPECT_EQ(items[0].sizeLabel, "");
  EXPECT_FALSE(items[0].recommended);
  EXPECT_EQ(items[0].detail, "macOS Sonoma 14.4-23E214");

  EXPECT_EQ(items[1].name, "Safari");
  EXPECT_EQ(items[1].version, "17.4.1");
  EXPECT_EQ(items[1].sizeLabel, "150 MB");
  EXPECT_TRUE(items[1].recommended);
  EXPECT_EQ(items[1].detail, "Safari17.4VenturaAuto-17.4");

  // "*" then every leading "Label:" removed; the last line needs no line feed.
  EXPECT_EQ(items[2].name, "Xcode");
  EXPECT_EQ(items[2].version, "15.3");
  EXPECT_EQ(items[2].detail, "Xcode-15.3");
}

// A "**" line before any label still makes an item, and the test expects it to be recommended.
// Star lines that begin with "Finding" in any case are dropped, as are a bare "*" and a star line
// where "Label:" is not at the front. A Title line with no item yet is dropped too. A later
// non-label star line adds no item, so the count stays at 2.
TEST(ParseSoftwareUpdates, StarLinesBeforeAnyLabel) {
  auto items = parse_software_updates(
      "** Command Line Tools-15.1\n"
      "* Finding available software\n"
      "* FINDING more\n"
      "*\n"
      "* other Label: text\n"
      "Title: ignored, no item yet\n"
      "* Label: Later-2\n"
      "* Not a label, belongs to Later\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Command Line Tools");
  EXPECT_EQ(items[0].version, "15.1");
  EXPECT_TRUE(items[0].recommended);
  EXPECT_EQ(items[0].detail, "Command Line Tools-15.1");
  EXPECT_EQ(items[1].name, "Later");
  EXPECT_FALSE(items[1].recommended);
}

// One item gives the singular message. A "No New Software Available." line clears any items found
// before it. Output made only of the tool's header lines reports nothing actionable, and blank
// output asks the user to try again. checkedAt is copied from the second argument in every case.
TEST(SoftwareUpdatesFromText, Messages) {
  struct Case {
    const char* text;
    size_t items;
    const char* message;
  } cases[] = {
      {"* Label: One-1\n\n", 1, "Found 1 update."},
      {"* Label: One-1\n* Label: Two-2\n", 2, "Found 2 updates."},
      {"* Label: One-1\nNo New Software Available.\n", 0, "No new software available \u2014 your Mac is up to date."},
      {"Software Update Tool\n\nFinding available software\n", 0,
       "Checked Software Update \u2014 nothing actionable found."},
      {"\n", 0, "No updates listed. Try again, or open System Settings \u2192 General \u2192 Software Update."},
  };
  for (const auto& c : cases) {
    auto l = software_updates_from_text(c.text, 1700000000);
    EXPECT_EQ(l.items.size(), c.items) << c.text;
    EXPECT_EQ(l.message, c.message) << c.text;
    EXPECT_EQ(l.checkedAt, 1700000000);
  }
  // The JSON keeps the field order name, version, sizeLabel, recommended, detail, followed by
  // checkedAt and message. The space-indented Size line is still read as a detail of the label.
  EXPECT_EQ(list_json(software_updates_from_text("* Label: A b-1.2\n  Size: 5K\n", 7)),
            R"({"items":[{"name":"A b","version":"1.2","sizeLabel":"5K","recommended":false,)"
            R"("detail":"A b-1.2"}],"checkedAt":7,"message":"Found 1 update."})");
}

// "./" is added only when the first character is a dash. A dash further in, an absolute path and
// the empty string are all returned unchanged.
TEST(PathArgument, LeadingDashBecomesRelative) {
  EXPECT_EQ(path_argument("-R"), "./-R");
  EXPECT_EQ(path_argument("--help"), "./--help");
  EXPECT_EQ(path_argument("/Users/alice/-x"), "/Users/alice/-x");
  EXPECT_EQ(path_argument("a-b"), "a-b");
  EXPECT_EQ(path_argument(""), "");
}
