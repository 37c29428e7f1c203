// The window's compiled-in configuration.

#include <gtest/gtest.h>

#include <regex>
#include <utility>

#include "shell/context.h"

TEST(AppContext, CarriesTheOneWindowAndThePage) {
  // Checks the compiled-in values. The identifier is checked only for its shape.
  const qv::AppContext c = qv::app_context();
  EXPECT_EQ(c.identity.product_name, "Quorvanta");
  EXPECT_EQ(c.identity.version, "0.1.0");
  EXPECT_EQ(c.identity.description, "Quorvanta \u2014 macOS disk utility");
  EXPECT_TRUE(std::regex_match(c.identity.identifier, std::regex(R"([a-z]+\.quorvanta\.macos)")));
  ASSERT_EQ(c.windows.size(), 1u);
  const qv::WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Quorvanta");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1180, 760));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 640));
  EXPECT_TRUE(w.center && w.resizable && w.decorations && w.visible && w.focus && w.drag_drop);
  // An empty policy string is the expected value.
  EXPECT_TRUE(c.content_security_policy.empty());
  // The context points at the embedded file table itself, with the same count.
  EXPECT_EQ(c.files, qv::kEmbeddedFiles);
  EXPECT_EQ(c.file_count, qv::kEmbeddedFileCount);
  // allows takes a plugin and a command. An unknown command of a listed plugin, and any command of
  // an unlisted plugin, are refused.
  for (const char* cmd : {"open", "message", "confirm"}) EXPECT_TRUE(c.allows("dialog", cmd)) << cmd;
  EXPECT_TRUE(c.allows("opener", "open_url"));
  EXPECT_FALSE(c.allows("dialog", "frobnicate"));
  EXPECT_FALSE(c.allows("fs", "read"));
}
