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

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct BundleInfo {
  std::optional<std::string> identifier;  // CFBundleIdentifier
  std::optional<std::string> version;     // CFBundleShortVersionString
};

// The tag rule on XML text: first `key_tag`, then the first "<string>" after
// it, then the first "</string>" after that; the text between, trimmed of
// white space. Nothing when any of the three is missing.
std::optional<std::string> plist_tag_value(std::string_view text, std::string_view key_tag);

// Both values from the bytes of an Info.plist (XML text or binary); a file
// that is neither valid UTF-8 nor a readable binary list yields nothing.
BundleInfo parse_info_plist(std::string_view bytes);

// Reads `bundle`/Contents/Info.plist; nothing when it cannot be read.
BundleInfo read_info_plist(const std::string& bundle);

}  // namespace qv
