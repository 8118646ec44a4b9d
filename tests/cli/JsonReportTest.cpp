// The --json lines: every file name, whatever its bytes, gives one valid JSON object.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/JsonReport.h"

namespace fexo::cli {
namespace {

TEST(JsonReport, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"plain.png", R"("plain.png")"},
      {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
      {"line\nbreak\ttab\x1b[31m\x7f", R"("line\nbreak\ttab\u001b[31m\u007f")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Latin-1 bytes, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
      {"caf\xe9.png", R"("caf\ufffd.png")"},
      {"a\xe2\x82", R"("a\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    // The trace shows the expected JSON rather than the input, since the input may hold bytes a
    // terminal cannot print.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

// Each outcome is turned into a line, parsed back with Qt's JSON parser and its fields compared.
// The parse must succeed even though the failed source's name is not valid UTF-8.
TEST(JsonReport, OneObjectPerOutcome) {
  FileOutcome failed;
  failed.source = "/in/caf\xe9.png";
  failed.status = TFileStatus::Failed;
  // The expected reason is only the second argument to ReadFailure, without the path.
  failed.error = ReadFailure("/in/caf\xe9.png", "the file is empty");
  failed.milliseconds = 12;
  FileOutcome existing;
  existing.source = "/in/a.png";
  existing.target = "/out/a.bmp";
  existing.status = TFileStatus::Existing;
  struct Case {
    FileOutcome outcome;
    const char* status;
    const char* target;
    const char* reason;
  };
  const Case cases[] = {
      {failed, "failed", "", "the file is empty"},
      {existing, "exists", "/out/a.bmp", "the new file exists and was left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string line = OutcomeJson(c.outcome);
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_EQ(o.value("status").toString().toStdString(), c.status);
    EXPECT_EQ(o.value("target").toString().toStdString(), c.target);
    EXPECT_EQ(o.value("reason").toString().toStdString(), c.reason);
    EXPECT_EQ(o.value("milliseconds").toInt(), c.outcome.milliseconds);
    // Escaped line breaks inside strings are two characters, so npos here means no raw newline
    // splits the line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // This comparison is exact text, so the key order is fixed. A problem reports an empty target,
  // status "failed" and 0 milliseconds.
  EXPECT_EQ(ProblemJson({"gone.png", "no such file or folder"}),
            R"({"source":"gone.png","target":"","status":"failed",)"
            R"("reason":"no such file or folder","milliseconds":0})");
}

}  // namespace
}  // namespace fexo::cli
