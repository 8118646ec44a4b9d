// What a failed, interrupted or killed installation or removal leaves is undone or finished,
// and nothing it leaves refuses a later run: the stand-in run as a real process in a sandbox.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "tests/platform/MsiexecFixture.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/InstallCheck.h"

namespace fexo::test {
namespace {

TEST_F(MsiexecTest, AnyFailureUndoesEveryChange) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string target;
  };
  const std::string target = Target().string();
  const Case cases[] = {
      {"folder below a file", [&] { std::ofstream(sys_ / "opt") << "x"; },
       (sys_ / "opt/tovFexo").string()},
      {"settings folder blocked after the program files are in",
       [&] { std::ofstream(sys_ / "var/lib/tovarel") << "x"; }, target},
      {"a file of the user's where the licence goes",
       [&] {
         fs::create_directories(Target());
         std::ofstream(Target() / "EULA.html") << "older licence";
       },
       target},
      {"source file missing", [&] { fs::remove(StageDir() / "ReleaseNotes.txt"); }, target},
      {"relative folder", [] {}, "opt/tovFexo"},
      {"control character", [] {}, target + "\x01"},
      {"not UTF-8", [] {}, target + "\xFF"},
      // Launchers take a '%' in a program's path for a field code and refuse the entry.
      {"percent sign", [] {}, (sys_ / "opt/100% tovFexo").string()},
      {"percent sign as a field code", [] {}, (sys_ / "opt/%f").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const auto before = Snapshot(sys_);
    const std::string eula = ReadText(Target() / "EULA.html");
    EXPECT_EQ(Install(c.target, true, true), k1603);
    EXPECT_EQ(Snapshot(sys_), before);
    EXPECT_EQ(ReadText(Target() / "EULA.html"), eula) << "a replaced file was not restored";
    for (const char* leftover : {"opt", "var", "usr"}) fs::remove_all(sys_ / leftover);
    fs::create_directories(sys_ / "var/lib");
    Stage();
  }
}

TEST_F(MsiexecTest, AFailureOnAReadOnlyFileSystemIsUndoneAndBlocksNothing) {
  // Nothing can be created there, and nothing that was never created needs undoing, whatever the
  // file system answers when asked to remove it.
  struct Case {
    const char* what;
    fs::path disk;
    fs::path target;
  };
  const Case cases[] = {
      {"the installation folder", sys_ / "mnt/ro", sys_ / "mnt/ro/apps/tovFexo"},
      {"the desktop, after the program's files are in", Desktop(), Target()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SmallDisk disk(c.disk.string(), 1 << 20, true);
    if (!disk.Usable()) GTEST_SKIP() << "cannot mount a read-only file system here";
    const auto before = Snapshot(sys_);
    EXPECT_EQ(MsiexecWith(InstallArgs(c.target)), k1603);
    EXPECT_NE(Said().find("Read-only file system (error 1603)"), std::string::npos) << Said();
    EXPECT_EQ(Said().find("cannot undo"), std::string::npos) << Said();
    EXPECT_EQ(Snapshot(sys_), before) << "the journal or a change stayed";
    // Any later run goes on, also after a run killed at any of its steps there: here, an
    // installation elsewhere and its removal.
    for (int k = 0; k < 100; ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k));
      if (k > 0 && MsiexecWith(InstallArgs(c.target),
                               {{"FEXO_MSIEXEC_STOP_AFTER", std::to_string(k)}}) != 128 + SIGKILL) {
        break;
      }
      ASSERT_EQ(MsiexecWith(InstallArgs(sys_ / "opt/elsewhere"), {{"HOME", "/nonexistent"}}), 0)
          << Said();
      EXPECT_EQ(Said().find("cannot undo"), std::string::npos) << Said();
      ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
      EXPECT_EQ(Snapshot(sys_), before);
    }
  }
}

TEST_F(MsiexecTest, AJournalThatCannotBeCarriedOutIsSetAsideOnceTheUserIsTold) {
  // A killed installation put its files on a disk that is read-only by the time the next run
  // comes: they cannot be undone.
  const fs::path disk = sys_ / "mnt/disk";
  test::SmallDisk small(disk.string(), 64L << 20);
  if (!small.Usable()) GTEST_SKIP() << "cannot mount a file system here";
  const auto before = Snapshot(sys_);
  const pid_t pid = StartInstallationStoppingInTheRefresh(disk / "tovFexo");
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(fs::exists(disk / "tovFexo/tovFeXo"));
  ASSERT_TRUE(small.SetReadOnly(true));

  // The next run undoes what it can, names what stays, sets the journal aside and ends.
  const fs::path journal = sys_ / "var/lib/msiexec.journal";
  EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
  const std::string said = Said();
  EXPECT_NE(said.find("the unfinished installation of tovarel.tovFexo could not be undone: \"" +
                      disk.string()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("stay (Read-only file system); remove"), std::string::npos) << said;
  EXPECT_NE(said.find("remove what stays by hand or install into another folder"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(journal));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(journal.parent_path())) {
    if (e.path().filename().string().starts_with("msiexec.journal.")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(said.find("set aside as \"" + aside[0].string() + "\""), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(Menu())) << "what could be undone was not";
  EXPECT_FALSE(fs::exists(Target()));

  // The run after it goes on; the removal leaves what stayed alone.
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
  EXPECT_TRUE(fs::exists(disk / "tovFexo/tovFeXo"));
  ASSERT_TRUE(small.SetReadOnly(false));
  fs::remove_all(disk / "tovFexo");
  fs::remove(aside[0]);
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, AnInterruptedInstallationIsUndone) {
  const auto before = Snapshot(sys_);
  const pid_t pid = StartInstallationStoppingInTheRefresh(Target());
  EXPECT_TRUE(fs::exists(Target() / "tovFeXo"));
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), k1602);
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, AKillAtAnyStepIsUndoneOrFinishedByTheNextRun) {
  // The stand-in kills itself at its k-th step (journal written, file or folder changed), for
  // every k of an installation and of a removal, until a run reaches its end. After each kill
  // the next installation must undo or finish what was left and install, and a removal must
  // then leave the system as it was: no file, folder, journal or temporary left behind.
  const auto before = Snapshot(sys_);
  int tried = 0;
  int unrecovered = 0;
  std::string perAction;
  for (const std::string action : {"/I", "/X"}) {
    const int triedBefore = tried;
    for (int k = 1; k < 1000; ++k) {
      SCOPED_TRACE(action + " killed at step " + std::to_string(k));
      if (action == "/X") {
        ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
      }
      const std::vector<std::string> args =
          action == "/I" ? InstallArgs(Target()) : std::vector<std::string>{"/X", Package()};
      const int status = MsiexecWith(args, {{"FEXO_MSIEXEC_STOP_AFTER", std::to_string(k)}});
      if (status == 0) {
        // Past the last step: the run went through.
        if (action == "/I") {
          ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
        }
        EXPECT_EQ(Snapshot(sys_), before);
        EXPECT_GT(k, 10) << "too few steps were journalled";
        perAction += " " + action + " " + std::to_string(tried - triedBefore);
        break;
      }
      ASSERT_EQ(status, 128 + SIGKILL) << Said();
      ++tried;
      const bool installed = MsiexecWith(InstallArgs(Target())) == 0 &&
                             fs::is_regular_file(Settings()) && fs::is_regular_file(Record());
      EXPECT_TRUE(installed) << Said();
      const bool clean = MsiexecWith({"/X", Package()}) == 0 && Snapshot(sys_) == before;
      EXPECT_TRUE(clean) << Said();
      if (!installed || !clean) {
        ++unrecovered;
        for (const char* leftover : {"opt", "var", "usr", "home"}) fs::remove_all(sys_ / leftover);
        fs::create_directories(sys_ / "var/lib");
      }
    }
  }
  RecordProperty("kill_points", tried);
  RecordProperty("kill_points_not_recovered", unrecovered);
  std::printf("kill points tried: %d (%s), left a system the next run could not recover: %d\n",
              tried, perAction.c_str() + 1, unrecovered);
  EXPECT_EQ(unrecovered, 0);
}

}  // namespace
}  // namespace fexo::test
