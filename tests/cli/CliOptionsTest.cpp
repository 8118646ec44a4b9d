// Command-line parsing of the batch converter.
#include <gtest/gtest.h>

#include "cli/CliOptions.h"

namespace fexo::cli {
namespace {

ParsedCommandLine Parse(const std::vector<std::string>& args) { return ParseCommandLine(args); }

TEST(CliOptions, AcceptsEveryOptionInBothSpellings) {
  const ParsedCommandLine r =
      Parse({"--format=PNG", "a.bmp", "--prefix", "-x_", "--suffix=_%d", "--overwrite", "-r", "-o",
             "out", "--jobs=3", "--", "--odd-name.png"});
  ASSERT_EQ(r.action, CliAction::Run) << r.error;
  EXPECT_EQ(r.options.settings.format->name, "PNG");
  EXPECT_EQ(r.options.settings.prefix, "-x_");  // a separate value may start with '-'
  EXPECT_EQ(r.options.settings.suffix, "_%d");
  EXPECT_EQ(r.options.settings.namePolicy, TNamePolicy::Overwrite);
  EXPECT_TRUE(r.options.recursive);
  EXPECT_EQ(r.options.settings.place, TOutputPlace::Folder);
  EXPECT_EQ(r.options.settings.outputFolder, "out");
  EXPECT_EQ(r.options.jobs, 3u);
  EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"a.bmp", "--odd-name.png"}));
}

TEST(CliOptions, ShortNamesTakeTheirValueAttached) {
  const ParsedCommandLine r = Parse({"-j2", "-fpng", "-oout dir", "-r", "a.bmp"});
  ASSERT_EQ(r.action, CliAction::Run) << r.error;
  EXPECT_EQ(r.options.jobs, 2u);
  EXPECT_EQ(r.options.settings.format->name, "PNG");
  EXPECT_EQ(r.options.settings.outputFolder, "out dir");
  EXPECT_TRUE(r.options.recursive);
  EXPECT_EQ(Parse({"-j0", "a.bmp"}).action, CliAction::Error);
  EXPECT_EQ(Parse({"-rx", "a.bmp"}).error, "unknown option '-rx'");
}

TEST(CliOptions, DefaultsFollowTheWindow) {
  const ParsedCommandLine r = Parse({"a.png"});
  ASSERT_EQ(r.action, CliAction::Run);
  EXPECT_EQ(r.options.settings.format->name, "BMP");
  EXPECT_EQ(r.options.settings.namePolicy, TNamePolicy::Index);
  EXPECT_FALSE(r.options.recursive);
  EXPECT_EQ(r.options.settings.place, TOutputPlace::BesideSource);
  EXPECT_EQ(r.options.jobs, DefaultJobCount());
  EXPECT_GE(r.options.jobs, 1u);
  const ParsedCommandLine most = Parse({"--jobs", std::to_string(MaxJobCount()), "a.png"});
  ASSERT_EQ(most.action, CliAction::Run) << most.error;
  EXPECT_EQ(most.options.jobs, kMaxJobsPerCore * DefaultJobCount());
}

TEST(CliOptions, FormatNames) {
  struct Case {
    const char* text;
    const char* format;
  };
  const Case cases[] = {{"bmp", "BMP"}, {"png", "PNG"}, {"jpg", "JPEG"}, {"JPEG", "JPEG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedCommandLine r = Parse({"-f", c.text, "a.png"});
    ASSERT_EQ(r.action, CliAction::Run);
    EXPECT_EQ(r.options.settings.format->name, c.format);
  }
}

TEST(CliOptions, HelpAndVersion) {
  EXPECT_EQ(Parse({"a.png", "--help"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"-h"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"--version"}).action, CliAction::Version);
}

TEST(CliOptions, RejectsBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no files or folders given"},
      {{"--format", "png"}, "no files or folders given"},
      {{"--format", "gif", "a.png"}, "unknown format 'gif'"},
      {{"a.png", "--format"}, "--format needs a value"},
      {{"--jobs", "0", "a.png"}, "--jobs needs a whole number"},
      {{"--jobs", "2x", "a.png"}, "--jobs needs a whole number"},
      {{"--jobs", "-1", "a.png"}, "--jobs needs a whole number"},
      {{"--jobs", std::to_string(MaxJobCount() + 1), "a.png"}, " per core on this machine), not"},
      {{"--jobs", "99999999999999999999", "a.png"}, "--jobs needs a whole number"},
      {{"--output=", "a.png"}, "--output needs a folder"},
      {{"--prefix", "../", "a.png"}, "prefix and the suffix must not contain \"/\""},
      {{"--suffix=/x", "a.png"}, "prefix and the suffix must not contain \"/\""},
      {{"--bogus", "a.png"}, "unknown option '--bogus'"},
      {{"--overwrite=yes", "a.png"}, "--overwrite takes no value"},
      {{"-", "a.png"}, "unknown option '-'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ParsedCommandLine r = Parse(c.args);
    EXPECT_EQ(r.action, CliAction::Error);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace fexo::cli
