// The page in a browser: serves the embedded page files over loopback HTTP,
// adds a bridge script that gives the page the window's page-side interface,
// and answers its command calls from the same command table.

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/base/locked.h"
#include "hosts/host_common.h"
#include "bridge/assets.h"
#include "bridge/bridge.h"
#include "bridge/page_scripts.h"

namespace {

constexpr const char* kBridgePath = "/__quorvanta__/bridge.js";
constexpr const char* kTokenHeader = "X-Quorvanta-Token";

// How long a client may take to send a request's header and body, how long a
// write may wait for it to read, and how many connections and event streams
// are served at once. Slow or idle clients are cut off at the deadline, so
// that a few of them cannot hold every connection slot; event streams have a
// cap of their own and hold no slot of the request connections.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
constexpr int kWriteTimeoutMs = 10000;
constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxEventStreams = 32;

// Broadcast events, written to every open /events stream in publishing order.
class EventHub : public qv::EventSink {
 public:
  struct Client {
    qv::Mutex mu;
    std::condition_variable cv;
    std::deque<std::string> frames QV_GUARDED_BY(mu);
  };

  void emit(std::string_view name, std::string payload) override {
    std::string frame = "event: ";
    for (char c : name) frame += (c == '\n' || c == '\r') ? ' ' : c;
    frame += "\ndata: " + payload + "\n\n";
    qv::MutexLock g(mu_);
    for (auto& c : clients_) {
      {
        qv::MutexLock cg(c->mu);
        c->frames.push_back(frame);
      }
      c->cv.notify_one();
    }
  }

  // A new stream, or nothing when `limit` streams are open already.
  std::shared_ptr<Client> subscribe(size_t limit) {
    qv::MutexLock g(mu_);
    if (clients_.size() >= limit) return nullptr;
    auto c = std::make_shared<Client>();
    clients_.push_back(c);
    return c;
  }

  void unsubscribe(const std::shared_ptr<Client>& c) {
    qv::MutexLock g(mu_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (*it == c) {
        clients_.erase(it);
        break;
      }
    }
  }

 private:
  // Taken before a client's own lock.
  qv::Mutex mu_;
  std::vector<std::shared_ptr<Client>> clients_ QV_GUARDED_BY(mu_);
};

// Commands run one at a time, in arrival order, on one thread.
class CommandThread {
 public:
  CommandThread() : thread_([this] { loop(); }) { thread_.detach(); }

  qv::Outcome run(std::function<void(qv::shell::ReplyFn)> job) {
    auto promise = std::make_shared<std::promise<qv::Outcome>>();
    auto answer = promise->get_future();
    {
      qv::MutexLock g(mu_);
      jobs_.push_back([job = std::move(job), promise] {
        auto once = std::make_shared<bool>(false);
        job([promise, once](qv::Outcome r) {
          if (*once) return;
          *once = true;
          promise->set_value(std::move(r));
        });
      });
    }
    cv_.notify_one();
    return answer.get();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        qv::MutexLock lk(mu_);
        while (jobs_.empty()) lk.wait(cv_);
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  qv::Mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_ QV_GUARDED_BY(mu_);
  std::thread thread_;
};

// Answers for the next picker calls: null (cancelled), a path or a list.
class PickerAnswers {
 public:
  void add(const qv::Json& answers) {
    qv::MutexLock g(mu_);
    for (const auto& a : answers) queue_.push_back(qv::to_compact(a));
  }
  std::string next() {
    qv::MutexLock g(mu_);
    if (queue_.empty()) return "null";
    std::string a = std::move(queue_.front());
    queue_.pop_front();
    return a;
  }

 private:
  qv::Mutex mu_;
  std::deque<std::string> queue_ QV_GUARDED_BY(mu_);
};

bool valid_picker_answer(const qv::Json& a) {
  if (a.is_null() || a.is_string()) return true;
  if (!a.is_array()) return false;
  for (const auto& p : a)
    if (!p.is_string()) return false;
  return true;
}

void send_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("\"forbidden\"", "application/json");
}

std::string with_bridge(const std::string& page) {
  const std::string tag = std::string("<script src=\"") + kBridgePath + "\"></script>";
  const auto head = page.find("<head>");
  if (head == std::string::npos) return tag + page;
  std::string out = page;
  out.insert(head + 6, "\n    " + tag);
  return out;
}

// The request body. A request without a length and without chunks has none
// (the reader is not asked then: it would refuse such a request).
std::optional<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& reader) {
  std::string body;
  const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  if (!req.has_header("Content-Length") && !chunked) return body;
  constexpr size_t kLimit = 64u << 20;
  const bool ok = reader([&](const char* data, size_t len) {
    if (body.size() + len > kLimit) return false;
    body.append(data, len);
    return true;
  });
  if (!ok) return std::nullopt;
  return body;
}

// The argument object of a POST body: an empty body counts as {}.
qv::Result<qv::Json> parse_body(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return qv::Json::object();
  return qv::parse_json(body);
}

// The array under `key` of a body that is a JSON object; nothing otherwise.
std::optional<qv::Json> body_array(const std::optional<std::string>& text, const char* key) {
  if (!text) return std::nullopt;
  qv::Result<qv::Json> body = qv::parse_json(*text);
  if (!body || !body->is_object()) return std::nullopt;
  auto it = body->find(key);
  if (it == body->end() || !it->is_array()) return std::nullopt;
  return std::move(*it);
}

// A client that went away must not end the process with SIGPIPE.
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// One accepted connection. Every read of the request's header and body must
// end before one deadline counted from the connection's start, however slowly
// the bytes trickle in; writes wait a bounded time for the client to read.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(int sock)
      : sock_(sock), deadline_(std::chrono::steady_clock::now() + kRequestDeadline) {}

  bool is_readable() const override { return wait_for(POLLIN, remaining_ms()); }
  bool is_writable() const override { return wait_for(POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    for (;;) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      ssize_t n = ::send(sock_, ptr, size, kNoSignal);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  int remaining_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  bool wait_for(short events, int timeout_ms) const {
    pollfd p{sock_, events, 0};
    for (;;) {
      int n = ::poll(&p, 1, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  void address(bool remote, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int r = remote ? ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len)
                   : ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
    char buf[INET_ADDRSTRLEN] = "";
    if (r == 0 && a.sin_family == AF_INET) ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    ip = buf;
    port = r == 0 ? ntohs(a.sin_port) : -1;
  }

  int sock_;
  std::chrono::steady_clock::time_point deadline_;
};

// A count of free connection slots; the accept loop waits for one.
class Slots {
 public:
  explicit Slots(size_t n) : free_(n) {}
  void acquire() {
    qv::MutexLock lk(mu_);
    while (free_ == 0) lk.wait(cv_);
    --free_;
  }
  void release() {
    {
      qv::MutexLock g(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  qv::Mutex mu_;
  std::condition_variable cv_;
  size_t free_ QV_GUARDED_BY(mu_);
};

// The slot that the connection served on this thread holds, until it is
// given back early (an event stream) or the connection ends.
thread_local std::function<void()> t_release_slot;

void release_connection_slot() {
  if (auto release = std::move(t_release_slot)) {
    t_release_slot = nullptr;
    release();
  }
}

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "quorvanta-devhost: %s\n", what.c_str());
  std::exit(2);
}

struct Options {
  int port = 0;
  std::string token;
};

Options read_options(int argc, char** argv) {
  std::vector<std::string> rest = qv::apply_settings_flags(argc, argv, "quorvanta-devhost");
  Options o;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if ((a == "--port" || a == "--token") && i + 1 >= rest.size()) usage_error(a + " needs a value");
    if (a == "--port") {
      const std::string& v = rest[++i];
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) usage_error("bad port " + v);
      o.port = static_cast<int>(n);
    } else if (a == "--token") {
      o.token = rest[++i];
      if (o.token.empty()) usage_error("the token must not be empty");
      for (char c : o.token)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) usage_error("the token must be printable, without blanks");
    } else {
      usage_error("unknown argument " + a);
    }
  }
  if (o.token.empty()) o.token = qv::shell::new_bridge_key().substr(0, 32);
  return o;
}

// The page files, decompressed once; nothing when one is damaged.
std::optional<std::map<std::string, std::string>> page_files() {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < qv::kEmbeddedFileCount; ++i) {
    const qv::EmbeddedFile& f = qv::kEmbeddedFiles[i];
    auto bytes = qv::decompress_embedded(f);
    if (!bytes) {
      std::fprintf(stderr, "quorvanta-devhost: the embedded file %s is damaged\n", f.path);
      return std::nullopt;
    }
    files.emplace(std::string(f.path, f.path_len), std::move(*bytes));
  }
  return files;
}

// The server: the routes of the devhost over connections that it accepts and
// serves itself, one request per connection, each on a thread of its own.
class Devhost : public httplib::Server {
 public:
  Devhost(std::string token, std::map<std::string, std::string> files)
      : token_(std::move(token)),
        files_(std::move(files)),
        log_(qv::settings().log_file),
        events_(std::make_shared<EventHub>()),
        ctx_{std::make_shared<qv::AppScan>(), &monitor_, events_},
        router_(&qv::dispatch_command),
        slots_(kMaxConnections) {
    entry_page_ = with_bridge(files_.count("/index.html") ? files_["/index.html"] : std::string());
    bridge_script_ = qv::shell::devhost_page_script();
    add_dialog_plugin();
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return check_access(req, res); });
    Post(R"(/invoke/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { handle_invoke(req, res, reader); });
    Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    Post("/test/picker", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { handle_picker(req, res, reader); });
    Post("/test/drop", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { handle_drop(req, res, reader); });
    Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle_page_file(req, res); });
  }

  // Binds 127.0.0.1 (port 0: any free one); answers the port, or -1.
  int bind(int port) {
    int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0) {
      // Room for a burst of connections while every slot is taken (the
      // library listens with a queue of five).
      ::listen(svr_sock_, 128);
      bound_host_ = "127.0.0.1:" + std::to_string(bound);
      bound_origin_ = "http://" + bound_host_;
    }
    return bound;
  }

  // Accepts connections until the listening socket fails.
  void serve() {
    for (;;) {
      slots_.acquire();
      int sock = -1;
      do sock = ::accept(svr_sock_, nullptr, nullptr);
      while (sock < 0 && (errno == EINTR || errno == ECONNABORTED));
      if (sock < 0) return;
      ::fcntl(sock, F_SETFD, FD_CLOEXEC);
      // An answer goes out as a header and a body in separate writes: without
      // this the body waits for the client's delayed acknowledgement.
      const int nodelay = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
#ifdef SO_NOSIGPIPE
      const int on = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
      std::thread([this, sock] { serve_connection(sock); }).detach();
    }
  }

 private:
  void serve_connection(int sock) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    t_release_slot = [this, once] {
      if (!once->exchange(true)) slots_.release();
    };
    ConnectionStream stream(sock);
    bool closed = true;
    process_request(stream, /*close_connection=*/true, closed, nullptr);
    release_connection_slot();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

  void add_dialog_plugin() {
    qv::shell::Plugin dialog;
    dialog.name = "dialog";
    // Message boxes are the browser's own (the bridge script shows them); the
    // pickers answer what the test queued.
    dialog.call = [this](std::string_view cmd, const qv::Json&, qv::shell::ReplyFn& done) {
      if (cmd == "open" || cmd == "save") done(qv::Outcome{true, picker_.next()});
      else if (cmd == "message") done(qv::Outcome{true, "null"});
      else if (cmd == "ask" || cmd == "confirm") done(qv::Outcome{true, "false"});
      else return false;
      return true;
    };
    router_.add_plugin(std::move(dialog));
  }

  bool token_ok(const httplib::Request& req, bool query_allowed) const {
    std::string given = req.get_header_value(kTokenHeader);
    if (given.empty() && query_allowed && req.has_param("token")) given = req.get_param_value("token");
    return !given.empty() && qv::shell::keys_equal(given, token_);
  }

  // The address and the site are checked before anything else.
  HandlerResponse check_access(const httplib::Request& req, httplib::Response& res) const {
    if (req.get_header_value("Host") != bound_host_) {
      forbid(res);
      return HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != bound_origin_) {
      forbid(res);
      return HandlerResponse::Handled;
    }
    // Everything below /invoke/, /events and /test/ needs the token, whatever
    // the method and whether or not such a route exists.
    const std::string& p = req.path;
    const bool events = p == "/events" || p.rfind("/events/", 0) == 0;
    if ((events || p.rfind("/invoke/", 0) == 0 || p.rfind("/test/", 0) == 0) && !token_ok(req, events)) {
      forbid(res);
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  void handle_invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    // Answers go out as they are, as the window hands them to the page: the
    // library would otherwise compress them with Brotli at its slowest
    // setting, which costs more than a large answer takes to make. The
    // request object is the server's own (non-const) one.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    const std::string cmd = req.matches[1];
    const std::optional<std::string> body = read_body(req, reader);
    if (!body) return send_json(res, 400, qv::json_string("bad request: the body could not be read"));
    qv::Result<qv::Json> parsed = parse_body(*body);
    if (!parsed) {
      const std::string why = parsed.error() == "not valid JSON" ? "not JSON" : parsed.error();
      return send_json(res, 400, qv::json_string("bad request: the body is " + why));
    }
    const qv::Json& args = *parsed;
    qv::Outcome r = commands_.run([&](qv::shell::ReplyFn done) {
      log_.write(cmd, qv::to_compact(args));
      router_.route(ctx_, cmd, args, std::move(done));
    });
    if (r.ok) send_json(res, 200, r.text.empty() ? "null" : r.text);
    else send_json(res, 400, qv::json_string(r.text));
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, true)) return forbid(res);
    auto client = events_->subscribe(kMaxEventStreams);
    if (!client) return send_json(res, 503, qv::json_string("too many event streams are open"));
    // A stream stays open for as long as the page does: it gives its
    // connection slot back at once.
    release_connection_slot();
    auto first = std::make_shared<bool>(true);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client, first](size_t, httplib::DataSink& sink) {
          if (*first) {
            *first = false;
            static const char hello[] = ": open\n\n";
            return sink.write(hello, sizeof hello - 1);
          }
          std::string out;
          {
            qv::MutexLock lk(client->mu);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (client->frames.empty() && lk.wait_until(client->cv, until)) {
            }
            while (!client->frames.empty()) {
              out += client->frames.front();
              client->frames.pop_front();
            }
          }
          if (out.empty()) out = ": ping\n\n";
          return sink.write(out.data(), out.size());
        },
        [events = events_, client](bool) { events->unsubscribe(client); });
  }

  void handle_picker(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    const std::optional<qv::Json> answers = body_array(read_body(req, reader), "answers");
    if (!answers) return send_json(res, 400, qv::json_string("bad request: expected {\"answers\":[…]}"));
    for (const auto& a : *answers)
      if (!valid_picker_answer(a))
        return send_json(res, 400, qv::json_string("bad request: an answer is null, a path or a list of paths"));
    picker_.add(*answers);
    send_json(res, 200, "null");
  }

  void handle_drop(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    const std::optional<qv::Json> list = body_array(read_body(req, reader), "paths");
    std::vector<std::string> paths;
    bool ok = list.has_value();
    if (ok)
      for (const auto& p : *list) {
        if (!p.is_string()) ok = false;
        else paths.push_back(p.get_ref<const std::string&>());
      }
    if (!ok) return send_json(res, 400, qv::json_string("bad request: expected {\"paths\":[…]}"));
    events_->emit("drag-drop", qv::shell::drop_payload(paths, 0, 0));
    send_json(res, 200, "null");
  }

  // The page files; nothing here reaches the file system.
  void handle_page_file(const httplib::Request& req, httplib::Response& res) const {
    res.set_header("Cache-Control", "no-store");
    if (req.path == "/" || req.path == "/index.html") return res.set_content(entry_page_, "text/html");
    if (req.path == kBridgePath) return res.set_content(bridge_script_, "text/javascript");
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      return res.set_content("not found", "text/plain");
    }
    res.set_content(it->second, std::string(qv::content_type_for(req.path)));
  }

  std::string token_;
  std::map<std::string, std::string> files_;
  std::string entry_page_;
  std::string bridge_script_;
  std::string bound_host_;  // "127.0.0.1:<port>", set once bound
  std::string bound_origin_;
  qv::CallLog log_;
  std::shared_ptr<EventHub> events_;
  qv::MonitorHist monitor_;
  qv::CommandContext ctx_;
  PickerAnswers picker_;
  qv::shell::Router router_;
  CommandThread commands_;
  Slots slots_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  auto files = page_files();
  if (!files) return 1;
  // Lives until the process ends; connection threads may still use it.
  auto* host = new Devhost(options.token, std::move(*files));
  const int bound = host->bind(options.port);
  if (bound <= 0) {
    std::fprintf(stderr, "quorvanta-devhost: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::printf("listening http://127.0.0.1:%d/ token %s\n", bound, options.token.c_str());
  std::fflush(stdout);
  host->serve();
  std::fflush(stdout);
  std::_Exit(0);
}
