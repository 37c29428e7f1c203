// One webview window: the GTK window, the web view on the app's scheme, the
// injected page-side interface and the messages that come back through it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "shell/app.h"
#include "bridge/assets.h"

namespace qv::shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* req) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(resp, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(resp, "text/plain");
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(empty);
}

// Answers only from the embedded table: no request path reaches the disk.
void on_asset_request(WebKitURISchemeRequest* req, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::optional<std::string> bytes;
  if (uri && path && is_app_page(uri)) bytes = embedded_bytes(path);
  if (!bytes) {
    finish_not_found(req);
    return;
  }
  const bool entry = path[0] == '\0' || std::strcmp(path, "/") == 0;
  const std::string type(content_type_for(entry ? "/index.html" : path));
  const gsize size = bytes->size();
  GBytes* data = g_bytes_new(bytes->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Navigation stays inside the app origin; new windows are never opened (links
// to web, mail and telephone addresses go through the opener's script).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_app_page(uri)) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  WebviewWindow* win;
  std::uint64_t base;  // the large reply the page held when it called
};

void send_reply(PendingReply* p, const Outcome& r) {
  const std::string text = p->win->encode_reply(reply_envelope(r), p->base);
  JSCValue* v = jsc_value_new_string(p->js, text.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  delete p;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<WebviewWindow*>(data);
  App* app = current_app();
  const char* page = webkit_web_view_get_uri(win->view());
  std::optional<BridgeCall> call;
  if (app && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    call = accept_message(text ? text : "", app->bridge_key(), page ? page : "");
    g_free(text);
  }
  // A refused message is answered and otherwise dropped: the program prints
  // nothing but its start-up failure.
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), win, call->base};
  // Commands run here, on the main thread, to completion; a dialog answers
  // later through its own signal.
  app->router().route(app->command_context(), call->cmd, call->args,
                      [pending](Outcome r) { send_reply(pending, r); });
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page's theme "system" follows the colour-scheme preference that the web
// view takes from GTK: a dark theme variant asked for, or a theme named dark.
bool gtk_prefers_dark() {
  gboolean prefer = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme,
               nullptr);
  const char* forced = g_getenv("GTK_THEME");  // "Name" or "Name:dark"
  auto named_dark = [](const char* t) {
    return t && (g_str_has_suffix(t, ":dark") || g_str_has_suffix(t, "-dark") || g_str_has_suffix(t, "-Dark"));
  };
  const bool dark = prefer || named_dark(theme) || named_dark(forced);
  g_free(theme);
  return dark;
}

// Until the page's first frame, the window and the web view show the page's
// surface colour (#fff light, #111 dark), so neither a grey frame nor a light
// flash comes before a dark page.
void paint_surface_at_once(GtkWindow* window, WebKitWebView* view) {
  const char* surface = gtk_prefers_dark() ? "#111111" : "#ffffff";
  GdkRGBA rgba;
  if (gdk_rgba_parse(&rgba, surface)) webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + surface + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
}

// The program's icon, drawn from the page's own SVG, so task switchers show
// it. Without an SVG image loader the window keeps the default icon.
void set_icon_from_page(GtkWindow* window) {
  std::optional<std::string> svg = embedded_bytes("/quorvanta.svg");
  if (!svg) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return;
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()), svg->size(), nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

void on_event_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err);
  if (v) g_object_unref(v);
  if (err) g_error_free(err);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request, nullptr, nullptr);
}

WebviewWindow::WebviewWindow(App& app, const WindowConfig& cfg) : app_(app), cfg_(cfg) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(app.page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvanta", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quorvanta", G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  if (cfg_.drag_drop) attach_file_drops(view_, app.events());

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, cfg_.title.c_str());
  gtk_window_set_default_size(window_, cfg_.width, cfg_.height);
  if (cfg_.min_width > 0 || cfg_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = cfg_.min_width;
    hints.min_height = cfg_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (cfg_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, cfg_.resizable);
  gtk_window_set_decorated(window_, cfg_.decorations);
  paint_surface_at_once(window_, view_);
  set_icon_from_page(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The one window closing ends the event loop.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const std::string url = std::string(kAppOrigin) + "/" + cfg_.page;
  webkit_web_view_load_uri(view_, url.c_str());
}

bool WebviewWindow::set_title(std::string_view title) {
  if (!window_) return false;
  const std::string t(title);
  gtk_window_set_title(window_, t.c_str());
  return true;
}

void WebviewWindow::show() {
  if (!cfg_.visible) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (cfg_.focus) gtk_window_present(window_);
}

void WebviewWindow::deliver_event(const std::string& name, const std::string& payload) {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_app_page(uri)) return;
  // The payload travels as an argument, never as script text.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  static const char body[] =
      "if (typeof window.__QUORVANTA_EVENT__ === 'function') window.__QUORVANTA_EVENT__(name, payload);";
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, on_event_delivered, nullptr);
}

}  // namespace qv::shell
