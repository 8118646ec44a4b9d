// Command-line splitting, starting programs without a shell and finding those that run a file,
// and the limits of this process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/Process.h"
#include "platform/ProcessLimits.h"
#include "platform/RunningPrograms.h"

namespace fexo::platform {
namespace {

using Args = std::vector<std::string>;

// Spaces and tabs split arguments only outside quotes. A quote can open in the middle of an
// argument, so TARGETDIR="/opt/my dir" stays one argument with the quotes removed. Inside a quoted
// run, "" gives one literal quote.
TEST(SplitCommandLine, FollowsTheInstallerQuotingRules) {
  struct Case {
    const char* line;
    Args expected;
  };
  const Case cases[] = {
      {"\"/usr/bin/msiexec\"  /I \"/tmp/a b/tovFeXo.msi\"",
       {"/usr/bin/msiexec", "/I", "/tmp/a b/tovFeXo.msi"}},
      {"TARGETDIR=\"/opt/my dir\" ALLUSERS=1", {"TARGETDIR=/opt/my dir", "ALLUSERS=1"}},
      {"TARGETDIR=\"/opt/say \"\"hi\"\" now\"", {"TARGETDIR=/opt/say \"hi\" now"}},
      {"\"a\\\" b", {"a\\", "b"}},         // a backslash never escapes a quote
      {"x=\"\" \"\" y", {"x=", "", "y"}},  // quoted empty values stay arguments
      {"  \t a\tb  ", {"a", "b"}},
      {"\"$HOME;`id` %PATH% *\"", {"$HOME;`id` %PATH% *"}},
      {"\"line\nbreak\"", {"line\nbreak"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.expected);
  }
  // An unclosed quote is rejected with std::invalid_argument rather than being closed at the end
  // of the line.
  EXPECT_THROW(SplitCommandLine("\"/opt/unclosed"), std::invalid_argument);
}

// QuoteArgument must produce text that SplitCommandLine turns back into exactly the input. The
// values include an empty string, embedded quotes, a backslash before a quote and a tab.
TEST(SplitCommandLine, QuoteArgumentRoundTrips) {
  for (const char* value : {"plain", "", "a \"quoted\" word", "\"\"", "/opt/x\\\"y", "tab\there"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(SplitCommandLine("prog " + QuoteArgument(value)), (Args{"prog", value}));
  }
}

class RunAndWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch folder is named by this process id, so test programs running at the same time do
    // not share files. TearDown deletes it with everything inside.
    dir_ = std::filesystem::temp_directory_path() / ("fexo-process-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(RunAndWaitTest, ArgumentsReachTheProgramLiterallyAndTheExitCodeComesBack) {
  // The program is a shell only so it can write its argument down; the line itself never goes
  // through a shell, so $, ;, backquotes and globs arrive untouched.
  const std::string payload = "a \"b\" $HOME;`false` * \\n %TEMP%";
  const std::string out = (dir_ / "out").string();
  // Under these quoting rules each "" in the quoted script becomes one quote. The shell therefore
  // gets printf %s "$1" > "$2"; exit 7, with sh as $0 and the payload and output path as $1 and
  // $2.
  const std::string line = "\"/bin/sh\" -c \"printf %s \"\"$1\"\" > \"\"$2\"\"; exit 7\" sh " +
                           QuoteArgument(payload) + " " + QuoteArgument(out);
  EXPECT_EQ(RunAndWait(line), 7);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);
}

// A missing program throws ProcessError carrying ENOENT and a message that quotes the whole line.
// A line that fails to split, or an empty one, also surfaces as ProcessError rather than
// invalid_argument.
TEST_F(RunAndWaitTest, AProgramThatCannotStartIsAnErrorNamingTheLine) {
  const std::string line = "\"" + (dir_ / "missing").string() + "\"  /I \"x.msi\"";
  try {
    RunAndWait(line);
    FAIL() << "no error";
  } catch (const ProcessError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    EXPECT_STREQ(e.what(), ("Failed to execute \"" + line + "\", error code: 2").c_str());
  }
  EXPECT_THROW(RunAndWait("\"unclosed"), ProcessError);
  EXPECT_THROW(RunAndWait(""), ProcessError);
}

// ProgramEnd tells a normal exit from death by signal. Exit 137 reports exitCode 137 and signal 0,
// while kill -9 reports signal 9 and exitCode 0.
TEST_F(RunAndWaitTest, AWatchedProgramKilledByASignalIsToldFromOneExitingWithItsNumber) {
  struct Case {
    const char* script;
    int exitCode;
    int signal;
    const char* lastLine;
  };
  const Case cases[] = {
      {"echo first >&2; echo 'last words' >&2; exit 137", 137, 0, "last words"},
      {"echo 'cut off' >&2; kill -9 $$", 0, 9, "cut off"},
      {"kill -TERM $$", 0, 15, ""},
      {"exit 0", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // lastLine starts as "stale" to show that RunProgramWatching replaces it with the last line
    // written to stderr, or clears it when nothing was written.
    std::string lastLine = "stale";
    const ProgramEnd end = RunProgramWatching({"/bin/sh", "-c", c.script}, "sh", {}, lastLine);
    EXPECT_EQ(end.exitCode, c.exitCode);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(lastLine, c.lastLine);
  }
  EXPECT_EQ(KilledBySignal(9), "killed by signal 9, SIGKILL");
  EXPECT_EQ(KilledBySignal(15), "killed by signal 15, SIGTERM");
}

// The child starts through a symlink with a different argv[0], yet it is matched by the copied
// program's real path. A path in the list that does not exist simply matches nothing.
TEST_F(RunAndWaitTest, TheProcessesRunningAProgramAreFoundHoweverItWasStarted) {
  const std::filesystem::path program = dir_ / "program";
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::create_symlink(program, dir_ / "link");
  const pid_t started = fork();
  if (started == 0) {
    execl((dir_ / "link").c_str(), "link", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<RunningProgram> found;
  // Polls up to 500 times, 10 ms apart (about five seconds), because the forked child may not have
  // reached execl yet.
  for (int i = 0; i < 500 && found.empty(); ++i) {
    found = ProcessesRunning({(dir_ / "missing").string(), program.string()});
    if (found.empty()) usleep(10000);
  }
  // The child is killed and reaped before any ASSERT can end the test, so no sleeping process is
  // left behind. Reaping also lets the later check see that it has ended.
  kill(started, SIGKILL);
  waitpid(started, nullptr, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, started);
  EXPECT_EQ(found[0].program, program.string());
  EXPECT_TRUE(ProcessesRunning({program.string()}).empty()) << "a process that ended";
  // This process is never among them; other runs of this test program may be, as ctest runs
  // several at once.
  for (const RunningProgram& other :
       ProcessesRunning({std::filesystem::read_symlink("/proc/self/exe").string()})) {
    EXPECT_NE(other.pid, ::getpid());
  }
}

// FEXO_MSIEXEC overrides the installer path outright. Without it, the canonical path inside the
// binary folder is returned. The old value is put back only if one was set.
TEST(InstallerProgramPath, TheEnvironmentWins) {
  const char* saved = std::getenv("FEXO_MSIEXEC");
  const std::string restore = saved ? saved : "";
  setenv("FEXO_MSIEXEC", "/somewhere/msiexec", 1);
  EXPECT_EQ(InstallerProgramPath(), "/somewhere/msiexec");
  unsetenv("FEXO_MSIEXEC");
  // Without it, the stand-in built beside the test executable is taken.
  const auto beside = std::filesystem::canonical(std::string(FEXO_BINARY_DIR) + "/msiexec");
  EXPECT_EQ(InstallerProgramPath(), beside.string());
  if (saved) setenv("FEXO_MSIEXEC", restore.c_str(), 1);
}

}  // namespace
}  // namespace fexo::platform

namespace fexo::platform {
namespace {

TEST(RaiseOpenFileLimit, SoftLimitRisesToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // With an infinite hard limit, or one below 2, there is no finite value to halve and raise, so
  // the test is skipped.
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 2) {
    GTEST_SKIP() << "no finite hard limit to raise to";
  }
  // The soft limit is first lowered to half the hard one, so the raise can be observed.
  // RaiseOpenFileLimit must then set the soft limit equal to the hard one and return that value.
  rlimit lowered{before.rlim_max / 2, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const long long raised = RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(raised, static_cast<long long>(before.rlim_max));
  ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace fexo::platform
