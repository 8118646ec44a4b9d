// The settings file: the written document, reading it back, value rules and refused input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer/SettingsFile.h"
#include "installer/SettingsText.h"
#include "installer/Setup.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

using SettingsFileTest = test::InstallerSandbox;

// Runs the action and returns the message of a SetupError it throws, or a marker text when nothing
// is thrown. Exceptions of any other type propagate and fail the test.
std::string ThrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const SetupError& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Wraps the given elements in an XML declaration and a "setup" document element.
std::string InSetup(const std::string& children) {
  return "<?xml version=\"1.0\"?><setup>" + children + "</setup>";
}

TEST_F(SettingsFileTest, WritesTheDocumentLineByLine) {
  SingletonRef<TtovSetup> setup;
  setup->Vendor = "tovarel";
  setup->ApplicationName = "tovFexo";
  setup->ExeName = "tovFeXo";
  setup->Version = "1.0.1.610";
  setup->InstallPath = "[ProgramFilesPath]/[Vendor]/[ApplicationName]";
  setup->CreateMenuShortcut = true;
  // The document uses CRLF line ends, a two-space indent and a fixed element order. InstallPath is
  // written unexpanded, booleans are written as True or False, and an unset shortcut flag still
  // gets its element.
  EXPECT_EQ(SettingsXml(*setup),
            "<?xml version=\"1.0\"?>\r\n"
            "<setup>\r\n"
            "  <Vendor>tovarel</Vendor>\r\n"
            "  <ApplicationName>tovFexo</ApplicationName>\r\n"
            "  <ExeName>tovFeXo</ExeName>\r\n"
            "  <Version>1.0.1.610</Version>\r\n"
            "  <InstallPath>[ProgramFilesPath]/[Vendor]/[ApplicationName]</InstallPath>\r\n"
            "  <CreateMenuShortcut>True</CreateMenuShortcut>\r\n"
            "  <CreateDesktopShortcut>False</CreateDesktopShortcut>\r\n"
            "</setup>\r\n");
}

TEST_F(SettingsFileTest, ValuesReadBackUnchanged) {
  SingletonRef<TtovSetup> setup;
  const std::string file = Root() + "/setup.xml";
  // Each value targets one part of escaping: markup characters and the CDATA terminator, empty and
  // blank-only text, CR and LF, both quote kinds, non-ASCII UTF-8, and text that already looks
  // like an entity. Each must read back byte for byte.
  for (const std::string value : {"a&b<c>d]]>", "", "  ", "line\nbreak", "cr\r\nhere\r",
                                  "\"q\" 'a'", "Grüße/日本", "&amp;"}) {
    SCOPED_TRACE(value);
    setup->Vendor = value;
    setup->InstallPath = value;
    const std::string doc = SettingsXml(*setup);
    WriteFile(file, doc);
    EXPECT_EQ(doc.find("<Vendor>&</Vendor>"), std::string::npos);
    if (value.empty()) {
      // An empty value is written as a self-closing element on its own line.
      EXPECT_NE(doc.find("  <InstallPath/>\r\n"), std::string::npos);
    }
    // Reads the file written above, so the value also passes through the file-reading path, not
    // only text parsing.
    const SettingsReader reader = SettingsReader::FromFile(file);
    EXPECT_EQ(reader.GetNodeText("Vendor"), value);
    EXPECT_EQ(reader.GetNodeText("InstallPath"), value);
  }
}

TEST_F(SettingsFileTest, ValuesThatAreNotUtf8AreRefused) {
  SingletonRef<TtovSetup> setup;
  // The byte 0xFF never occurs in UTF-8, so writing must fail. The message names the offending
  // field.
  setup->InstallPath = "/opt/\xff";
  EXPECT_EQ(ThrownMessage([&] { SettingsXml(*setup); }),
            "The setup value InstallPath is not valid UTF-8 text.");
}

// Find gives nullopt only when the document element has no direct child of that exact name; an
// empty or unusable element still gives "". Text counts only as the element's single plain-text
// child. Comments, CDATA, nested elements or instructions make it "", while entity and character
// references merge into that one text ("a&amp;b&#x41;&lt;" gives "a&bA<"). The first match wins,
// attributes are ignored, any document element name works and a UTF-8 byte order mark is skipped.
TEST(SettingsReaderTest, NodeTextIsTheOnlyTextChildOfTheFirstDirectChild) {
  const struct {
    const char* label;
    std::string doc;
    std::optional<std::string> version;
  } cases[] = {
      {"plain", InSetup("<Version>1.0.1.610</Version>"), "1.0.1.610"},
      {"comment around", InSetup("<Version><!--a-->1.0.1.610<!--b--></Version>"), ""},
      {"comment after", InSetup("<Version>1.0.1.610<!--b--></Version>"), ""},
      {"CDATA", InSetup("<Version><![CDATA[1.0.1.610]]></Version>"), ""},
      {"nested element", InSetup("<Version><v>1</v></Version>"), ""},
      {"instruction", InSetup("<Version><?x y?>1</Version>"), ""},
      {"empty element", InSetup("<Version/>"), ""},
      {"blanks only", InSetup("<Version>  </Version>"), "  "},
      {"escapes join one text", InSetup("<Version>a&amp;b&#x41;&lt;</Version>"), "a&bA<"},
      {"attribute ignored", InSetup("<Version n=\"2\">3</Version>"), "3"},
      {"first of two", InSetup("<Version>1</Version><Version>2</Version>"), "1"},
      {"other order, other elements",
       InSetup("<X/><InstallPath>/p</InstallPath><Version>5</Version>"), "5"},
      {"letter case counts", InSetup("<version>1</version>"), std::nullopt},
      {"only direct children", InSetup("<a><Version>1</Version></a>"), std::nullopt},
      {"any document element", "<other>\r\n  <Version>4</Version>\r\n</other>", "4"},
      {"byte order mark", "\xEF\xBB\xBF" + InSetup("<Version>6</Version>"), "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const SettingsReader reader = SettingsReader::FromText(c.doc);
    EXPECT_EQ(reader.Find("Version"), c.version);
    // GetNodeText maps a missing element to "", so both calls must agree.
    EXPECT_EQ(reader.GetNodeText("Version"), c.version.value_or(""));
  }
}

// Each document must throw a SetupError whose message contains the given fragment; matching is by
// substring, not the full text.
TEST(SettingsReaderTest, RefusesMalformedOrHostileDocuments) {
  std::string deep = "<setup>";
  // A hundred thousand opening tags with none closed; the expected message is about
  // well-formedness.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const struct {
    const char* label;
    std::string doc;
    const char* message;
  } cases[] = {
      {"too large", InSetup(std::string(kMaxSettingsFileSize, ' ')), "larger than"},
      {"unclosed element", "<setup><Version>1</setup>", "not well-formed"},
      {"deeply nested, unclosed", deep, "not well-formed"},
      {"empty", "", "no document element"},
      {"two document elements", "<setup/><setup/>", "more than one document element"},
      {"text before", "x<setup/>", "text outside"},
      {"text after", "<setup/>\r\n<!-- ok -->x", "text outside"},
      {"stray end tag", "<setup/></setup>", "end tag without its start"},
      {"entity in an attribute", "<setup a=\"&v;\"/>", "entity reference"},
      {"unclosed tag", "<setup><Version a=\">\"", "not closed"},
      {"DOCTYPE",
       "<!DOCTYPE setup [<!ENTITY v \"1.0.1.610\">]>" + InSetup("<Version>&v;</Version>"),
       "DOCTYPE"},
      {"undefined entity", InSetup("<Version>&v;</Version>"), "entity reference"},
      {"bare ampersand", InSetup("<Vendor>a & b</Vendor>"), "entity reference"},
      {"Latin-1 byte", InSetup("<Vendor>caf\xE9</Vendor>"), "not UTF-8"},
      {"UTF-16", std::string("\xFF\xFE<\0s\0/\0>\0", 10), "not UTF-8"},
      {"overlong UTF-8", InSetup("<Vendor>\xC0\xAF</Vendor>"), "not UTF-8"},
      {"NUL byte", InSetup(std::string("<Vendor>a\0b</Vendor>", 20)), "NUL"},
      {"unclosed comment", InSetup("<!-- open"), "not closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // On failure the message is printed again, so the actual text appears in the test output.
    EXPECT_NE(ThrownMessage([&] { SettingsReader::FromText(c.doc); }).find(c.message),
              std::string::npos)
        << ThrownMessage([&] { SettingsReader::FromText(c.doc); });
  }
}

// The "setup" element counts as one level. So kMaxSettingsDepth - 1 inner elements reach exactly
// kMaxSettingsDepth levels and are accepted, and one more inner element is refused.
TEST(SettingsReaderTest, RefusesNestingBeyondTheLimit) {
  const auto nested = [](int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
      open += "<a>";
      // Prepending each end tag makes the closing run mirror the opening run, so every document is
      // well-formed and only its depth is under test.
      close.insert(0, "</a>");
    }
    return InSetup(open + close);
  };
  EXPECT_NO_THROW(SettingsReader::FromText(nested(kMaxSettingsDepth - 1)));
  EXPECT_NE(
      ThrownMessage([&] { SettingsReader::FromText(nested(kMaxSettingsDepth)); }).find("nested"),
      std::string::npos);
  // A well-formed document far beyond the limit gets the same nesting message.
  EXPECT_NE(ThrownMessage([&] { SettingsReader::FromText(nested(50000)); }).find("nested"),
            std::string::npos);
}

// Every file error quotes the full path, so the user can tell which file failed.
TEST_F(SettingsFileTest, FileErrorsNameTheFile) {
  const std::string missing = Root() + "/missing.xml";
  EXPECT_NE(ThrownMessage([&] {
              SettingsReader::FromFile(missing);
            }).find("\"" + missing + "\" cannot be opened"),
            std::string::npos);
  // The sandbox root is a folder, which must be refused before any read.
  EXPECT_NE(ThrownMessage([&] { SettingsReader::FromFile(Root()); }).find("not a regular file"),
            std::string::npos);
  // A pipe would block a plain read for ever.
  const std::string fifo = Root() + "/fifo.xml";
  // Creates a named pipe with read and write access for the owner only; ASSERT ends the test if it
  // cannot be made.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(ThrownMessage([&] { SettingsReader::FromFile(fifo); }).find("not a regular file"),
            std::string::npos);
  const std::string bad = Root() + "/bad.xml";
  // An unclosed document element, so opening succeeds and parsing fails.
  WriteFile(bad, "<setup>");
  const std::string message = ThrownMessage([&] { SettingsReader::FromFile(bad); });
  EXPECT_NE(message.find("\"" + bad + "\" is not well-formed XML"), std::string::npos) << message;
}

// True and false are matched in any letter case. Other text must be a plain decimal number, with
// an optional sign and fraction, and any nonzero value is true ("0.01" is true, "-0" and "0.0" are
// false). Blanks, hex, empty text, a lone sign or point, and a second point are refused.
TEST(ReadBooleanTest, Table) {
  const struct {
    const char* text;
    std::optional<bool> value;  // nullopt: an error
  } cases[] = {
      {"true", true},
      {"TRUE", true},
      {"tRuE", true},
      {"1", true},
      {"-1", true},
      {"+7", true},
      {"2.5", true},
      {"0.01", true},
      {"false", false},
      {"False", false},
      {"0", false},
      {"-0", false},
      {"0.0", false},
      {"yes", std::nullopt},
      {"", std::nullopt},
      {" true", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value) {
      EXPECT_EQ(ReadBoolean(c.text), *c.value);
    } else {
      // The message quotes the input exactly as given.
      EXPECT_EQ(ThrownMessage([&] { ReadBoolean(c.text); }),
                "\"" + std::string(c.text) + "\" is not a valid boolean.");
    }
  }
}

}  // namespace
}  // namespace fexo
