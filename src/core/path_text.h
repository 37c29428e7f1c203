#pragma once
// Path texts taken apart by components: "/a//b/./c/" has the components
// a, b, c; a leading "." of a relative path stays.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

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

// The last component when it is a plain name (not "." or ".."); none for "/".
inline std::optional<std::string_view> file_name(std::string_view p) {
  auto comps = path_components(p);
  if (comps.empty() || comps.back() == "." || comps.back() == "..") return std::nullopt;
  return comps.back();
}

// The last component as raw bytes when it names a file or folder: trailing
// "/" and "/." pieces name the same folder ("/a/b/" and "/a/b/." give "b");
// nothing for "/", "." or an empty text, and nothing when it is "..".
inline std::optional<std::string> last_component(std::string_view path) {
  for (;;) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    else if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") path.remove_suffix(2);
    else break;
  }
  if (path.empty() || path == ".") return std::nullopt;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return std::string(name);
}

// The folder part of a path, after trailing "/" and "/." pieces: "/a/b/"
// gives "/a", "/a" gives "/", a bare name gives "" (the current folder), "."
// gives ""; nothing for the root or an empty text.
inline std::optional<std::string> parent_path(std::string_view path) {
  std::string_view p = path;
  for (;;) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    else if (p.size() > 1 && p.ends_with("/.")) p.remove_suffix(2);
    else break;
  }
  if (p == ".") return std::string();
  if (p.empty() || p == "/") return std::nullopt;
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

}  // namespace qv
