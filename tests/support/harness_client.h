#pragma once
// Drives build/quorvanta-harness: requests in, answers and events out.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::test {

using OJson = nlohmann::ordered_json;

// Fill the members one by one (designated initializers warn under -Wextra).
struct HarnessOptions {
  std::vector<std::string> args;               // platform flags
  std::map<std::string, std::string> env;      // added to / replacing the environment
  std::vector<std::string> unset_env;          // removed from the environment
  std::vector<std::string> wrapper;            // a command that runs the harness (e.g. setpriv ...)
};

struct Answer {
  bool ok = false;
  OJson value;        // on success
  std::string raw;    // the value's exact text on success
  std::string error;  // on failure
  std::string line;   // the whole answer line
};

class Harness {
 public:
  // HOME defaults to the running test's home, PATH to the stand-ins first.
  explicit Harness(HarnessOptions opts = {});
  ~Harness();

  // Sends one request and waits for its answer (events seen meanwhile are kept).
  Answer call(const std::string& cmd, const OJson& args = OJson::object());
  Answer call_raw_args(const std::string& cmd, const std::string& args_json);
  // Sends a raw line and answers the next non-event line.
  std::string send_line(const std::string& line);
  // Waits for the next event with this name (any event when name is empty).
  std::optional<OJson> wait_event(const std::string& name,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Every event line received so far, in order, as parsed objects.
  const std::vector<OJson>& events() const { return events_; }
  std::vector<std::string> event_lines() const { return event_lines_; }
  // Closes standard input and waits for the exit status.
  int close_and_wait();

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void take_event(const std::string& line);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buf_;
  std::vector<OJson> events_;
  std::vector<std::string> event_lines_;
  size_t event_cursor_ = 0;
  long next_id_ = 1;
};

}  // namespace qv::test
