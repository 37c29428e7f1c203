// The shell services the page may use: the opener and the child-process
// service (links to the system's default handler) and the dialog service
// (message boxes, file and folder pickers). No dialog runs a nested main
// loop: each answers through its response signal.

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/dispatch.h"
#include "core/base/result.h"
#include "shell/app.h"
#include "bridge/page_scripts.h"

namespace qv::shell {

namespace {

// Reads the arguments of a call to `plugin` with Args, under the name the
// page calls it by ("plugin:dialog|open"); an argument that cannot be read
// fails with the reader's text.
template <typename Read>
auto read_args(std::string_view plugin, std::string_view cmd, const Json& payload, Read read)
    -> Result<decltype(read(std::declval<Args&>()))> {
  // The name follows the page's form, for example "plugin:dialog|open" for plugin "dialog" and
  // command "open"; Args holds a pointer to payload, which lives for the whole read.
  Args a(fmt::format("plugin:{}|{}", plugin, cmd), &payload);
  try {
    // Only ArgError becomes a failed Result here; any other exception leaves read_args unchanged.
    return read(a);
  } catch (const ArgError& e) {
    return qv::fail(e.message);
  }
}

// Hands a web, mail or telephone address to the system's default handler.
Outcome open_external(std::string_view plugin, std::string_view cmd, const Json& args, const char* key) {
  // An absent key reads as "", which the check two lines down turns into a "missing" error that
  // names the key.
  auto url = read_args(plugin, cmd, args, [key](Args& a) { return a.opt_text(key).value_or(""); });
  if (!url) return Outcome::error(url.error());
  if (url->empty()) return Outcome::error(std::string("missing `") + key + "`");
  // The address must pass is_external_link before anything is launched.
  if (!is_external_link(*url)) return Outcome::error("Only web, mail and telephone links can be opened");
  GError* gerr = nullptr;
  // There is no launch context; gerr may stay null on failure, hence the fallback text, and its
  // message is copied before it is freed.
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &gerr)) {
    std::string text = gerr ? gerr->message : "the link could not be opened";
    if (gerr) g_error_free(gerr);
    return Outcome::error(text);
  }
  // A launch that started answers null.
  return Outcome::null();
}

// ---- the dialog service ----

struct Filter {
  // A display name and its extensions, where "*" stands for every file.
  std::string name;
  std::vector<std::string> extensions;
};

struct PickOptions {
  // directory only changes an open dialog, and multiple is ignored for save.
  std::string title;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<Filter> filters;
};

// The options are read from the call's "options" object when it has one.
Result<PickOptions> read_pick_options(std::string_view cmd, const Json& args) {
  // Both {"options": {"title": "T"}} and {"title": "T"} yield title "T"; a non-object "options"
  // falls back to the call's own arguments.
  const Json* src = &args;
  if (args.is_object()) {
    auto it = args.find("options");
    if (it != args.end() && it->is_object()) src = &*it;
  }
  return read_args("dialog", cmd, *src, [cmd](Args& a) {
    PickOptions o;
    o.title = a.opt_text("title").value_or("");
    o.default_path = a.opt_text("defaultPath").value_or("");
    o.directory = a.opt_boolean("directory").value_or(false);
    o.multiple = a.opt_boolean("multiple").value_or(false);
    // Each filter is read with its own Args. extensions uses text_list rather than an opt_ reader,
    // and an ArgError thrown here is still caught by the enclosing read_args.
    for (const Json* item : a.opt_list("filters")) {
      Args f(fmt::format("plugin:dialog|{}", cmd), item);
      o.filters.push_back({f.opt_text("name").value_or(""), f.text_list("extensions")});
    }
    return o;
  });
}

// Heap-allocated by show_picker and freed by on_pick_response; multiple decides whether the answer
// is an array.
struct PickState {
  ReplyFn done;
  bool multiple;
};

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<PickState*>(data);
  std::vector<std::string> paths;
  // Any response other than ACCEPT, such as cancel or closing the dialog, leaves paths empty, so
  // the answer is null.
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and every string are newly allocated; each string is copied, then freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = files; l; l = l->next) {
      paths.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  JsonWriter w;
  // Picking "/a" and "/b" with multiple gives ["/a","/b"], a single pick without multiple gives
  // "/a", and no pick gives null.
  if (paths.empty()) w.null();
  else if (st->multiple) w.value(paths);
  else w.value(paths.front());
  // done is moved out before st is deleted, and the dialog's own reference is dropped before the
  // reply runs.
  ReplyFn done = std::move(st->done);
  delete st;
  g_object_unref(dialog);
  done(Outcome::value(w.take()));
}

// Always answers true, because the command is handled even on bad options; the error travels
// through done. done is moved out, so the caller's copy is left empty.
bool show_picker(std::string_view cmd, const Json& args, ReplyFn& done, GtkFileChooserAction action) {
  auto options = read_pick_options(cmd, args);
  if (!options) {
    done(Outcome::error(options.error()));
    return true;
  }
  PickOptions& o = *options;
  // An open call with directory true becomes a folder picker; save ignores directory.
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN && o.directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  App* app = current_app();
  // An empty title passes null so GTK's default title is used; the parent is the main window when
  // an app is running.
  GtkFileChooserNative* n = gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(),
                                                        app ? app->dialog_parent() : nullptr, action, nullptr,
                                                        nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(n);
  // Save never selects several files, and PickState gets the same flag, so a save always answers
  // one string or null.
  const bool multiple = action != GTK_FILE_CHOOSER_ACTION_SAVE && o.multiple;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!o.default_path.empty()) {
    // An existing directory becomes the starting folder; any other path is handed over as a file
    // name.
    if (g_file_test(o.default_path.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, o.default_path.c_str());
    else
      gtk_file_chooser_set_filename(chooser, o.default_path.c_str());
  }
  for (const Filter& f : o.filters) {
    GtkFileFilter* ff = gtk_file_filter_new();
    gtk_file_filter_set_name(ff, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // "*" means every file; any other extension matches in any letter case.
      if (ext == "*") gtk_file_filter_add_pattern(ff, "*");
      else gtk_file_filter_add_pattern(ff, any_case_pattern(ext).c_str());
    }
    // The chooser now owns ff, so ff is not unreferenced here.
    gtk_file_chooser_add_filter(chooser, ff);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(n), TRUE);
  auto* st = new PickState{std::move(done), multiple};
  g_signal_connect(n, "response", G_CALLBACK(on_pick_response), st);
  // Returns at once; the answer comes later through on_pick_response.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(n));
  return true;
}

enum class BoxKind { Message, Ask, Confirm };

struct BoxState {
  ReplyFn done;
  BoxKind kind;
};

// Message always answers null; Ask answers true only for Yes and Confirm only for OK, so closing
// the box gives false. The answers are JSON text.
void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<BoxState*>(data);
  std::string answer = "null";
  if (st->kind == BoxKind::Ask) answer = response == GTK_RESPONSE_YES ? "true" : "false";
  if (st->kind == BoxKind::Confirm) answer = response == GTK_RESPONSE_OK ? "true" : "false";
  ReplyFn done = std::move(st->done);
  delete st;
  // The box is destroyed before the reply runs.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(Outcome::value(answer));
}

struct BoxText {
  std::string message, title, kind;
};

// Follows show_picker's rule: true even when the arguments fail to read.
bool show_box(std::string_view cmd, const Json& args, ReplyFn& done, BoxKind kind) {
  auto read = read_args("dialog", cmd, args, [](Args& a) {
    return BoxText{a.opt_text("message").value_or(""), a.opt_text("title").value_or(""),
                   a.opt_text("kind").value_or("")};
  });
  if (!read) {
    done(Outcome::error(read.error()));
    return true;
  }
  const auto& [message, title, kind_text] = *read;
  GtkMessageType type = GTK_MESSAGE_INFO;
  // "warning" or "error" wins over the question icon. An empty or unknown kind gives info for
  // message and question for ask and confirm; for example, ask with kind "error" shows the error
  // icon with Yes/No.
  if (kind_text == "warning") type = GTK_MESSAGE_WARNING;
  else if (kind_text == "error") type = GTK_MESSAGE_ERROR;
  else if (kind != BoxKind::Message) type = GTK_MESSAGE_QUESTION;
  const GtkButtonsType buttons = kind == BoxKind::Message ? GTK_BUTTONS_OK
                                 : kind == BoxKind::Ask   ? GTK_BUTTONS_YES_NO
                                                          : GTK_BUTTONS_OK_CANCEL;
  App* app = current_app();
  // The text is shown as it is: "%s" keeps it from being read as a format,
  // and a message dialog's text is not markup.
  GtkWidget* box = gtk_message_dialog_new(app ? app->dialog_parent() : nullptr,
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type, buttons, "%s", message.c_str());
  // An empty title falls back to the product name, or "Quorvanta" when no app is running.
  const std::string window_title =
      !title.empty() ? title : (app ? app->context().identity.product_name : std::string("Quorvanta"));
  gtk_window_set_title(GTK_WINDOW(box), window_title.c_str());
  // Freed in on_box_response.
  auto* st = new BoxState{std::move(done), kind};
  g_signal_connect(box, "response", G_CALLBACK(on_box_response), st);
  // Not gtk_dialog_run: showing returns at once and the response signal answers.
  gtk_widget_show(box);
  return true;
}

}  // namespace

Plugin opener_plugin() {
  Plugin p;
  p.name = "opener";
  p.page_script = std::string(opener_page_script());
  p.call = [](std::string_view cmd, const Json& args, ReplyFn& done) {
    // Any other command returns false without calling done.
    if (cmd != "open_url") return false;
    done(open_external("opener", cmd, args, "url"));
    return true;
  };
  return p;
}

// Has no page script of its own. It reads the link from "path" rather than "url", and the link
// goes through the same is_external_link check.
Plugin process_plugin() {
  Plugin p;
  p.name = "shell";
  // Its link handling is the opener's script, installed once.
  p.call = [](std::string_view cmd, const Json& args, ReplyFn& done) {
    if (cmd != "open") return false;
    done(open_external("shell", cmd, args, "path"));
    return true;
  };
  return p;
}

Plugin dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  p.page_script = std::string(dialog_page_script());
  // Each known command answers through done; an unknown one returns false and leaves done
  // uncalled.
  p.call = [](std::string_view cmd, const Json& args, ReplyFn& done) {
    if (cmd == "open") return show_picker(cmd, args, done, GTK_FILE_CHOOSER_ACTION_OPEN);
    if (cmd == "save") return show_picker(cmd, args, done, GTK_FILE_CHOOSER_ACTION_SAVE);
    if (cmd == "message") return show_box(cmd, args, done, BoxKind::Message);
    if (cmd == "ask") return show_box(cmd, args, done, BoxKind::Ask);
    if (cmd == "confirm") return show_box(cmd, args, done, BoxKind::Confirm);
    return false;
  };
  return p;
}

}  // namespace qv::shell
