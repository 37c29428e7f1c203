#pragma once
// The helpers of path text: paths taken apart, compared and put together
// as written, without asking the file system. "/a//b/./c/" has the
// components a, b, c; a leading "." of a relative path stays. Every helper
// works on raw bytes (names need not be UTF-8).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Every piece between the "/" as written, empty ones left out and "." and
// ".." kept: "/a//./b/" gives a, ., b.
inline std::vector<std::string_view> path_pieces(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

inline std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && (c != "." || i == 0)) out.push_back(c);
    i = j + 1;
  }
  return out;
}

// Equal component by component (and both absolute or both relative).
inline bool same_path(std::string_view a, std::string_view b) {
  bool abs_a = !a.empty() && a[0] == '/', abs_b = !b.empty() && b[0] == '/';
  return abs_a == abs_b && path_components(a) == path_components(b);
}

// The last component when it is a plain name (not "." or ".."): "/a/b/" and
// "/a/b/." give "b"; nothing for "/", "", "." or a path ending in "..".
inline std::optional<std::string_view> last_component(std::string_view p) {
  auto comps = path_components(p);
  if (comps.empty() || comps.back() == "." || comps.back() == "..") return std::nullopt;
  return comps.back();
}

// The folder part of a path, its trailing "/" and "/." pieces dropped first:
// "/a//b//" gives "/a", "/a" gives "/", a bare name gives "" (the current
// folder); nothing for "/" or "".
inline std::optional<std::string> parent_path(std::string_view p) {
  for (;;) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    else if (p.size() > 1 && p.ends_with("/.")) p.remove_suffix(2);
    else break;
  }
  if (p == ".") return std::string();
  if (p.empty() || p == "/") return std::nullopt;
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

// Joins two path pieces with one "/": the leading "/" of `b` are dropped,
// one is added after `a` unless it ends with one; an empty `a` gives `b`.
inline std::string path_join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out.append(b);
  return out;
}

// `path` equals `root` or begins with root followed by "/" (as written: no
// piece is resolved or collapsed).
inline bool is_under(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// Every run of "/" written as one: "//a///b/" gives "/a/b/".
inline std::string collapse_slashes(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p)
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  return out;
}

// A path as the path part of a URL: every byte but the unreserved ones
// (letters, digits, "-", ".", "_", "~") and "/" written as "%" and two
// upper-case hex digits, so that blanks, quotes, "%", "#" and bytes that are
// not UTF-8 all survive: "/a b/ü" gives "/a%20b/%C3%BC".
inline std::string percent_encode_path(std::string_view p) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size());
  for (char ch : p) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace qv
