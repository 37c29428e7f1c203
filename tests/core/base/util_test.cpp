#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/util.h"
#include "support/temp_home.h"

using namespace qv;

TEST(WriteFileAtomic, WritesTheWholeFileOrFailsWithTheSystemsText) {
  const std::string dir = test::scratch();
  ASSERT_TRUE(write_file_atomic(dir + "/a.json", "{}").ok());
  EXPECT_EQ(test::read_text(dir + "/a.json"), "{}");
  ASSERT_TRUE(write_file_atomic(dir + "/a.json", "[1]").ok());
  EXPECT_EQ(test::read_text(dir + "/a.json"), "[1]");

  auto missing = write_file_atomic(dir + "/no/such/folder/a.json", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto nul = write_file_atomic(dir + std::string("/a\0b", 4), "{}");
  EXPECT_EQ(nul.error(), "Invalid argument (os error 22)");
  // Nothing but the one file is left behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() != "a.json";
  EXPECT_EQ(entries, 0u);
}

// Only a regular file is read, and only up to the cap: a FIFO must not block
// (the call would never return), a device must not be read without end.
TEST(ReadRegularFile, RegularFilesUpToTheCapAndNothingElse) {
  namespace fs = std::filesystem;
  const std::string dir = test::scratch();
  test::write_text(dir + "/small", "hello");
  test::write_text(dir + "/empty", "");
  test::write_text(dir + "/at-cap", std::string(5000, 'x'));
  test::write_text(dir + "/over-cap", std::string(5001, 'x'));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir + "/zero");
  fs::create_symlink(dir + "/small", dir + "/link");
  fs::create_directory(dir + "/folder");
  struct Case {
    std::string name;
    std::string content;  // when it reads
    std::string error;    // otherwise
  } cases[] = {
      {"small", "hello", ""},
      {"empty", "", ""},
      {"link", "hello", ""},
      {"at-cap", std::string(5000, 'x'), ""},
      {"over-cap", "", kFileTooLarge},
      {"fifo", "", kNotRegularFile},
      {"zero", "", kNotRegularFile},
      {"folder", "", "Is a directory (os error 21)"},
      {"missing", "", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file(dir + "/" + c.name, 5000);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.content) << c.name;
      EXPECT_EQ(read_file(dir + "/" + c.name, 5000), c.content) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      EXPECT_EQ(read_file(dir + "/" + c.name, 5000), std::nullopt) << c.name;
    }
  }
}

// The word-at-a-time check must see a high byte at any position, including
// in the tail shorter than a word.
TEST(IsAscii, HighByteAtAnyPosition) {
  EXPECT_TRUE(is_ascii(""));
  const std::string plain = "abcdefghijklmnopq";  // two words and a tail
  EXPECT_TRUE(is_ascii(plain));
  for (size_t i = 0; i < plain.size(); ++i) {
    std::string s = plain;
    s[i] = '\x80';
    EXPECT_FALSE(is_ascii(s)) << i;
  }
  EXPECT_FALSE(is_ascii("\xC3\xA4"));
}

// Trimming takes Unicode white space off both ends and keeps every byte in
// between as it is: a path whose names are not UTF-8 must still name them.
TEST(TrimUnicode, KeepsTheBytesBetween) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  /a/b \n", "/a/b"},
      {"\u3000\u00a0x\u2003", "x"},
      {" /c/x\xff" "y\t", "/c/x\xff" "y"},
      {"\xff \xfe", "\xff \xfe"},
      {"\xe2\x80 x", "\xe2\x80 x"},  // a cut sequence is no white space
      {" \u200b ", "\u200b"},         // not white space
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}
