/*
 * Checks which paths is_protected_path refuses and which folders is_caches_or_logs_root treats as
 * a home's Caches or Logs root. The cases cover macOS and Linux system folders, the home folder
 * found through HOME, its Library Caches, Logs and cloud documents folders, paths reached through
 * symlinks, and list_cleanable_children. Every folder is built under the temporary home that
 * home() gives. Some tests change HOME and put it back at the end.
 */
#include "core/base/protected_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qv {
namespace {

using test::home;

TEST(ProtectedPaths, SystemFoldersAndSubtrees) {
  // Some whole folders are protected, along with some entries deep inside others. White space
  // around the text is trimmed first, so "  /usr  " is judged as /usr.
  for (const char* p : {"/", "/bin", "/usr", "/etc", "/dev", "/opt", "/sbin", "/Users", "/System", "/Library",
                        "/Volumes", "/private", "/private/etc", "/Applications", "/opt/homebrew", "/private/var/db",
                        "/private/var/root", "/usr/local/bin/tool", "/System/Library",
                        "/Library/Keychains/System.keychain", "/Library/Extensions/x.kext", "  /usr  "})
    EXPECT_TRUE(is_protected_path(p)) << p;
  // Only the listed entries are protected, not their parents or siblings. /Library/Keychains
  // itself passes, while System.keychain inside it is refused. The empty string is not protected.
  for (const char* p : {"", "/Library/Keychains", "/Library/Extensions", "/Library/Caches", "/Users/Shared",
                        "/Applications/Foo.app", "/Volumes/USB", "/opt/homebrew/bin", "/private/tmp",
                        "/private/var/folders/ab/cd/T/other.log"})
    EXPECT_FALSE(is_protected_path(p)) << p;
}

TEST(ProtectedPaths, LinuxSystemFolders) {
  // Everything under these roots is protected even when it does not exist, as /etc/nothing-here
  // shows, and /lib32 and /libx32 are covered as well.
  for (const char* p : {"/boot", "/home", "/root", "/lib", "/lib64", "/proc", "/sys", "/run", "/srv", "/var",
                        "/var/lib", "/etc/hosts", "/etc/nothing-here", "/boot/vmlinuz", "/lib/x86_64-linux-gnu",
                        "/proc/1", "/sys/kernel", "/dev/null", "/run/lock", "/var/lib/dpkg", "/lib32/x", "/libx32/x"})
    EXPECT_TRUE(is_protected_path(p)) << p;
  // /root-not starts with the same letters as /root but is a different name, so matching works on
  // whole path components. /var is protected, but /var/tmp and /var/cache/apt are not.
  for (const char* p : {"/tmp", "/var/tmp", "/var/cache/apt", "/home/bob", "/srv/www", "/root-not"})
    EXPECT_FALSE(is_protected_path(p)) << p;
}

TEST(ProtectedPaths, HomeCachesLogsAndCloudDocuments) {
  const std::string h = home();
  test::make_dirs(h + "/Library/Caches/com.example");
  test::make_dirs(h + "/Library/Logs/app");
  test::make_dirs(h + "/Documents");
  // The home folder, with or without a trailing slash, is protected, and so are its Caches and
  // Logs roots. Library itself and the children of those roots are not.
  EXPECT_TRUE(is_protected_path(h));
  EXPECT_TRUE(is_protected_path(h + "/"));
  EXPECT_TRUE(is_protected_path(h + "/Library/Caches"));
  EXPECT_TRUE(is_protected_path(h + "/Library/Logs/"));
  EXPECT_FALSE(is_protected_path(h + "/Library"));
  EXPECT_FALSE(is_protected_path(h + "/Documents"));
  EXPECT_FALSE(is_protected_path(h + "/Library/Caches/com.example"));
  EXPECT_FALSE(is_protected_path(h + "/Library/Logs/app"));

  const std::string c = h + "/Library/Mobile Documents";
  // The cloud documents root, each container in it and a container's Documents folder are
  // protected; the Documents name matches in any case. Files and folders inside them are not.
  for (std::string p : {c, c + "/", c + "/com~apple~CloudDocs", c + "/iCloud~org~app/DOCUMENTS",
                        c + "/iCloud~org~app/Documents/"})
    EXPECT_TRUE(is_protected_path(p)) << p;
  for (std::string p : {c + "/com~apple~CloudDocs/Notes", c + "/x/Documents/a.txt"})
    EXPECT_FALSE(is_protected_path(p)) << p;

  // Certain names under the per-user temporary folders are protected whatever their case, while
  // other files there, such as other.log, are not.
  EXPECT_TRUE(is_protected_path("/private/var/folders/ab/cd/T/COM.JAMF.agent.plist"));
  EXPECT_TRUE(is_protected_path("/var/folders/x/com.crowdstrike.falcon"));
}

TEST(ProtectedPaths, LinksAreJudgedByTheirTarget) {
  const std::string h = home();
  test::make_dirs(h + "/Desktop");
  test::write_text(h + "/Desktop/plain.txt", "x");
  ASSERT_EQ(::symlink("/usr", (h + "/Desktop/sys").c_str()), 0);
  ASSERT_EQ(::symlink((h + "/Desktop/plain.txt").c_str(), (h + "/Desktop/file-link").c_str()), 0);
  ASSERT_EQ(::symlink((h + "/Library").c_str(), (h + "/Desktop/lib").c_str()), 0);
  test::make_dirs(h + "/Library/Caches");
  // The link into /usr is judged as /usr. The link to a plain file in the home is not protected.
  EXPECT_TRUE(is_protected_path(h + "/Desktop/sys"));
  EXPECT_FALSE(is_protected_path(h + "/Desktop/file-link"));
  // The link in the middle of the path is followed, so Desktop/lib/Caches resolves to the home's
  // Library/Caches. The system-wide /Library/Caches is not a home root.
  EXPECT_TRUE(is_caches_or_logs_root(h + "/Desktop/lib/Caches"));
  EXPECT_TRUE(is_caches_or_logs_root(h + "/Library/Caches/"));
  EXPECT_FALSE(is_caches_or_logs_root(h + "/Library/Caches/com.example"));
  EXPECT_FALSE(is_caches_or_logs_root("/Library/Caches"));
}

// HOME written with a trailing "/" or through a link still protects the home
// folder and still finds its Caches and Logs folders.
TEST(ProtectedPaths, HomeGivenWithSlashOrThroughLink) {
  const std::string h = home();
  test::make_dirs(h + "/Library/Caches");
  ::setenv("HOME", (h + "/").c_str(), 1);
  // With HOME ending in "/", the same home folder still matches.
  EXPECT_TRUE(is_protected_path(h));
  EXPECT_TRUE(is_caches_or_logs_root(h + "/Library/Caches"));

  const std::string link = test::scratch() + "/home-link";
  ASSERT_EQ(::symlink(h.c_str(), link.c_str()), 0);
  ::setenv("HOME", link.c_str(), 1);
  // With HOME set to a link, both the real folder and the link name resolve to the same protected
  // home.
  EXPECT_TRUE(is_protected_path(h));
  EXPECT_TRUE(is_protected_path(link));
  EXPECT_TRUE(is_caches_or_logs_root(h + "/Library/Caches"));
  EXPECT_TRUE(is_protected_path(h + "/Library/Caches"));
  EXPECT_FALSE(is_protected_path(h + "/Library"));
  EXPECT_TRUE(is_protected_path(h + "/Library/Mobile Documents/com~apple~CloudDocs"));

  // A home folder whose name is not UTF-8 is compared by its bytes.
  const std::string odd = test::scratch() + "/b\xff" "ob";
  test::make_dirs(odd + "/Library/Caches");
  ::setenv("HOME", odd.c_str(), 1);
  EXPECT_TRUE(is_protected_path(odd));
  EXPECT_TRUE(is_caches_or_logs_root(odd + "/Library/Caches"));
  // A child of Caches stays unprotected under this home too.
  EXPECT_FALSE(is_protected_path(odd + "/Library/Caches/x"));
  ::setenv("HOME", h.c_str(), 1);
}

TEST(ProtectedPaths, CleanableChildren) {
  const std::string h = home();
  const std::string lib = h + "/Library";
  test::make_dirs(lib + "/Caches/b");
  test::make_dirs(lib + "/Logs");
  test::make_dirs(lib + "/Mobile Documents");
  test::write_text(lib + "/Caches/a.db", "x");
  test::write_text(lib + "/Caches/C", "x");
  test::write_text(lib + "/Caches/d\xff", "x");  // named by its own bytes
  test::write_text(h + "/elsewhere/big.bin", "data");
  ASSERT_EQ(::symlink((h + "/elsewhere").c_str(), (lib + "/Caches/link").c_str()), 0);
  ASSERT_EQ(::symlink("/usr", (lib + "/Caches/sys").c_str()), 0);

  // Children are listed sorted by their bytes, so "C" comes before "a.db" and the non-UTF-8 name
  // sorts last. The two symlinks, "link" and "sys", are left out.
  EXPECT_EQ(list_cleanable_children(lib + "/Caches"),
            (std::vector<std::string>{lib + "/Caches/C", lib + "/Caches/a.db", lib + "/Caches/b", lib + "/Caches/d\xff"}));
  // Library: Caches, Logs and the cloud documents folder are left out.
  EXPECT_EQ(list_cleanable_children(lib), (std::vector<std::string>{lib + "/Mail"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_cleanable_children(h + "/missing").empty());
}

}  // namespace
}  // namespace qv
