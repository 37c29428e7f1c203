/*
 * Creates a per-test temporary root holding a home at Users/alice with Library/Mail and a sibling
 * scratch folder, and deletes the whole root on destruction; the free functions are small file
 * helpers.
 */
#include "support/temp_home.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qv::test {

TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "qv-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX suffix in place, so tmpl then holds the created folder's path.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  home_ = root_ + "/Users/alice";
  fs::create_directories(home_ + "/Library/Mail");
  fs::create_directories(root_ + "/scratch");
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

void write_text(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << content;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  // If resolution fails, for example because the path does not exist, the input comes back
  // unchanged.
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace qv::test
