/*
 * Builds and runs the GTK and WebKit window shell. Builder collects plugins, the shared scan and
 * monitor state, a dispatch function and a setup hook. run() checks these, wraps each plugin call
 * in a permission check, creates the single App with its web context, makes one window per config,
 * runs the setup hook, shows the windows and enters the GTK main loop. The App is reached through
 * g_app, which the permission checks and event delivery read. run_app wires the standard plugins
 * and ends the process directly once the loop returns or fails.
 */
#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "core/commands/dispatcher.h"
#include "core/base/paths.h"
#include "core/base/util.h"
#include "bridge/page_scripts.h"

namespace qv::shell {

namespace {

App* g_app = nullptr;

// Broadcast events from any thread, handed to the main loop in order.
class ShellEvents : public EventSink {
 public:
  ShellEvents()
      : queue_([this] {
          // The queue calls this to ask for a drain; the idle callback then runs on the GTK main
          // loop with this sink as its data.
          g_idle_add_full(G_PRIORITY_DEFAULT, &ShellEvents::on_idle, this, nullptr);
        }) {}
  void emit(std::string_view name, std::string payload) override {
    queue_.push(std::string(name), std::move(payload));
  }

 private:
  static gboolean on_idle(gpointer self) {
    static_cast<ShellEvents*>(self)->queue_.drain([](const std::string& name, const std::string& payload) {
      // Events that arrive while no App is registered are drained and dropped.
      if (App* app = current_app()) app->deliver_event(name, payload);
    });
    // Removed after one run; later events depend on the queue asking again through the
    // constructor's callback.
    return G_SOURCE_REMOVE;
  }
  EventQueue queue_;
};

// Website data (the page's local storage, so the theme choice survives a
// restart) lives beside the program's other per-user files.
WebKitWebContext* new_web_context(const AppContext& ctx) {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto home = home_folder()) {
    const std::string base = path_join(path_join(*home, "Library/WebKit"), ctx.identity.identifier);
    const std::string cache = path_join(path_join(*home, "Library/Caches"), ctx.identity.identifier);
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    // Without a home folder, site data is kept in memory only, so the theme choice is lost on
    // restart.
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* wc = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return wc;
}

}  // namespace

App* current_app() { return g_app; }

App::App(AppContext ctx, Router router, CommandContext commands)
    : ctx_(std::move(ctx)), router_(std::move(router)), commands_(std::move(commands)), key_(new_bridge_key()) {
  page_script_ = window_page_script(key_, router_.plugins());
}

WebviewWindow* App::get_webview_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

GtkWindow* App::dialog_parent() {
  if (WebviewWindow* w = get_webview_window("main")) return w->gtk_window();
  // Falls back to the first window when none is labelled "main"; null when there are no windows.
  return windows_.empty() ? nullptr : windows_.front()->gtk_window();
}

void App::deliver_event(const std::string& name, const std::string& payload) {
  for (auto& w : windows_) w->deliver_event(name, payload);
}

Builder& Builder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}
Builder& Builder::manage(std::shared_ptr<AppScan> scan) {
  scan_ = std::move(scan);
  return *this;
}
Builder& Builder::manage(std::shared_ptr<MonitorHist> monitor) {
  monitor_ = std::move(monitor);
  return *this;
}
Builder& Builder::invoke_handler(DispatchFn dispatch) {
  dispatch_ = dispatch;
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::optional<std::string> Builder::run(AppContext ctx) {
  // These checks run before GTK is initialised, so configuration errors are reported even without
  // a display.
  if (!dispatch_) return std::string("no command handler installed");
  if (!scan_ || !monitor_) return std::string("the shared state is not registered");
  if (ctx.windows.empty()) return std::string("the application has no window");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::string("failed to initialize the window system: cannot open display ") +
           (display && *display ? display : "(none set)");
  }

  // Every plugin call is checked against the page's permissions first.
  Router router(dispatch_);
  for (Plugin& p : plugins_) {
    // The original call is moved out and captured by value with the plugin name, so the wrapper
    // stays valid after the loop moves p into the router.
    auto inner = std::move(p.call);
    const std::string name = p.name;
    p.call = [inner, name](std::string_view command, const Json& args, ReplyFn& done) {
      App* app = current_app();
      // The check runs at call time against the live App's context; before g_app is set, every
      // plugin call is refused.
      if (!app || !app->context().allows(name, command)) {
        done(Outcome::error("plugin:" + name + "|" + std::string(command) + " not allowed"));
        return true;
      }
      return inner(command, args, done);
    };
    router.add_plugin(std::move(p));
  }

  CommandContext commands{scan_, monitor_.get(), std::make_shared<ShellEvents>()};
  auto* app = new App(std::move(ctx), std::move(router), std::move(commands));  // lives until the process ends
  // g_app is set before the windows and the setup hook exist, so current_app() already answers for
  // them and for queued events.
  g_app = app;
  app->web_context_ = new_web_context(app->ctx_);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(app->web_context_);
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
  register_asset_scheme(app->web_context_);

  for (const WindowConfig& cfg : app->ctx_.windows)
    app->windows_.push_back(std::make_unique<WebviewWindow>(*app, cfg));

  // A failing hook returns before any window is shown or the loop starts; the App stays allocated.
  if (setup_ && !setup_(*app)) return std::string("the setup hook failed");

  for (auto& w : app->windows_) w->show();
  gtk_main();
  return std::nullopt;
}

}  // namespace qv::shell

namespace qv {

void run_app() {
  shell::Builder builder;
  builder.plugin(shell::opener_plugin()).plugin(shell::dialog_plugin()).plugin(shell::process_plugin());
  builder.manage(std::make_shared<AppScan>()).manage(std::make_shared<MonitorHist>());
  builder.invoke_handler(&dispatch_command);
  builder.setup(&setup_main_window);
  AppContext ctx = app_context();
  std::optional<std::string> err = builder.run(std::move(ctx));
  std::fflush(stdout);
  if (err) {
    std::fprintf(stderr, "error while running Quorvanta: %s\n", err->c_str());
    std::fflush(stderr);
    // _Exit skips static destructors and atexit handlers, which is why both streams are flushed by
    // hand first.
    std::_Exit(1);
  }
  // The loop has ended: leave at once. No static destructor runs, so a scan
  // thread that is still working cannot trip over torn-down state.
  std::fflush(stderr);
  std::_Exit(0);
}

bool setup_main_window(shell::App& app) {
  // The result of set_title is ignored, and a missing main window is not treated as a failure.
  if (shell::WebviewWindow* w = app.get_webview_window("main")) (void)w->set_title("Quorvanta");
  return true;
}

}  // namespace qv
