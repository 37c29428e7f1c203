// The window shell around a small probe page instead of the product's page:
// the same builder, plugins, scheme, injected interface and event delivery,
// plus four commands of its own through which the page reports what it saw.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/commands/dispatcher.h"
#include "core/base/json.h"
#include "core/base/util.h"
#include "shell/app.h"

namespace {

// Without QV_PROBE_DIR nothing is written. The write's result is ignored.
void note(const char* name, const std::string& text) {
  const char* dir = std::getenv("QV_PROBE_DIR");
  if (!dir) return;
  (void)qv::write_file_atomic(std::string(dir) + "/" + name, text);
}

// Handles four probe commands itself, fills r and returns true. Every other name goes to the
// product dispatcher unchanged.
bool probe_dispatch(qv::CommandContext& ctx, std::string_view name, const qv::Json* payload, qv::Outcome& r) {
  if (name == "probe_report") {
    // A missing payload is recorded as the text "null".
    note("report.json", payload ? qv::to_compact(*payload) : "null");
    r = {true, "null"};
    return true;
  }
  if (name == "probe_waiting_for_dialog") {
    note("dialog-open", "1");
    r = {true, "null"};
    return true;
  }
  if (name == "probe_emit") {
    // A missing or non-object payload gives a count of 0, so no events are emitted.
    const int count = payload && payload->is_object() ? payload->value("count", 0) : 0;
    // The detached thread keeps its own copy of ctx.events and emits from outside the command
    // call. Each event carries the same text of quotes, a closing script tag and ${x}.
    std::thread([events = ctx.events, count] {
      for (int i = 0; i < count; ++i) {
        qv::JsonWriter w;
        w.begin_object().field("i", i).field("text", "a \"quoted\" </script> ${x}").end_object();
        events->emit("probe-event", w.take());
      }
    }).detach();
    r = {true, "null"};
    return true;
  }
  // With count 2, word "w" and end "e", the answer is
  // {"items":[{"i":0,"name":"w0"},{"i":1,"name":"w1"}],"end":"e"}.
  if (name == "probe_list") {  // {"items":[{"i":0,"name":"<word>0"},…],"end":"<end>"}, `count` items
    const bool given = payload && payload->is_object();
    const int count = given ? payload->value("count", 0) : 0;
    const std::string word = given ? payload->value("word", std::string()) : "";
    const std::string end = given ? payload->value("end", std::string()) : "";
    qv::JsonWriter w;
    w.begin_object().key("items").begin_array();
    for (int i = 0; i < count; ++i) w.begin_object().field("i", i).field("name", word + std::to_string(i)).end_object();
    w.end_array().field("end", end).end_object();
    r = {true, w.take()};
    return true;
  }
  return qv::dispatch_command(ctx, name, payload, r);
}

}  // namespace

// Builds the same shell as the product, except that probe_dispatch handles commands.
int main() {
  qv::shell::Builder builder;
  builder.plugin(qv::shell::opener_plugin()).plugin(qv::shell::dialog_plugin()).plugin(qv::shell::process_plugin());
  builder.manage(std::make_shared<qv::AppScan>()).manage(std::make_shared<qv::MonitorHist>());
  builder.invoke_handler(&probe_dispatch);
  builder.setup(&qv::setup_main_window);
  auto err = builder.run(qv::app_context());
  if (err) {
    std::fprintf(stderr, "error while running Quorvanta: %s\n", err->c_str());
    // std::_Exit ends the process without running atexit handlers or static destructors.
    std::_Exit(1);
  }
  std::_Exit(0);
}
