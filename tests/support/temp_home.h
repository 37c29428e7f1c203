#pragma once
// A fresh temporary home folder for one test: <tmp>/Users/alice, with
// Library/Mail so that the access probe answers granted.

#include <string>

namespace qv::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }  // the temporary folder itself
  const std::string& home() const { return home_; }  // .../Users/alice

 private:
  std::string root_;
  std::string home_;
};

// The home folder of the running test (also in $HOME).
const std::string& home();
// A scratch folder outside the home folder, fresh for the running test.
const std::string& scratch();

// Writes a file, creating its parent folders.
void write_text(const std::string& path, const std::string& content);
void make_dirs(const std::string& path);
std::string read_text(const std::string& path);
// The path resolved through the file system (as the scan stores it), or as given.
std::string real_path(const std::string& path);

}  // namespace qv::test
