#include "shell/context.h"

namespace qv {

bool AppContext::allows(std::string_view plugin, std::string_view command) const {
  for (const Permission& p : permissions)
    if (p.plugin == plugin && p.command == command) return true;
  return false;
}

AppContext app_context() {
  AppContext c;
  c.identity = {"Quorvanta", "0.1.0", "Quorvanta \u2014 macOS disk utility", "dev.quorvanta.macos"};

  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Quorvanta";
  w.width = 1180;
  w.height = 760;
  w.min_width = 960;
  w.min_height = 640;
  w.center = true;
  c.windows.push_back(w);

  // What the page may call of the shell services; every command of the
  // command table is callable without further permission.
  c.permissions = {
      {"dialog", "message"}, {"dialog", "ask"},      {"dialog", "confirm"}, {"dialog", "open"},
      {"dialog", "save"},    {"opener", "open_url"}, {"shell", "open"},
  };
  c.files = kEmbeddedFiles;
  c.file_count = kEmbeddedFileCount;
  return c;
}

}  // namespace qv
