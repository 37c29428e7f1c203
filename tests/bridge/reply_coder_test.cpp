// The window's large replies: each travels as what differs from a reply the
// page holds, and the page's way of rebuilding it gives back the same text.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bridge/reply_coder.h"

using qv::shell::ReplyCoder;

namespace {

// UTF-16, as the page's strings count.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

struct Coded {
  uint64_t seq = 0, base = 0, keep = 0;
  std::string rest;
};

Coded split(const std::string& t) {
  Coded c;
  size_t a = t.find(':'), b = t.find(':', a + 1), d = t.find(':', b + 1);
  c.seq = std::stoull(t.substr(0, a));
  c.base = std::stoull(t.substr(a + 1, b - a - 1));
  c.keep = std::stoull(t.substr(b + 1, d - b - 1));
  c.rest = t.substr(d + 1);
  return c;
}

// The page's side: what it holds by number, and the latest one it names.
struct Page {
  std::map<uint64_t, std::u16string> held;
  uint64_t latest = 0;

  std::u16string receive(const std::string& t, uint64_t base) {
    if (t[0] == '{') return utf16(t);
    Coded c = split(t);
    std::u16string text = utf16(c.rest);
    if (c.base != 0) {
      EXPECT_EQ(c.base, base) << "a reply names the text its call named";
      text = held.at(c.base).substr(0, c.keep) + text;
    }
    held[c.seq] = text;
    latest = std::max(latest, c.seq);
    return text;
  }
};

// An envelope of a list of `n` items, each naming `word`.
std::string list_of(int n, const std::string& word = "copy") {
  std::string s = R"({"ok":true,"value":[)";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += R"({"path":"/Users/alice/Dups/g)" + std::to_string(i) + "/" + word + R"(.bin","sizeOnDisk":65536})";
  }
  return s + "]}";
}

}  // namespace

TEST(ReplyCoder, AGrowingListTravelsAsItsNewEndAndIsRebuiltWhole) {
  ReplyCoder coder;
  Page page;
  size_t carried = 0, whole = 0;
  for (int n = 1; n <= 300; ++n) {
    const std::string env = list_of(n);
    const std::string sent = coder.encode(env, page.latest);
    EXPECT_EQ(page.receive(sent, page.latest), utf16(env)) << n;
    if (env.size() >= ReplyCoder::kHeldSize) {
      carried += sent.size();
      whole += env.size();
    } else {
      EXPECT_EQ(sent, env) << "a small reply travels as it is";
    }
  }
  EXPECT_LT(carried * 100, whole) << "the large replies carry their new ends, not the whole lists";
}

TEST(ReplyCoder, TheCutFallsBetweenCharactersAndKeepsCountInUtf16Units) {
  // Each pair differs inside a character: "é" and "è" share their first byte,
  // the two faces their first three (and their high surrogate).
  const std::pair<std::string, std::string> pairs[] = {
      {"caf\xC3\xA9", "caf\xC3\xA8"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x83"},
      {"\xE2\x82\xAC" "a", "\xE2\x82\xAC" "b"},  // differs after a whole three-byte character
      {"x", "xy"},                             // one is the other's beginning
      {"xy", "x"},
  };
  for (const auto& [first, second] : pairs) {
    ReplyCoder coder;
    Page page;
    const std::string head = list_of(80, "\xF0\x9F\x93\x81 \xC3\xA9t\xC3\xA9");
    const std::string a = head + first, b = head + second;
    page.receive(coder.encode(a, 0), 0);
    const std::string sent = coder.encode(b, page.latest);
    const Coded c = split(sent);
    EXPECT_EQ(c.base, 1u) << second;
    EXPECT_LT(c.rest.size(), 16u) << second;
    EXPECT_EQ(page.receive(sent, 1), utf16(b)) << second;
  }
}

TEST(ReplyCoder, AnswersInFullWhenTheNamedReplyIsUnknownForgottenOrUnlike) {
  ReplyCoder coder;
  Page page;
  const std::string first = list_of(100);
  page.receive(coder.encode(first, 0), 0);  // reply 1
  struct Case {
    const char* what;
    std::string envelope;
    uint64_t base;
  };
  const Case full[] = {
      {"no reply held", list_of(101), 0},
      {"a number never sent", list_of(101), 99},
      {"a list of other items", list_of(100, "other"), 1},
      {"an error", R"({"ok":false,"error":")" + std::string(5000, 'e') + "\"}", 1},
  };
  for (const Case& c : full) {
    const std::string sent = coder.encode(c.envelope, c.base);
    EXPECT_EQ(split(sent).base, 0u) << c.what;
    EXPECT_EQ(page.receive(sent, c.base), utf16(c.envelope)) << c.what;
  }
  // Only the latest few replies are remembered: reply 1 is forgotten by now.
  for (size_t i = 0; i < ReplyCoder::kRemembered; ++i) coder.encode(list_of(150), 0);
  EXPECT_EQ(split(coder.encode(list_of(101), 1)).base, 0u);
}

TEST(ReplyCoder, CallsInFlightTogetherEachRebuildFromTheReplyTheyNamed) {
  ReplyCoder coder;
  Page page;
  page.receive(coder.encode(list_of(150), 0), 0);
  // Three calls leave while the page holds reply 1; their answers come back
  // in another order than they were asked, each against reply 1.
  const std::string a = coder.encode(list_of(153), 1), b = coder.encode(list_of(151), 1), c = coder.encode(list_of(152), 1);
  EXPECT_EQ(page.receive(b, 1), utf16(list_of(151)));
  EXPECT_EQ(page.receive(c, 1), utf16(list_of(152)));
  EXPECT_EQ(page.receive(a, 1), utf16(list_of(153)));
  EXPECT_EQ(page.latest, 4u);
  EXPECT_EQ(page.receive(coder.encode(list_of(154), page.latest), page.latest), utf16(list_of(154)));
}
