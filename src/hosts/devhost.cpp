// The page in a browser: serves the embedded page files over loopback HTTP,
// adds a bridge script that gives the page the window's page-side interface,
// and answers its command calls from the same command table.

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "hosts/host_common.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/page_scripts.h"

namespace {

constexpr const char* kBridgePath = "/__quorvanta__/bridge.js";
constexpr const char* kTokenHeader = "X-Quorvanta-Token";

// Broadcast events, written to every open /events stream in publishing order.
class EventHub : public qv::EventSink {
 public:
  struct Client {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> frames;
  };

  void emit(std::string_view name, std::string payload) override {
    std::string frame = "event: ";
    for (char c : name) frame += (c == '\n' || c == '\r') ? ' ' : c;
    frame += "\ndata: " + payload + "\n\n";
    std::lock_guard g(mu_);
    for (auto& c : clients_) {
      {
        std::lock_guard cg(c->mu);
        c->frames.push_back(frame);
      }
      c->cv.notify_one();
    }
  }

  std::shared_ptr<Client> subscribe() {
    auto c = std::make_shared<Client>();
    std::lock_guard g(mu_);
    clients_.push_back(c);
    return c;
  }

  void unsubscribe(const std::shared_ptr<Client>& c) {
    std::lock_guard g(mu_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (*it == c) {
        clients_.erase(it);
        break;
      }
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Client>> clients_;
};

// Commands run one at a time, in arrival order, on one thread.
class CommandThread {
 public:
  CommandThread() : thread_([this] { loop(); }) { thread_.detach(); }

  qv::Outcome run(std::function<void(qv::shell::ReplyFn)> job) {
    auto promise = std::make_shared<std::promise<qv::Outcome>>();
    auto answer = promise->get_future();
    {
      std::lock_guard g(mu_);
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
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

// Answers for the next picker calls: null (cancelled), a path or a list.
class PickerAnswers {
 public:
  void add(const qv::Json& answers) {
    std::lock_guard g(mu_);
    for (const auto& a : answers) queue_.push_back(qv::to_compact(a));
  }
  std::string next() {
    std::lock_guard g(mu_);
    if (queue_.empty()) return "null";
    std::string a = std::move(queue_.front());
    queue_.pop_front();
    return a;
  }

 private:
  std::mutex mu_;
  std::deque<std::string> queue_;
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

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "quorvanta-devhost: %s\n", what.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> rest = qv::apply_settings_flags(argc, argv, "quorvanta-devhost");
  int port = 0;
  std::string token;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if ((a == "--port" || a == "--token") && i + 1 >= rest.size()) usage_error(a + " needs a value");
    if (a == "--port") {
      const std::string& v = rest[++i];
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) usage_error("bad port " + v);
      port = static_cast<int>(n);
    } else if (a == "--token") {
      token = rest[++i];
      if (token.empty()) usage_error("the token must not be empty");
      for (char c : token)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) usage_error("the token must be printable, without blanks");
    } else {
      usage_error("unknown argument " + a);
    }
  }
  if (token.empty()) token = qv::shell::new_bridge_key().substr(0, 32);

  // The page files, decompressed once.
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < qv::kEmbeddedFileCount; ++i) {
    const qv::EmbeddedFile& f = qv::kEmbeddedFiles[i];
    auto bytes = qv::decompress_embedded(f);
    if (!bytes) {
      std::fprintf(stderr, "quorvanta-devhost: the embedded file %s is damaged\n", f.path);
      return 1;
    }
    files.emplace(std::string(f.path, f.path_len), std::move(*bytes));
  }
  const std::string entry_page = with_bridge(files.count("/index.html") ? files["/index.html"] : std::string());
  const std::string bridge_script = qv::shell::devhost_page_script();

  qv::CallLog log(qv::settings().log_file);
  auto events = std::make_shared<EventHub>();
  qv::MonitorHist monitor;
  qv::CommandContext ctx{std::make_shared<qv::AppScan>(), &monitor, events};
  PickerAnswers picker;

  qv::shell::Router router(&qv::dispatch_command);
  qv::shell::Plugin dialog;
  dialog.name = "dialog";
  // Message boxes are the browser's own (the bridge script shows them); the
  // pickers answer what the test queued.
  dialog.call = [&picker](std::string_view cmd, const qv::Json&, qv::shell::ReplyFn& done) {
    if (cmd == "open" || cmd == "save") done(qv::Outcome{true, picker.next()});
    else if (cmd == "message") done(qv::Outcome{true, "null"});
    else if (cmd == "ask" || cmd == "confirm") done(qv::Outcome{true, "false"});
    else return false;
    return true;
  };
  router.add_plugin(std::move(dialog));
  CommandThread commands;

  httplib::Server srv;
  srv.new_task_queue = [] { return new httplib::ThreadPool(32); };
  std::string bound_host;  // "127.0.0.1:<port>", set once bound
  std::string bound_origin;

  auto token_ok = [&token](const httplib::Request& req, bool query_allowed) {
    std::string given = req.get_header_value(kTokenHeader);
    if (given.empty() && query_allowed && req.has_param("token")) given = req.get_param_value("token");
    return !given.empty() && qv::shell::keys_equal(given, token);
  };

  // The address and the site are checked before anything else.
  srv.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != bound_host) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != bound_origin) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Everything below /invoke/, /events and /test/ needs the token, whatever
    // the method and whether or not such a route exists.
    const std::string& p = req.path;
    const bool events = p == "/events" || p.rfind("/events/", 0) == 0;
    if ((events || p.rfind("/invoke/", 0) == 0 || p.rfind("/test/", 0) == 0) && !token_ok(req, events)) {
      forbid(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  srv.Post(R"(/invoke/(.+))", [&](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    const std::string cmd = req.matches[1];
    const std::optional<std::string> body = read_body(req, reader);
    if (!body) return send_json(res, 400, qv::json_string("bad request: the body could not be read"));
    qv::Json args = qv::Json::object();
    if (body->find_first_not_of(" \t\r\n") != std::string::npos) {
      args = qv::Json::parse(*body, nullptr, false);
      if (args.is_discarded()) return send_json(res, 400, qv::json_string("bad request: the body is not JSON"));
    }
    qv::Outcome r = commands.run([&](qv::shell::ReplyFn done) {
      log.write(cmd, qv::to_compact(args));
      router.route(ctx, cmd, args, std::move(done));
    });
    if (r.ok) send_json(res, 200, r.text.empty() ? "null" : r.text);
    else send_json(res, 400, qv::json_string(r.text));
  });

  srv.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req, true)) return forbid(res);
    auto client = events->subscribe();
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
            std::unique_lock lk(client->mu);
            client->cv.wait_for(lk, std::chrono::seconds(10), [&] { return !client->frames.empty(); });
            while (!client->frames.empty()) {
              out += client->frames.front();
              client->frames.pop_front();
            }
          }
          if (out.empty()) out = ": ping\n\n";
          return sink.write(out.data(), out.size());
        },
        [events, client](bool) { events->unsubscribe(client); });
  });

  srv.Post("/test/picker", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    const std::optional<std::string> text = read_body(req, reader);
    qv::Json body = text ? qv::Json::parse(*text, nullptr, false) : qv::Json();
    auto it = body.is_object() ? body.find("answers") : body.end();
    if (!body.is_object() || it == body.end() || !it->is_array())
      return send_json(res, 400, qv::json_string("bad request: expected {\"answers\":[…]}"));
    for (const auto& a : *it)
      if (!valid_picker_answer(a))
        return send_json(res, 400, qv::json_string("bad request: an answer is null, a path or a list of paths"));
    picker.add(*it);
    send_json(res, 200, "null");
  });

  srv.Post("/test/drop", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (!token_ok(req, false)) return forbid(res);
    const std::optional<std::string> text = read_body(req, reader);
    qv::Json body = text ? qv::Json::parse(*text, nullptr, false) : qv::Json();
    auto it = body.is_object() ? body.find("paths") : body.end();
    std::vector<std::string> paths;
    bool ok = body.is_object() && it != body.end() && it->is_array();
    if (ok)
      for (const auto& p : *it) {
        if (!p.is_string()) ok = false;
        else paths.push_back(p.get<std::string>());
      }
    if (!ok) return send_json(res, 400, qv::json_string("bad request: expected {\"paths\":[…]}"));
    events->emit("drag-drop", qv::shell::drop_payload(paths, 0, 0));
    send_json(res, 200, "null");
  });

  // The page files; nothing here reaches the file system.
  srv.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (req.path == "/" || req.path == "/index.html") return res.set_content(entry_page, "text/html");
    if (req.path == kBridgePath) return res.set_content(bridge_script, "text/javascript");
    auto it = files.find(req.path);
    if (it == files.end()) {
      res.status = 404;
      return res.set_content("not found", "text/plain");
    }
    res.set_content(it->second, std::string(qv::content_type_for(req.path)));
  });

  int bound = port == 0 ? srv.bind_to_any_port("127.0.0.1") : (srv.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "quorvanta-devhost: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  bound_host = "127.0.0.1:" + std::to_string(bound);
  bound_origin = "http://" + bound_host;
  std::printf("listening http://127.0.0.1:%d/ token %s\n", bound, token.c_str());
  std::fflush(stdout);
  srv.listen_after_bind();
  std::fflush(stdout);
  std::_Exit(0);
}
