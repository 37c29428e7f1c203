#pragma once
// The two values an application list needs from a bundle's Contents/Info.plist.
//
// The XML form is not parsed: a key's value is the text between the first
// "<string>" after the key's tag and the next "</string>", trimmed. That is
// all an Info.plist written by the usual tools needs, and it never fails on
// odd XML. The compact binary form ("bplist00") is decoded with libplist and
// yields the same two string values; without it a bundle with a binary
// Info.plist would lose its identifier, and its uninstall would leave every
// container, preference and cache behind.
//
// An Info.plist comes with whatever application the user downloaded, so it
// is read as hostile input. libplist builds its tree recursively, expanding a
// shared reference at every use: a file of nested or self-referring arrays
// would overflow the stack or grow without end. An Info.plist is a flat
// dictionary whose two wanted values sit at its top, so the input is refused
// whole, before any parse, when it is larger than kInfoPlistCap, nests
// containers deeper than kPlistMaxDepth or (binary form) would expand to
// more than kPlistMaxObjects objects. Both checks walk the bytes iteratively.
// A refused file yields neither value, like one that cannot be read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The largest Info.plist read (and parsed): real ones hold tens of KB.
inline constexpr size_t kInfoPlistCap = size_t{4} << 20;
// Containers in containers, the top dictionary being level 1; real ones use
// about five.
inline constexpr size_t kPlistMaxDepth = 64;
// Objects a binary list may expand to, every use of a shared one counted.
inline constexpr size_t kPlistMaxObjects = 200000;

struct BundleInfo {
  std::optional<std::string> identifier;  // CFBundleIdentifier
  std::optional<std::string> version;     // CFBundleShortVersionString
};

// The tag rule on XML text: first `key_tag`, then the first "<string>" after
// it, then the first "</string>" after that; the text between, trimmed of
// white space. Nothing when any of the three is missing.
std::optional<std::string> plist_tag_value(std::string_view text, std::string_view key_tag);

// Both values from the bytes of an Info.plist (XML text or binary); a file
// that is neither valid UTF-8 nor a readable binary list, or that the limits
// above refuse, yields nothing.
BundleInfo parse_info_plist(std::string_view bytes);

// Reads `bundle`/Contents/Info.plist (a regular file of at most
// kInfoPlistCap bytes); nothing when it cannot be read.
BundleInfo read_info_plist(const std::string& bundle);

}  // namespace qv
