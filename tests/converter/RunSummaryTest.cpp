// The end message of the window's run: groups by reason and folder, visible and shortened paths,
// how the run ended, and what overwrite sent to the Trash.
#include <gtest/gtest.h>

#include <QString>

#include "converter/RunSummary.h"
#include "platform/Text.h"

namespace fexo::test {
namespace {

// Builds a failed outcome whose source is the error's own path; the summary groups write failures
// by that path's folder and reason.
FileOutcome Failed(TError error) {
  FileOutcome outcome;
  outcome.source = error.path;
  outcome.status = TFileStatus::Failed;
  outcome.error = std::move(error);
  return outcome;
}

// Builds a converted outcome with only a target set; the error, trash and notice fields stay at
// their defaults.
FileOutcome Written(const std::string& target) {
  FileOutcome outcome;
  outcome.target = target;
  outcome.status = TFileStatus::Converted;
  return outcome;
}

std::string Text(const std::optional<TMessage>& message) {
  return message ? message->Text.toStdString() : "<none>";
}

// Splits on '\n' only, so the empty line between paragraphs stays as an empty string and is
// checked too.
std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  return lines;
}

// Sixty files into a folder that is not there: one line, not sixty; the details name each file.
TEST(RunSummary, FilesThatFailedAlikeInOneFolderMakeOneLine) {
  TRunSummary summary;
  for (int i = 0; i < 60; ++i) {
    // Sixty writes into /out/missing with the same reason form one group; the file in another
    // folder and the one with another reason each stay a line of their own, although each shares
    // one of the two.
    summary.Add(Failed(WriteFailure("/out/missing/photo " + std::to_string(i) + ".bmp",
                                    "No such file or directory")));
  }
  summary.Add(Failed(WriteFailure("/out/other/x.bmp", "No such file or directory")));
  summary.Add(Failed(WriteFailure("/out/missing/y.bmp", "Permission denied")));
  // Added last, yet the read failures come first in the text below, each kind under its own
  // heading.
  summary.Add(Failed(ReadFailure("/in/z.png", "not a PNG file")));
  const std::optional<TMessage> message = summary.Message({});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->Kind, TMessageKind::Error);
  EXPECT_EQ(message->Caption, "Error");
  // 60 + 1 + 1 = 62 write failures share one heading, and the three groups take one line each; a
  // blank line separates the read paragraph from the write paragraph.
  EXPECT_EQ(Lines(message->Text),
            (std::vector<std::string>{
                "1 file could not be read and stays in the queue:",
                "Cannot read \"/in/z.png\": not a PNG file",
                "",
                "62 files could not be written and stay in the queue:",
                "Cannot write 60 files in \"/out/missing\": No such file or directory",
                "Cannot write \"/out/other/x.bmp\": No such file or directory",
                "Cannot write \"/out/missing/y.bmp\": Permission denied",
            }));
  const std::vector<std::string> details = Lines(message->Details);
  // The grouped line names no file, so the details must name each of the 60 exactly once.
  EXPECT_EQ(std::count(details.begin(), details.end(),
                       "Cannot write \"/out/missing/photo 7.bmp\": No such file or directory"),
            1);
  EXPECT_EQ(details.size(), 1u + 1 + 1 + 1 + 62);  // two headings, a blank line, every file
}

TEST(RunSummary, AFewSingleLinesNeedNoDetailsAndManyGroupsAreCut) {
  TRunSummary few;
  few.Add(Failed(WriteFailure("/ro/a.bmp", "Permission denied")));
  few.Add(Written("/ro/b.bmp"));
  // Two short lines need no details; the converted file adds nothing to a message that is about
  // failures.
  EXPECT_EQ(Text(few.Message({})),
            "1 file could not be written and stays in the queue:\n"
            "Cannot write \"/ro/a.bmp\": Permission denied");
  EXPECT_TRUE(few.Message({})->Details.isEmpty());

  TRunSummary many;
  // Twelve read failures with twelve different reasons cannot be grouped, so each would need a
  // line of its own.
  for (int i = 0; i < 12; ++i) {
    many.Add(Failed(ReadFailure("/in/" + std::to_string(i) + ".png",
                                "damaged at byte " + std::to_string(i * 100))));
  }
  const std::optional<TMessage> message = many.Message({});
  ASSERT_TRUE(message);
  const std::vector<std::string> lines = Lines(message->Text);
  // 12 lines: the heading, ten failures, and one last line for the rest, 12 - 10 = 2 of them.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.back(), "... and 2 more (see the details).");
  // A file cut from the text is still named in the details.
  EXPECT_TRUE(message->Details.contains("\"/in/11.png\""));
}

// A path of any bytes shows on one line, its control characters and stray bytes visible, and a
// very long one shortened in its middle; the details hold it whole.
TEST(RunSummary, PathsShowEscapedAndLongOnesShortened) {
  std::string binary = "/in/";
  // Every byte value from 1 to 255 goes into one file name; '/' is turned into 'x' so that the
  // bytes stay in a single name under /in/.
  for (int i = 1; i < 256; ++i) binary += static_cast<char>(i == '/' ? 'x' : i);
  // A 200-character folder name makes this path too long to show whole on one line.
  const std::string deep = "/" + std::string(200, 'd') + "/end.png";
  TRunSummary summary;
  summary.Add(Failed(ReadFailure(binary, "no such file or folder")));
  summary.Add(Failed(ReadFailure(deep, "damaged")));
  const std::optional<TMessage> message = summary.Message({});
  ASSERT_TRUE(message);
  const std::vector<std::string> lines = Lines(message->Text);
  // Three lines: one heading for the two read failures, then one line for each, as their reasons
  // differ.
  ASSERT_EQ(lines.size(), 3u) << Text(message);
  // Control bytes and stray bytes are written as \xNN escapes, so the line stays valid UTF-8 even
  // with bytes from 0x80 to 0xFF in the path.
  EXPECT_TRUE(IsValidUtf8(lines[1]));
  EXPECT_NE(lines[1].find("/in/\\x01\\x02"), std::string::npos);
  EXPECT_NE(lines[1].find("\\xFF"), std::string::npos);
  // The shortening marker must be present, and the line must stay under 160 bytes.
  EXPECT_NE(lines[1].find("\xE2\x80\xA6"), std::string::npos) << "shortened";
  EXPECT_LT(lines[1].size(), 160u);
  EXPECT_NE(lines[2].find("\xE2\x80\xA6"), std::string::npos);
  // Shortening keeps the end of the path, so the file name and its reason stay readable.
  EXPECT_NE(lines[2].find("end.png\": damaged"), std::string::npos);
  // The details hold the path escaped by ShownText, as in the text, but not shortened.
  EXPECT_TRUE(message->Details.contains(QString::fromStdString(ShownText(binary))));
  EXPECT_TRUE(message->Details.contains(QString::fromStdString(deep)));
}

TEST(RunSummary, HowTheRunEndedComesFirst) {
  // Each case gives the run's end, the number of converted files, whether one read failure is
  // added, and the first line expected; in these cases the first flag gives the "Stopped:" line,
  // the second the line for a cleared queue, and the number how many files stay in the queue.
  const struct {
    const char* label;
    TRunEnd end;
    int converted;
    bool failure;
    const char* first;  // "<none>": no message
  } cases[] = {
      {"ended as asked", {}, 3, false, "<none>"},
      {"stopped", {true, false, 2}, 3, false, "Stopped: 3 files converted, 2 stay in the queue."},
      {"stopped at once",
       {true, false, 1},
       0,
       false,
       "Stopped: 0 files converted, 1 stays in the queue."},
      {"cleared",
       {false, true, 0},
       1,
       false,
       "Stopped when the queue was cleared: 1 file converted."},
      {"stopped with a failure",
       {true, false, 4},
       1,
       true,
       "Stopped: 1 file converted, 4 stay in the queue."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TRunSummary summary;
    // Converted files only add to the count; their targets never show in the message.
    for (int i = 0; i < c.converted; ++i) summary.Add(Written("/out/" + std::to_string(i)));
    if (c.failure) summary.Add(Failed(ReadFailure("/in/bad.png", "damaged")));
    const std::optional<TMessage> message = summary.Message(c.end);
    // Only the first line is compared: it tells how the run ended, and any failure lines follow
    // it.
    EXPECT_EQ(Lines(QString::fromStdString(Text(message))).front(), c.first);
    if (message) {
      // A failure makes the message an error even when the run was stopped; without one it is
      // information.
      EXPECT_EQ(message->Kind, c.failure ? TMessageKind::Error : TMessageKind::Information);
    }
  }
}

// Under "Skip existing" the files left as they were are counted, so every file is accounted for.
TEST(RunSummary, FilesLeftAsTheyWereAreCounted) {
  const struct {
    const char* label;
    TRunEnd end;
    int existing;
    const char* text;
  } cases[] = {
      {"one", {}, 1, "2 files converted; 1 file was left as it was: its new file exists."},
      {"several",
       {},
       3,
       "2 files converted; 3 files were left as they were: their new files exist."},
      {"stopped",
       {true, false, 1},
       2,
       "Stopped: 2 files converted, 1 stays in the queue.\n\n"
       "2 files were left as they were: their new files exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TRunSummary summary;
    summary.Add(Written("/out/a.png"));
    summary.Add(Written("/out/b.png"));
    // An Existing outcome carries only its target; it counts as neither converted nor failed.
    for (int i = 0; i < c.existing; ++i) {
      FileOutcome left;
      left.target = "/out/" + std::to_string(i) + ".bmp";
      left.status = TFileStatus::Existing;
      summary.Add(left);
    }
    const std::optional<TMessage> message = summary.Message(c.end);
    // Unstopped, the count of files left as they were follows the converted count after a
    // semicolon; stopped, it becomes a paragraph of its own after the stop line.
    EXPECT_EQ(Text(message), c.text);
    // The report counts the files left as they were, whatever the run's end.
    EXPECT_EQ(summary.Report().totals.existing, std::size_t(c.existing));
    ASSERT_TRUE(message);
    // Files left as they were are no failure, so the message stays information.
    EXPECT_EQ(message->Kind, TMessageKind::Information);
  }
}

TEST(RunSummary, ReplacedFilesAreToldWhereverTheyWent) {
  TRunSummary summary;
  for (const char* name : {"a", "b", "c"}) {
    FileOutcome trashed = Written(std::string("/out/") + name + ".png");
    // A trashedTo path marks a replaced file whose old version went to the Trash; the text only
    // counts these.
    trashed.trashedTo = std::string("/home/u/.local/share/Trash/files/") + name + ".png";
    summary.Add(trashed);
  }
  for (const char* name : {"d", "e"}) {
    FileOutcome replaced = Written(std::string("/usb/") + name + ".png");
    // A notTrashed reason marks a file replaced for good; like failures, these are grouped by
    // folder and reason.
    replaced.notTrashed = "the Trash cannot take files from this disk";
    summary.Add(replaced);
  }
  const std::optional<TMessage> message = summary.Message({});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->Kind, TMessageKind::Information);
  EXPECT_EQ(summary.Report().trashed, 3u);
  EXPECT_EQ(summary.Report().replaced.size(), 2u);
  // Files replaced for good come first, the two in /usb in one grouped line; the count of the
  // three trashed files follows in its own paragraph.
  EXPECT_EQ(Text(message),
            "2 files were replaced for good, as they could not go to the Trash:\n"
            "2 files in \"/usb\": the Trash cannot take files from this disk\n\n"
            "3 replaced files went to the Trash.");
  // The details name each file replaced for good with its reason.
  EXPECT_TRUE(message->Details.contains("\"/usb/e.png\": the Trash cannot take files"));
}

TEST(RunSummary, WhatHoldsForTheWholeRunIsToldOnce) {
  TRunSummary summary;
  for (const char* name : {"/out/a.bmp", "/out/b.bmp", "/out/c.bmp"}) {
    FileOutcome written = Written(name);
    // The same run notice on each of the three files is told once, as a sentence starting with a
    // capital letter and ending with a full stop.
    written.runNotice = "metadata left out: a BMP file cannot hold EXIF, XMP or IPTC";
    summary.Add(written);
  }
  const std::optional<TMessage> message = summary.Message({});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->Kind, TMessageKind::Information);
  EXPECT_EQ(Text(message), "Metadata left out: a BMP file cannot hold EXIF, XMP or IPTC.");
}

}  // namespace
}  // namespace fexo::test
