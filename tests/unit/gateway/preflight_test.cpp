// What --check says about a file it cannot use: the system's reason, whom it
// checked as, and the fix.

#include "gateway/Preflight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "gateway/Config.h"
#include "gateway/IpRegionDb.h"

namespace tw::gateway {
namespace {

namespace fs = std::filesystem;

// A fixed identity, so the expected lines come out the same whichever account runs the tests. Its
// uid 998 and gid 997 reappear in the text of each case below.
const Identity kService{"tw-gateway", "tw-gateway", 998, 997};

// The errno value is handed in with each case, so the test creates none of these files and needs
// no special permissions.
TEST(GatewayPreflight, EachUnusableFileNamesTheReasonTheUserAndTheFix) {
  struct Case {
    FileRole role;
    std::string path;
    int error;
    std::string line;
  };
  // A std::string rather than a literal: adjacent literals join first, then + appends this to
  // them. With a plain char array here, the sums in the table would add two pointers and not
  // compile.
  const std::string checked =
      " (checked as user tw-gateway (uid 998), group tw-gateway (gid 997)); ";
  for (const Case& c : std::vector<Case>{
           {FileRole::IpDatabase, "/var/lib/tw-gateway/ip2region.db", ENOENT,
            "cannot read the IP database /var/lib/tw-gateway/ip2region.db: No such file or "
            "directory" +
                checked +
                "install it, as root: tw-gateway-ip-database /etc/tw-gateway/eu.conf (or set "
                "ip_database = none to answer every client without a city)"},
           {FileRole::IpDatabase, "/srv/geo/ip2region.db", EACCES,
            "cannot read the IP database /srv/geo/ip2region.db: Permission denied" + checked +
                "let tw-gateway read it: chmod 0644 /srv/geo/ip2region.db && chmod a+x /srv/geo "
                "(tw-gateway-ip-database /etc/tw-gateway/eu.conf installs it so)"},
           {FileRole::IpDatabase, "/srv/geo", EISDIR,
            "cannot read the IP database /srv/geo: Is a directory" + checked +
                "set ip_database to the file, not the folder"},
           {FileRole::StateDir, "/var/lib/tw-gateway/state", ENOENT,
            "cannot use state_dir /var/lib/tw-gateway/state: No such file or directory" + checked +
                "create it: install -d -m 0700 -o tw-gateway -g tw-gateway "
                "/var/lib/tw-gateway/state"},
           {FileRole::StateDir, "/var/lib/tw-gateway/state", EACCES,
            "cannot use state_dir /var/lib/tw-gateway/state: Permission denied" + checked +
                "give it to tw-gateway: chown tw-gateway:tw-gateway /var/lib/tw-gateway/state"},
           {FileRole::Config, "/etc/tw-gateway/eu.conf", EACCES,
            "cannot read the configuration /etc/tw-gateway/eu.conf: Permission denied" + checked +
                "let tw-gateway read it: chgrp tw-gateway /etc/tw-gateway/eu.conf && chmod 0640 "
                "/etc/tw-gateway/eu.conf"},
       }) {
    SCOPED_TRACE(c.path);
    // The configuration path stays the same for all cases. It shows up in the fix where the
    // install command takes it as its argument, as in the ENOENT case of the IP database.
    EXPECT_EQ(unusableFileLine(c.role, c.path, c.error, "/etc/tw-gateway/eu.conf", kService),
              c.line);
  }
}

// The effective ids are compared, since file access is decided by them. The account's name differs
// between machines, so it is pinned only for uid 0.
TEST(GatewayPreflight, TheUserIsTheOneThisProcessRunsAs) {
  Identity me = runningAs();
  EXPECT_EQ(me.uid, ::geteuid());
  EXPECT_EQ(me.gid, ::getegid());
  EXPECT_FALSE(me.user.empty());
  if (::geteuid() == 0) {
    EXPECT_EQ(me.user, "root");
  }
}

// Every problem of the files at once, each on its line; a usable set gives none.
TEST(GatewayPreflight, CheckFilesFindsEveryProblemOfTheFilesAtOnce) {
  // mkdtemp writes the generated name over the XXXXXX in place, so it needs a writable buffer, not
  // a literal.
  std::string pattern = (fs::temp_directory_path() / "tw-gateway-check-XXXXXX").string();
  std::string dir = ::mkdtemp(pattern.data());
  // Each temporary stream closes at the end of its statement, so the content is on disk before
  // checkFiles looks.
  std::ofstream(dir + "/not-a-folder") << "x";
  std::ofstream(dir + "/short.db") << "too short";

  Config config;
  // One path is missing and the other is a regular file where a folder is needed. Neither problem
  // rests on permission bits, which root bypasses, so the count of two holds for root too.
  config.ipDatabase = dir + "/ip2region.db";
  config.stateDir = dir + "/not-a-folder";
  auto problems = checkFiles(config, "/etc/tw-gateway/gateway.conf");
  // ASSERT, because the indexing below would run past the end of a shorter result.
  ASSERT_EQ(problems.size(), 2u);
  // The match stops at "checked as user" because what follows depends on who runs the test.
  EXPECT_NE(problems[0].find("cannot read the IP database " + dir +
                             "/ip2region.db: No such file or directory (checked as user"),
            std::string::npos)
      << problems[0];
  EXPECT_NE(problems[0].find("tw-gateway-ip-database /etc/tw-gateway/gateway.conf"),
            std::string::npos);
  EXPECT_NE(problems[1].find("cannot use state_dir " + dir + "/not-a-folder: Not a directory"),
            std::string::npos)
      << problems[1];

  // This file can be read, but its nine bytes are refused for their content. The count falls to
  // one because the state folder is now a real one.
  config.ipDatabase = dir + "/short.db";
  config.stateDir = dir;
  problems = checkFiles(config, "/etc/tw-gateway/gateway.conf");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("is no ip2region database"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("install it again, as root: tw-gateway-ip-database"),
            std::string::npos);

  config.ipDatabase.clear();  // ip_database = none
  EXPECT_TRUE(checkFiles(config, "/etc/tw-gateway/gateway.conf").empty());

  // A try block, since the test reads the error code from the exception. Returning normally
  // reaches ADD_FAILURE, and an exception of another type leaves the test and fails it.
  try {
    IpRegionDb::load(dir);
    ADD_FAILURE() << "a folder loaded";
  } catch (const UnreadableFile& e) {
    EXPECT_EQ(e.error(), EISDIR);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tw::gateway
