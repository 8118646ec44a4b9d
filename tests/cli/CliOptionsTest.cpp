// Command-line parsing of the batch converter.
#include <gtest/gtest.h>

#include <optional>

#include "cli/CliOptions.h"

namespace fexo::cli {
namespace {

// A short name, so that each case reads as a plain argument list.
ParsedCommandLine Parse(const std::vector<std::string>& args) { return ParseCommandLine(args); }

TEST(CliOptions, AcceptsEveryOptionInBothSpellings) {
  // This mixes every spelling. "--format=PNG" carries its value after '='. "--prefix" takes the
  // next argument even though that argument starts with '-'. An input ("a.bmp") may stand between
  // options. After "--", "--odd-name.png" is taken as a file, not as an option.
  const ParsedCommandLine r =
      Parse({"--format=PNG", "a.bmp", "--prefix", "-x_", "--suffix=_%d", "--overwrite", "-r", "-o",
             "out", "--jobs=3", "--", "--odd-name.png"});
  // The error text is streamed so that a failed parse shows why it failed.
  ASSERT_EQ(r.action, CliAction::Run) << r.error;
  // The format is checked by its canonical name, here the same "PNG" that was given.
  EXPECT_EQ(r.options.settings.format->name, "PNG");
  EXPECT_EQ(r.options.settings.prefix, "-x_");  // a separate value may start with '-'
  EXPECT_EQ(r.options.settings.suffix, "_%d");
  EXPECT_EQ(r.options.settings.namePolicy, TNamePolicy::Overwrite);
  EXPECT_TRUE(r.options.recursive);
  EXPECT_EQ(r.options.settings.place, TOutputPlace::Folder);
  EXPECT_EQ(r.options.settings.outputFolder, "out");
  EXPECT_EQ(r.options.jobs, 3u);
  // Inputs keep their command-line order, and the "--" itself is not one of them.
  EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"a.bmp", "--odd-name.png"}));
}

TEST(CliOptions, ShortNamesTakeTheirValueAttached) {
  // A short option's value follows it directly. "-fpng" is matched without regard to case, and
  // "-oout dir" keeps the space as part of the folder name.
  const ParsedCommandLine r = Parse({"-j2", "-fpng", "-oout dir", "-r", "a.bmp"});
  ASSERT_EQ(r.action, CliAction::Run) << r.error;
  EXPECT_EQ(r.options.jobs, 2u);
  EXPECT_EQ(r.options.settings.format->name, "PNG");
  EXPECT_EQ(r.options.settings.outputFolder, "out dir");
  EXPECT_TRUE(r.options.recursive);
  // "-j0" is rejected because at least one worker is needed. "-rx" shows that short flags are not
  // bundled: the whole token is reported as unknown, not as "-r" followed by "-x".
  EXPECT_EQ(Parse({"-j0", "a.bmp"}).action, CliAction::Error);
  EXPECT_EQ(Parse({"-rx", "a.bmp"}).error, "unknown option '-rx'");
}

TEST(CliOptions, DefaultsFollowTheWindow) {
  const ParsedCommandLine r = Parse({"a.png"});
  ASSERT_EQ(r.action, CliAction::Run);
  // With only an input given, the settings are BMP, the index policy, not recursive, and output
  // beside the source.
  EXPECT_EQ(r.options.settings.format->name, "BMP");
  EXPECT_EQ(r.options.settings.namePolicy, TNamePolicy::Index);
  EXPECT_FALSE(r.options.recursive);
  EXPECT_EQ(r.options.settings.place, TOutputPlace::BesideSource);
  EXPECT_EQ(r.options.jobs, DefaultJobCount());
  EXPECT_GE(r.options.jobs, 1u);
  // MaxJobCount() itself is accepted. The parsed value must equal kMaxJobsPerCore times
  // DefaultJobCount(), which ties the upper bound to the default count.
  const ParsedCommandLine most = Parse({"--jobs", std::to_string(MaxJobCount()), "a.png"});
  ASSERT_EQ(most.action, CliAction::Run) << most.error;
  EXPECT_EQ(most.options.jobs, kMaxJobsPerCore * DefaultJobCount());
}

TEST(CliOptions, FormatNames) {
  struct Case {
    const char* text;
    const char* format;
  };
  // Names are matched without regard to case, and both "jpg" and "JPEG" select the format named
  // "JPEG".
  const Case cases[] = {{"bmp", "BMP"}, {"png", "PNG"}, {"jpg", "JPEG"}, {"JPEG", "JPEG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedCommandLine r = Parse({"-f", c.text, "a.png"});
    ASSERT_EQ(r.action, CliAction::Run);
    EXPECT_EQ(r.options.settings.format->name, c.format);
  }
}

TEST(CliOptions, TheConversionOptions) {
  const ParsedCommandLine r =
      Parse({"--quality=90", "--lossless", "--png-compression", "fast", "--resize", "1600",
             "--enlarge", "--keep-tree", "--keep-dates", "--strip", "--skip-existing", "--json",
             "--files-from", "-", "-0", "a.png"});
  ASSERT_EQ(r.action, CliAction::Run) << r.error;
  const TConversionSettings& s = r.options.settings;
  EXPECT_EQ(s.quality, 90);
  EXPECT_TRUE(s.lossless);
  EXPECT_EQ(s.pngCompression, TPngCompression::Fast);
  // The TResize fields are mode, first size, second size and enlarge. A single number means
  // LongEdge with 0 as the second size, and "--enlarge" sets the last field to true.
  EXPECT_EQ(s.resize, (TResize{TResizeMode::LongEdge, 1600, 0, true}));
  EXPECT_TRUE(s.keepTree);
  EXPECT_TRUE(s.keepDates);
  EXPECT_TRUE(s.stripMetadata);
  EXPECT_EQ(s.namePolicy, TNamePolicy::Skip);
  EXPECT_TRUE(r.options.json);
  EXPECT_EQ(r.options.filesFrom, "-");
  EXPECT_TRUE(r.options.nulSeparated);
  // --enlarge holds whichever side of --resize it stands on; a list alone is input enough.
  EXPECT_TRUE(Parse({"--resize=50%", "--enlarge", "a.png"}).options.settings.resize.enlarge);
  // "-q1" is the lowest quality that is accepted, and the word "best" maps to
  // TPngCompression::Smallest.
  EXPECT_EQ(Parse({"-q1", "--png-compression=best", "a.png"}).options.settings.pngCompression,
            TPngCompression::Smallest);
  // A file list with no other inputs does not trigger "no files or folders given".
  EXPECT_EQ(Parse({"--files-from", "list.txt"}).action, CliAction::Run);
  const TConversionSettings plain = Parse({"a.png"}).options.settings;
  // The quality defaults to 75 when no "--quality" is given.
  EXPECT_EQ(plain.quality, 75);
  EXPECT_FALSE(plain.lossless || plain.keepTree || plain.keepDates || plain.stripMetadata);
  EXPECT_EQ(plain.resize.mode, TResizeMode::None);
}

TEST(CliOptions, ResizeSpecs) {
  struct Case {
    const char* text;
    std::optional<TResize> resize;
  };
  // The accepted forms are "N" (long edge), "NxM" (fit, with 'x' in either case), "Nx" (width),
  // "xM" (height) and "N%" (percent). Text of any other shape gives nullopt, including signs,
  // decimals, inner spaces, three parts and a number too long to parse.
  const Case cases[] = {
      {"1600", TResize{TResizeMode::LongEdge, 1600, 0, false}},
      {"800x600", TResize{TResizeMode::Fit, 800, 600, false}},
      {"800X600", TResize{TResizeMode::Fit, 800, 600, false}},
      {"800x", TResize{TResizeMode::Width, 800, 0, false}},
      {"x600", TResize{TResizeMode::Height, 0, 600, false}},
      {"50%", TResize{TResizeMode::Percent, 50, 0, false}},
      {"", std::nullopt},
      {"%", std::nullopt},
      {"x", std::nullopt},
      {"-5", std::nullopt},
      {"5.5", std::nullopt},
      {"50 %", std::nullopt},
      {"10x%", std::nullopt},
      {"1x2x3", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ResizeFromText only checks the shape. Range errors such as "0x0" or "1001%" come from the
    // command-line parse, which gives them their own messages in RejectsBadArguments.
    EXPECT_EQ(ResizeFromText(c.text), c.resize);
  }
}

TEST(CliOptions, FileListsSplitOnNewLinesOrNul) {
  using List = std::vector<std::string>;
  // Empty lines are dropped, spaces stay part of a name, and the last name needs no trailing new
  // line.
  EXPECT_EQ(SplitFileList("a.png\nb c.png\n\nd\n", false), (List{"a.png", "b c.png", "d"}));
  EXPECT_EQ(SplitFileList("e", false), (List{"e"}));
  // Under NUL a new line is part of a name.
  EXPECT_EQ(SplitFileList(std::string("a\nb\0c\0\0", 7), true), (List{"a\nb", "c"}));
  EXPECT_EQ(SplitFileList("", false), List{});
}

TEST(CliOptions, HelpAndVersion) {
  // Help wins even when it comes after an input.
  EXPECT_EQ(Parse({"a.png", "--help"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"-h"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"--version"}).action, CliAction::Version);
}

TEST(CliOptions, RejectsBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Each case gives only a fragment that the error must contain, not the whole message.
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
      {{"--quality", "0", "a.png"}, "--quality needs a whole number from 1 to 100, not '0'"},
      {{"--quality", "101", "a.png"}, "--quality needs a whole number from 1 to 100"},
      {{"--quality=abc", "a.png"}, "--quality needs a whole number from 1 to 100, not 'abc'"},
      {{"-q", "+50", "a.png"}, "-q needs a whole number"},
      {{"--quality", "a.png"}, "not 'a.png'"},
      {{"--resize", "0x0", "a.png"}, "new size must be a whole number of pixels from 1 to 65535"},
      {{"--resize", "-5", "a.png"}, "--resize needs N (the long edge)"},
      {{"--resize", "100000x100000", "a.png"}, "from 1 to 65535"},
      {{"--resize", "0%", "a.png"}, "percentage must be a whole number from 1 to 1000"},
      {{"--resize", "1001%", "a.png"}, "from 1 to 1000"},
      {{"--resize", "x", "a.png"}, "--resize needs N"},
      {{"--resize", "12x34x5", "a.png"}, "--resize needs N"},
      {{"--resize", " 12", "a.png"}, "--resize needs N"},
      {{"--png-compression", "ultra", "a.png"}, "needs fast, default or best, not 'ultra'"},
      {{"--lossless=1", "a.png"}, "--lossless takes no value"},
      {{"--overwrite", "--skip-existing", "a.png"}, "cannot be used together"},
      {{"--skip-existing", "--overwrite", "a.png"}, "cannot be used together"},
      {{"-0", "a.png"}, "-0 goes with --files-from"},
      {{"--files-from="}, "--files-from needs a file"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Each case must fail and must also carry the expected message fragment.
    const ParsedCommandLine r = Parse(c.args);
    EXPECT_EQ(r.action, CliAction::Error);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace fexo::cli
