#pragma once
// Our desktop webview application shell on GTK3 + WebKitGTK: an application
// builder with plugins, a state registry, the command handler and a setup
// hook; the webview windows of the compiled-in context; the event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/dispatch.h"
#include "core/model/app_scan.h"
#include "bridge/bridge.h"
#include "shell/context.h"
#include "bridge/reply_coder.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::shell {

class App;

class WebviewWindow {
 public:
  WebviewWindow(App& app, const WindowConfig& cfg);
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  const std::string& label() const { return cfg_.label; }
  // Answers false when the request cannot be carried out.
  bool set_title(std::string_view title);
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Delivers one broadcast event to the page, if the page is the app's own.
  void deliver_event(const std::string& name, const std::string& payload);
  void show();
  // The text that carries one reply to this window's page (see reply_coder.h).
  std::string encode_reply(std::string envelope, std::uint64_t base) {
    return replies_.encode(std::move(envelope), base);
  }

 private:
  App& app_;
  WindowConfig cfg_;
  ReplyCoder replies_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

class App {
 public:
  WebviewWindow* get_webview_window(std::string_view label);
  const AppContext& context() const { return ctx_; }
  const Router& router() const { return router_; }
  CommandContext& command_context() { return commands_; }
  const std::string& bridge_key() const { return key_; }
  const std::string& page_script() const { return page_script_; }
  std::shared_ptr<EventSink> events() const { return commands_.events; }
  // The window dialogs belong to (the main window), or null.
  GtkWindow* dialog_parent();
  void deliver_event(const std::string& name, const std::string& payload);
  WebKitWebContext* web_context() const { return web_context_; }

 private:
  friend class Builder;
  App(AppContext ctx, Router router, CommandContext commands);

  AppContext ctx_;
  Router router_;
  CommandContext commands_;
  std::string key_;
  std::string page_script_;
  std::vector<std::unique_ptr<WebviewWindow>> windows_;
  WebKitWebContext* web_context_ = nullptr;
};

using SetupHook = std::function<bool(App&)>;

class Builder {
 public:
  Builder& plugin(Plugin p);
  // The state registry: one object per type.
  Builder& manage(std::shared_ptr<AppScan> scan);
  Builder& manage(std::shared_ptr<MonitorHist> monitor);
  Builder& invoke_handler(DispatchFn dispatch);
  Builder& setup(SetupHook hook);
  // Builds the application from the context and runs the event loop until the
  // last window closes. Answers the shell's error when building or starting fails.
  std::optional<std::string> run(AppContext ctx);

 private:
  std::vector<Plugin> plugins_;
  std::shared_ptr<AppScan> scan_;
  std::shared_ptr<MonitorHist> monitor_;
  DispatchFn dispatch_ = nullptr;
  SetupHook setup_;
};

// The running application (there is one per process), or null before run().
App* current_app();

// The shell services.
Plugin opener_plugin();
Plugin dialog_plugin();
Plugin process_plugin();  // the child-process service ("shell")

// Serves the embedded page files on the app's scheme.
void register_asset_scheme(WebKitWebContext* context);

// File drops onto a web view become drag-and-drop events for the page.
void attach_file_drops(WebKitWebView* view, std::shared_ptr<EventSink> events);

}  // namespace qv::shell

namespace qv {

// The program's entry; does not return.
[[noreturn]] void run_app();
// The setup hook: titles the window `main`. Always reports success.
bool setup_main_window(shell::App& app);

}  // namespace qv
