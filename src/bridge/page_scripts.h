#pragma once
// The page-side interface: the script that the window injects at document
// start (and that the devhost serves as its bridge script). It installs
// window.__QUORVANTA__ = {invoke, listen, unlisten} before any page script
// runs; the shell plugins add their own small scripts after it.

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

struct Plugin;

// The dialog service's script: alert becomes a message box, confirm an
// OK/Cancel message box whose answer arrives as a promise.
std::string_view dialog_page_script();
// The opener's script: clicks on web, mail and telephone links that target a
// new window go to the system's default handler.
std::string_view opener_page_script();

// The window's script: calls travel as messages carrying the per-launch key
// (hex digits only); events arrive through window.__QUORVANTA_EVENT__.
std::string window_page_script(std::string_view key, const std::vector<Plugin>& plugins);

// The devhost's bridge script: calls go to POST /invoke/<command> with the
// page's token, events come from GET /events; message boxes are the browser's.
std::string devhost_page_script();

}  // namespace qv::shell
