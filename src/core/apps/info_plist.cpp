#include "core/apps/info_plist.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/util.h"

namespace qv {

namespace {

constexpr std::string_view kIdTag = "<key>CFBundleIdentifier</key>";
constexpr std::string_view kVersionTag = "<key>CFBundleShortVersionString</key>";

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::optional<std::string> dict_string(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* val = nullptr;
  plist_get_string_val(node, &val);
  if (!val) return std::nullopt;
  std::string s(val);
  std::free(val);
  if (!is_valid_utf8(s)) return std::nullopt;
  return trim_unicode(s);
}

BundleInfo parse_binary(std::string_view bytes) {
  BundleInfo info;
  if (bytes.size() > UINT32_MAX) return info;
  plist_t raw = nullptr;
  plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return info;
  info.identifier = dict_string(root.get(), "CFBundleIdentifier");
  info.version = dict_string(root.get(), "CFBundleShortVersionString");
  return info;
}

}  // namespace

std::optional<std::string> plist_tag_value(std::string_view text, std::string_view key_tag) {
  constexpr std::string_view open = "<string>", close = "</string>";
  size_t k = text.find(key_tag);
  if (k == std::string_view::npos) return std::nullopt;
  size_t o = text.find(open, k + key_tag.size());
  if (o == std::string_view::npos) return std::nullopt;
  size_t start = o + open.size();
  size_t c = text.find(close, start);
  if (c == std::string_view::npos) return std::nullopt;
  return trim_unicode(text.substr(start, c - start));
}

BundleInfo parse_info_plist(std::string_view bytes) {
  if (bytes.substr(0, 8) == "bplist00") return parse_binary(bytes);
  BundleInfo info;
  if (!is_valid_utf8(bytes)) return info;
  info.identifier = plist_tag_value(bytes, kIdTag);
  info.version = plist_tag_value(bytes, kVersionTag);
  return info;
}

BundleInfo read_info_plist(const std::string& bundle) {
  auto bytes = read_file(path_join(bundle, "Contents/Info.plist"));
  if (!bytes) return {};
  return parse_info_plist(*bytes);
}

}  // namespace qv
