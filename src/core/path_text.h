#pragma once
// Path texts taken apart by components: "/a//b/./c/" has the components
// a, b, c; a leading "." of a relative path stays.

#include <optional>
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

}  // namespace qv
