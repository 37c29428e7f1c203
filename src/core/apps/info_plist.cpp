#include "core/apps/info_plist.h"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/util.h"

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
  // By pointer and length: a UTF-16 string that holds U+0000 would fail the
  // library's own length check in plist_get_string_val and end the process.
  uint64_t length = 0;
  const char* val = plist_get_string_ptr(node, &length);
  if (!val) return std::nullopt;
  const std::string_view s(val, static_cast<size_t>(length));
  if (!is_valid_utf8(s)) return std::nullopt;
  return trim_unicode(s);
}

// A big-endian unsigned number of `n` bytes (1 to 8) at `at`.
uint64_t big_endian(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The binary form: a header, the objects, a table of their offsets and a
// 32-byte trailer (offset width, reference width, object count, top object,
// table offset). Walks every container reached from the top object as the
// library would expand it, with a stack of its own: false when the layout is
// broken, a container would lie deeper than kPlistMaxDepth, or more than
// kPlistMaxObjects objects would be built. A reference cycle is an endless
// depth and so refused too.
bool binary_within_limits(std::string_view b) {
  constexpr size_t kHeader = 8, kTrailer = 32;
  if (b.size() < kHeader + kTrailer) return false;
  const size_t trailer = b.size() - kTrailer;
  const size_t offset_width = static_cast<unsigned char>(b[trailer + 6]);
  const size_t ref_width = static_cast<unsigned char>(b[trailer + 7]);
  const uint64_t count = big_endian(b, trailer + 8, 8);
  const uint64_t top = big_endian(b, trailer + 16, 8);
  const uint64_t table = big_endian(b, trailer + 24, 8);
  if (offset_width < 1 || offset_width > 8 || ref_width < 1 || ref_width > 8) return false;
  if (count == 0 || top >= count || table < kHeader || table > trailer) return false;
  if (count > (trailer - table) / offset_width) return false;

  struct Pending {
    uint64_t object;
    size_t depth;
  };
  std::vector<Pending> stack{{top, 1}};
  size_t built = 1;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const uint64_t off = big_endian(b, table + at.object * offset_width, offset_width);
    if (off < kHeader || off >= trailer) return false;
    const auto marker = static_cast<unsigned char>(b[off]);
    const unsigned type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) continue;  // array, set, dictionary
    uint64_t n = marker & 0xF;
    size_t refs_at = off + 1;
    if (n == 0xF) {  // the count follows as an integer object
      if (refs_at >= trailer) return false;
      const auto int_marker = static_cast<unsigned char>(b[refs_at]);
      if ((int_marker >> 4) != 0x1 || (int_marker & 0xF) > 3) return false;
      const size_t width = size_t{1} << (int_marker & 0xF);
      if (width > trailer - refs_at - 1) return false;
      n = big_endian(b, refs_at + 1, width);
      refs_at += 1 + width;
    }
    if (n > kPlistMaxObjects) return false;
    const uint64_t refs = type == 0xD ? 2 * n : n;  // a dictionary's keys, then its values
    if (refs == 0) continue;
    if (refs > (trailer - refs_at) / ref_width) return false;
    if (at.depth + 1 > kPlistMaxDepth || refs > kPlistMaxObjects - built) return false;
    built += refs;
    for (uint64_t k = 0; k < refs; ++k) {
      const uint64_t child = big_endian(b, refs_at + k * ref_width, ref_width);
      if (child >= count) return false;
      stack.push_back({child, at.depth + 1});
    }
  }
  return true;
}

// The XML form: "<array>" and "<dict>" tags (attributes allowed, a
// self-closing one nests nothing) against their closing tags, counted as
// written, like the value rule's tags.
bool xml_within_limits(std::string_view t) {
  size_t depth = 0;
  size_t tag_end = 0;  // the '>' after the current '<'; found once per stretch
  for (size_t lt = t.find('<'); lt != std::string_view::npos; lt = t.find('<', lt + 1)) {
    std::string_view rest = t.substr(lt + 1);
    const bool closing = !rest.empty() && rest.front() == '/';
    if (closing) rest.remove_prefix(1);
    size_t name = rest.starts_with("array") ? 5 : rest.starts_with("dict") ? 4 : 0;
    if (name == 0) continue;
    if (rest.size() > name && rest[name] != '>' && rest[name] != '/' && rest[name] != ' ' && rest[name] != '\t' &&
        rest[name] != '\n' && rest[name] != '\r')
      continue;  // another tag, such as <dictionary>
    if (tag_end <= lt) tag_end = t.find('>', lt);
    if (tag_end == std::string_view::npos) break;  // an unended tag: nothing further nests
    if (closing) {
      if (depth > 0) --depth;
    } else if (t[tag_end - 1] != '/' && ++depth > kPlistMaxDepth) {
      return false;
    }
  }
  return true;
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
  if (bytes.size() > kInfoPlistCap) return {};
  if (bytes.substr(0, 8) == "bplist00") return binary_within_limits(bytes) ? parse_binary(bytes) : BundleInfo{};
  BundleInfo info;
  if (!is_valid_utf8(bytes) || !xml_within_limits(bytes)) return info;
  info.identifier = plist_tag_value(bytes, kIdTag);
  info.version = plist_tag_value(bytes, kVersionTag);
  return info;
}

BundleInfo read_info_plist(const std::string& bundle) {
  auto bytes = read_file(path_join(bundle, "Contents/Info.plist"), kInfoPlistCap);
  if (!bytes) return {};
  return parse_info_plist(*bytes);
}

}  // namespace qv
