// An item that cannot be examined is not taken for gone: as an unprivileged
// user, a staged file inside a folder without search permission fails with
// the permission text and stays staged (nothing is started for it).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/harness_client.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using test::Harness;
using test::OJson;

TEST(TrashUnreadable, AnItemThatCannotBeExaminedFailsAndStaysStaged) {
  const std::string tmp_root = test::home().substr(0, test::home().size() - std::string("/Users/alice").size());
  for (const std::string& d : {tmp_root, tmp_root + "/Users", test::home(), test::scratch()})
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << d;
  const std::string box = test::scratch() + "/box";
  const std::string item = box + "/kept.txt";
  test::write_text(item, "still here");

  test::HarnessOptions o;
  o.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  o.env = {{"QV_STANDIN_LOG", test::scratch() + "/standin.log"}};
  Harness h(o);
  auto staged = h.call("stage_path", {{"path", item}, {"source", "manual"}});
  ASSERT_TRUE(staged.ok) << staged.error;
  ASSERT_EQ(::chmod(box.c_str(), 0600), 0);  // listable by its owner only, searchable by nobody

  // The probe can read the test home, so the text is the locked-item one;
  // with nothing moved, the command fails with the first error.
  auto r = h.call("move_staged_to_trash");
  ASSERT_FALSE(r.ok) << r.raw;
  EXPECT_EQ(r.error, "Could not move to Trash (1 failed). First error: " + item +
                         " \u2014 Permission denied or item locked by macOS.");
  auto after = h.call("get_staged");
  ASSERT_EQ(after.value.size(), 1u) << after.raw;
  EXPECT_EQ(after.value[0]["path"], item);
  h.close_and_wait();
  ASSERT_EQ(::chmod(box.c_str(), 0755), 0);
  EXPECT_EQ(::access(item.c_str(), F_OK), 0) << "the item is still in place";
  EXPECT_NE(::access((test::scratch() + "/standin.log").c_str(), F_OK), 0) << "a tool was started";
}

}  // namespace
}  // namespace qv
