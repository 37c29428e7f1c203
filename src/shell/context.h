#pragma once
// The application's compiled-in configuration: identity, the one window, the
// page's permissions and the embedded page files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/assets.h"

namespace qv {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string description;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  std::string page;  // relative to the app origin
  std::string title;
  int width = 0, height = 0;          // inner size, logical points
  int min_width = 0, min_height = 0;  // minimum inner size; no maximum
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;  // file drops reach the page as events
};

// One operation of a shell service the page may call ("dialog", "open").
struct Permission {
  std::string plugin;
  std::string command;
};

struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // empty: none
  std::vector<Permission> permissions;
  const EmbeddedFile* files = nullptr;
  std::size_t file_count = 0;

  bool allows(std::string_view plugin, std::string_view command) const;
};

AppContext app_context();

}  // namespace qv
