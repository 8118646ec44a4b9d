// The stand-in's rules: desktop-entry escaping, placeholders, conditions and its command line.
#include <gtest/gtest.h>

#include "platform/msiexec/Arguments.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/InstallRecord.h"
#include "platform/msiexec/Package.h"
#include "platform/msiexec/Transaction.h"
#include "tests/support/InstallCheck.h"

namespace fexo::msiexec {
namespace {

// Quoting wraps the argument in double quotes, puts a backslash before '"', '$', '`' and '\', and
// doubles '%'. Writing the value then doubles every backslash again and turns a newline into "\n".
// For example, "a\b" becomes "a\\b" quoted and "a\\\\b" written.
TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Case {
    const char* argument;
    const char* quoted;
    const char* written;
  };
  const Case cases[] = {
      {"/opt/tovFexo/tovFeXo", "\"/opt/tovFexo/tovFeXo\"", "\"/opt/tovFexo/tovFeXo\""},
      {"/opt/a \"b\"", "\"/opt/a \\\"b\\\"\"", "\"/opt/a \\\\\"b\\\\\"\""},
      {"/opt/$HOME`x`", "\"/opt/\\$HOME\\`x\\`\"", "\"/opt/\\\\$HOME\\\\`x\\\\`\""},
      {"/opt/100% %f", "\"/opt/100%% %%f\"", "\"/opt/100%% %%f\""},
      {"/opt/a\\b", "\"/opt/a\\\\b\"", "\"/opt/a\\\\\\\\b\""},
      {"/opt/new\nline", "\"/opt/new\nline\"", "\"/opt/new\\nline\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted);
    EXPECT_EQ(EscapeValue(QuoteExecArgument(c.argument)), c.written);
    // Read back by the format's rules, the Exec value gives the argument again.
    EXPECT_EQ(test::ExecArguments(QuoteExecArgument(c.argument), "F"),
              std::vector<std::string>{c.argument});
  }
  // Each argument is quoted, and FileArgument::kOne appends the single-file field code %f.
  EXPECT_EQ(ExecLine({"/opt/p", "/X", "code"}, FileArgument::kOne),
            "\"/opt/p\" \"/X\" \"code\" %f");
  // A leading space becomes "\s", a tab "\t" and a carriage return "\r".
  EXPECT_EQ(EscapeValue(" lead\ttab\rcr"), "\\slead\\ttab\\rcr");
}

// Text is representable only as valid UTF-8 whose control characters are newline or tab. The bell
// and DEL are refused, as are a cut sequence, an overlong form, an encoded surrogate and a lone
// continuation byte. Empty text is accepted.
TEST(DesktopEntry, OnlyValidUtf8WithoutStrayControlsIsRepresentable) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"/opt/Bilder \xC3\xA4", true},
      {"line\nbreak\ttab", true},
      {"", true},
      {"bell\x07", false},
      {"del\x7F", false},
      {"cut \xC3", false},
      {"overlong \xC0\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"lone \x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsRepresentable(c.text), c.ok);
  }
  EXPECT_EQ(FileUrl("/opt/a b/100%\"x\".html"), "file:///opt/a%20b/100%25%22x%22.html");
}

// Each [Name] is replaced by its property value once, and the value is not expanded again, so
// TARGETDIR keeps its "[ProductName]". Unlike the installer's ExpandPath, an unknown name or an
// unclosed bracket throws. In a condition, empty text holds, a comparison is case-sensitive and an
// absent property makes it false.
TEST(Package, PlaceholdersAreFilledOnceAndUnknownOnesAreErrors) {
  const Properties values{{"TARGETDIR", "/opt/[ProductName]"}, {"ProductName", "tovFexo"}};
  EXPECT_EQ(Expand("[TARGETDIR]/bin", values), "/opt/[ProductName]/bin");
  EXPECT_EQ(Expand("[ProductName]-[ProductName]", values), "tovFexo-tovFexo");
  EXPECT_THROW(Expand("[Nope]", values), PackageError);
  EXPECT_THROW(Expand("[TARGETDIR", values), PackageError);
  EXPECT_TRUE(ConditionHolds("", values));
  EXPECT_TRUE(ConditionHolds("ProductName=tovFexo", values));
  EXPECT_FALSE(ConditionHolds("ProductName=tovfexo", values));
  EXPECT_FALSE(ConditionHolds("DOMENUSHORTCUT=1", values));
}

TEST(Package, DocumentsThatAreNoValidPackageAreRefused) {
  const std::string product = R"(<product code="c" manufacturer="m" name="n" version="1"/>)";
  const char* const bad[] = {
      "not xml",
      R"(<package format="2"/>)",
      R"(<package format="1"/>)",
      R"(<package format="1"><product code="../x" manufacturer="m" name="n" version="1"/></package>)",
      R"(<package format="1">PRODUCT<file source="a/b" folder="[TARGETDIR]"/></package>)",
      R"(<package format="1">PRODUCT<file source="a" folder="x" mode="4755"/></package>)",
      R"(<package format="1">PRODUCT<entry file="e.desktop" folder="x" name="n"/></package>)",
      R"(<package format="1">PRODUCT<entry file="e.desktop" folder="x" name="n"><shell/></entry></package>)",
      R"(<package format="1">PRODUCT<script/></package>)",
      // Several actions: only in a format with submenus, each named, all of one program.
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="nemo-action" mimetypes="image/png;"><run program="p" name="a"/><run program="p" name="b"/></entry></package>)",
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n"><run program="p" name="a"/><run program="p" name="b"/></entry></package>)",
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="kde-service-menu" mimetypes="image/png;"><run program="p" name="a"/><run program="p"/></entry></package>)",
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="kde-service-menu" mimetypes="image/png;"><run program="p" name="a"/><run program="q" name="b"/></entry></package>)",
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="kde-service-menu" mimetypes="image/png;"><run program="p" name="a"/><open path="b"/></entry></package>)",
      // A menu file: only of the file-manager actions, and naming what it holds.
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="nemo-action"><menu items="a;"/></entry></package>)",
      R"(<package format="1">PRODUCT<entry file="e" folder="x" name="n" format="file-manager-action"><menu/></entry></package>)",
  };
  for (std::string text : bad) {
    // Only the first "PRODUCT" marker, seven characters, is replaced, so each document differs
    // from a valid one only in the part under test.
    if (const auto at = text.find("PRODUCT"); at != std::string::npos) text.replace(at, 7, product);
    SCOPED_TRACE(text);
    EXPECT_THROW(ParsePackage(text), PackageError);
  }
}

// The arguments attribute is split on blanks, dropping leading, trailing and repeated ones. A
// single run puts its arguments on the entry and leaves actions empty. A submenu format turns each
// named run into an action with its own arguments, and a menu entry keeps its items text as
// written.
TEST(Package, ARunGivesItsArgumentsAndASubmenuItsActions) {
  const Package package = ParsePackage(
      R"(<package format="1"><product code="c" manufacturer="m" name="n" version="1"/>)"
      R"(<entry file="one" folder="x" name="n" format="nemo-action" mimetypes="image/png;">)"
      R"(<run program="p" files="true" arguments=" --convert-here  png "/></entry>)"
      R"(<entry file="menu" folder="x" name="Menu" format="kde-service-menu" mimetypes="image/png;">)"
      R"(<run program="p" files="true" name="A" arguments="-a 1"/>)"
      R"(<run program="p" files="true" name="B"/></entry>)"
      R"(<entry file="m" folder="x" name="M" format="file-manager-action"><menu items="one;"/>)"
      R"(</entry></package>)");
  ASSERT_EQ(package.entries.size(), 3u);
  EXPECT_EQ(package.entries[2].kind, PackageEntry::Kind::kMenu);
  EXPECT_EQ(package.entries[2].items, "one;");
  EXPECT_EQ(package.entries[0].arguments, (std::vector<std::string>{"--convert-here", "png"}));
  EXPECT_TRUE(package.entries[0].actions.empty());
  const auto& actions = package.entries[1].actions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].name, "A");
  EXPECT_EQ(actions[0].arguments, (std::vector<std::string>{"-a", "1"}));
  EXPECT_EQ(actions[1].name, "B");
  EXPECT_TRUE(actions[1].arguments.empty());
}

TEST(Arguments, CommandLinesOfTheInstaller) {
  // A property is split at its first '=', so "/opt/a=b" survives whole. "/qn" is accepted
  // alongside it.
  const Arguments a = ParseArguments({"/i", "p.msi", "TARGETDIR=/opt/a=b", "/qn", "ALLUSERS=1"});
  EXPECT_EQ(a.action, Action::kInstall);
  EXPECT_EQ(a.package, "p.msi");
  EXPECT_EQ(a.properties.at("TARGETDIR"), "/opt/a=b");
  // A switch may also start with '-'.
  EXPECT_EQ(ParseArguments({"-X", "code"}).action, Action::kUninstall);
  // Refused inputs: no arguments, an action without a package or with an empty one, two actions,
  // the log switch, an empty property name, and a name starting with a digit.
  const std::vector<std::vector<std::string>> bad = {{},
                                                     {"/I"},
                                                     {"/I", ""},
                                                     {"/I", "p", "/X", "q"},
                                                     {"/I", "p", "/l", "log"},
                                                     {"/I", "p", "=x"},
                                                     {"/I", "p", "9A=1"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_THROW(ParseArguments(args), UsageError);
  }
}

// Paths with line breaks, quotes, markup characters, a tab and a literal "%25" must come back
// unchanged from the record document. A relative path, a percent escape cut short, and a document
// element other than the record's must throw InstallError.
TEST(InstallRecord, PathsSurviveTheDocumentWhateverTheirBytes) {
  const InstallRecord record{
      "c", "n", "1", {"/opt/new\nline", "/opt/cr\r\n"}, {"/opt/\"q\" &<>%25\t"}};
  const InstallRecord back = ParseRecord(RecordXml(record));
  EXPECT_EQ(back.folders, record.folders);
  EXPECT_EQ(back.files, record.files);
  EXPECT_THROW(ParseRecord(R"(<installation><file path="relative"/></installation>)"),
               InstallError);
  EXPECT_THROW(ParseRecord(R"(<installation><file path="/bad%2"/></installation>)"), InstallError);
  EXPECT_THROW(ParseRecord("<other/>"), InstallError);
}

}  // namespace
}  // namespace fexo::msiexec
