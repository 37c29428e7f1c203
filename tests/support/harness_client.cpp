/*
 * Runs the harness binary as a child process with pipes on stdin and stdout, and sends one JSON
 * request per line. Calls are synchronous: send_line writes a request and reads until a line that
 * is not an event. Any line beginning {"event": read along the way is queued. call_raw_args checks
 * that the answer's id matches. wait_event first hands out queued events, then reads more, and
 * throws on any non-event line. close_and_wait closes stdin and reaps the child. The destructor
 * does the same, waiting up to 5 s before SIGKILL.
 */
#include "support/harness_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/temp_home.h"

extern char** environ;

namespace qv::test {

Harness::Harness(HarnessOptions opts) {
  // The child's environment is this process's environment with HOME set to home(). opts.env
  // overrides on top of that, and unset_env removes keys last, so it wins over both. Entries
  // without '=' are dropped.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["HOME"] = home();
  for (auto& [k, v] : opts.env) env[k] = v;
  for (auto& k : opts.unset_env) env.erase(k);
  std::vector<std::string> env_strs;
  for (auto& [k, v] : env) env_strs.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_strs and argv_strs, which stay alive through posix_spawnp.
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Any wrapper goes first, so the wrapper program is what gets spawned, with the harness path as
  // its argument.
  std::vector<std::string> argv_strs = opts.wrapper;
  argv_strs.push_back(QV_HARNESS_PATH);
  for (auto& a : opts.args) argv_strs.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_strs) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the unused pipe ends out of the child. The dup2'ed fds 0 and 1 do not inherit
  // the flag.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  if (posix_spawnp(&pid_, argv_strs[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start the harness");
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  ::signal(SIGPIPE, SIG_IGN);
}

Harness::~Harness() {
  if (in_fd_ >= 0) ::close(in_fd_);
  if (pid_ > 0) {
    int st;
    // The harness exits at the end of its input; give it a moment, then stop it.
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(10000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

// A complete buffered line is returned first. A poll timeout or interruption loops back to the
// deadline check. EOF or a read error returns nullopt and leaves any partial line in buf_.
std::optional<std::string> Harness::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) continue;
    char tmp[65536];
    ssize_t n = ::read(out_fd_, tmp, sizeof tmp);
    if (n <= 0) return std::nullopt;
    buf_.append(tmp, static_cast<size_t>(n));
  }
}

// Keeps the line both as text and parsed. Text that is not valid JSON throws here.
void Harness::take_event(const std::string& line) {
  event_lines_.push_back(line);
  events_.push_back(OJson::parse(line));
}

std::string Harness::send_line(const std::string& line) {
  std::string l = line + "\n";
  if (::write(in_fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) throw std::runtime_error("write");
  for (;;) {
    // Each read may wait up to 120 s. Events that arrive before the answer are queued for
    // wait_event.
    auto got = read_line(std::chrono::seconds(120));
    if (!got) throw std::runtime_error("no answer from the harness");
    if (got->rfind("{\"event\":", 0) == 0) {
      take_event(*got);
      continue;
    }
    return *got;
  }
}

Answer Harness::call_raw_args(const std::string& cmd, const std::string& args_json) {
  long id = next_id_++;
  // cmd is dumped as a JSON string so it is escaped. args_json is spliced in verbatim, so it must
  // already be valid JSON.
  std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":" + OJson(cmd).dump() + ",\"args\":" + args_json + "}";
  Answer a;
  a.line = send_line(line);
  OJson j = OJson::parse(a.line);
  if (j.at("id") != id) throw std::runtime_error("answer for another id: " + a.line);
  a.ok = j.at("ok").get<bool>();
  if (a.ok) {
    a.value = j.at("value");
    std::string prefix = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":";
    // Assumes the answer starts with exactly the id, ok and value prefix and ends with '}'. For
    // {"id":3,"ok":true,"value":null}, raw is "null".
    a.raw = a.line.substr(prefix.size(), a.line.size() - prefix.size() - 1);
  } else {
    a.error = j.at("error").get<std::string>();
  }
  return a;
}

Answer Harness::call(const std::string& cmd, const OJson& args) { return call_raw_args(cmd, args.dump()); }

std::optional<OJson> Harness::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // event_cursor_ moves past events that don't match, so those are skipped by later waits too.
    // An empty name matches any event.
    while (event_cursor_ < events_.size()) {
      const OJson& e = events_[event_cursor_++];
      if (name.empty() || e.at("event") == name) return e;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = read_line(left);
    if (!line) return std::nullopt;
    if (line->rfind("{\"event\":", 0) == 0) take_event(*line);
    else throw std::runtime_error("unexpected line: " + *line);
  }
}

int Harness::close_and_wait() {
  ::close(in_fd_);
  in_fd_ = -1;
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
  // An exit gives its code, and death by a signal gives 128 plus the signal number. The destructor
  // then finds in_fd_ and pid_ at -1 and only closes out_fd_.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace qv::test
