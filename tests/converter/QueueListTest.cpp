// The main window's queue list: rows, selection, delete, clear, scrolling, the open dialog, drops.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "MainFormTestSupport.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"

namespace fexo::test {
namespace {

// Lists each queue entry's row caption in queue order; an entry without a row label shows as "<no
// row>", so a missing row fails the comparison instead of dereferencing null.
std::vector<std::string> Captions(const Tfrm_MainForm& w) {
  std::vector<std::string> out;
  for (const TtovFileInfo& e : Access::Queue(w))
    out.push_back(e.RowLabel ? e.RowLabel->text().toStdString() : "<no row>");
  return out;
}

// The selected look: a filled background, black text on white.
bool Highlighted(const QLabel* row) {
  return row->autoFillBackground() && row->palette().color(QPalette::Window) == Qt::white &&
         row->palette().color(QPalette::WindowText) == Qt::black;
}

// The unselected look: no filled background and white text, which every row has before any click.
bool Plain(const QLabel* row) {
  return !row->autoFillBackground() && row->palette().color(QPalette::WindowText) == Qt::white;
}

TEST_F(MainFormFixture, RowsShowHeadersAndFileNamesInPlace) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  // The files arrive unsorted and from two folders; the expected captions show each folder as a
  // header holding its full path, then its file names alone, folder a before b, and "1.png" before
  // "été 😀.jpg" before "猫.png".
  const QStringList files = Files({"b/2.png", "a/1.png", "b/1 two.png", "a/été 😀.jpg", "a/猫.png"});
  w.AddDialogFiles(files);
  const std::string a = folder.filePath("a").toStdString();
  const std::string b = folder.filePath("b").toStdString();
  ASSERT_EQ(Captions(w),
            (std::vector<std::string>{a, "1.png", "été 😀.jpg", "猫.png", b, "1 two.png", "2.png"}));
  for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
    SCOPED_TRACE(i);
    QLabel* row = Row(i);
    const bool header = queue[static_cast<std::size_t>(i)].IsHeader;
    EXPECT_EQ(row->parentWidget(), Control<QWidget>(w, "Panel1"));
    // Headers sit 4 pixels in and files 12, each row 13 pixels below the one above: the header of
    // b, at index 4, is at (4, 52).
    EXPECT_EQ(row->pos(), QPoint(header ? 4 : 12, i * 13));
    EXPECT_EQ(row->font().bold(), header);
    EXPECT_EQ(row->font().family(), w.font().family());
    EXPECT_TRUE(Plain(row));
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->toolTip(), row->text());
  }
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
}

TEST_F(MainFormFixture, NamesThatLookLikeMarkupShowAsTheyAre) {
  Tfrm_MainForm& w = MakeShown();
  w.AddDialogFiles(Files({"x/<b>bold<b> & <img src=a>.png"}));
  EXPECT_EQ(Row(1)->text(), "<b>bold<b> & <img src=a>.png");
  // Plain text keeps a name full of tags showing as typed, while the tooltip is expected to hold
  // the entity-escaped form so it shows the same characters.
  EXPECT_EQ(Row(1)->textFormat(), Qt::PlainText);
  EXPECT_TRUE(Row(1)->toolTip().contains("&lt;b&gt;bold&lt;b&gt; &amp; &lt;img src=a&gt;.png"));
}

TEST_F(MainFormFixture, ClickingARowHighlightsItAloneAndSelectsIt) {
  Tfrm_MainForm& w = MakeShown();
  w.AddDialogFiles(Files({"a/1.png", "a/2.png"}));
  QTest::mouseClick(Row(2), Qt::LeftButton);
  EXPECT_EQ(Access::SelectedIndex(w), 2);
  EXPECT_TRUE(Highlighted(Row(2)));
  QTest::mouseClick(Row(0), Qt::LeftButton);  // headers can be selected too
  EXPECT_EQ(Access::SelectedIndex(w), 0);
  EXPECT_TRUE(Highlighted(Row(0)));
  EXPECT_TRUE(Plain(Row(2)));
  // After a refresh, the highlight and the selection index must still agree on row 0.
  w.RefreshQueueList();
  EXPECT_TRUE(Highlighted(Row(0))) << "a refresh keeps what the user sees selected";
  EXPECT_EQ(Access::SelectedIndex(w), 0);
  // RowClick with the panel rather than a row as the sender leaves the selection as it was.
  w.RowClick(Control<QWidget>(w, "Panel1"));
  EXPECT_EQ(Access::SelectedIndex(w), 0) << "only rows select";
}

// The selection belongs to its entry: files sorted in before it move it down, and Delete then
// removes the file the user sees selected, not the one that took its place.
TEST_F(MainFormFixture, TheSelectionStaysWithItsEntryWhenOthersArrive) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  w.AddDialogFiles(Files({"a/2.png", "a/3.png"}));
  QTest::mouseClick(Row(1), Qt::LeftButton);
  w.AddDialogFiles(Files({"a/1.png", "0/x.png"}));
  ASSERT_EQ(Access::SelectedIndex(w), 4);
  EXPECT_EQ(queue[4].FilePath, folder.filePath("a/2.png").toStdString());
  EXPECT_TRUE(Highlighted(Row(4)));
  // Worked through: the queue is [0], x, [a], 1, 2, 3 with 2.png selected at index 4; handing over
  // a/0.png puts it at index 3 and pushes 2.png to 5, so a delete by the old index 4 would remove
  // 1.png, which the counts below rule out.
  Access::HandOver(w, Files({"a/0.png"}).front().toStdString());
  w.toolbtn_deleteClick();
  std::vector<std::string> names;
  for (const TtovFileInfo& entry : queue) names.push_back(entry.RowLabel->text().toStdString());
  EXPECT_EQ(std::count(names.begin(), names.end(), "2.png"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "1.png"), 1);
}

TEST_F(MainFormFixture, DeleteRemovesTheSelectedFileAndKeepsTheIndex) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  auto* prefix = Control<QLineEdit>(w, "ed_Prefix");
  w.AddDialogFiles(Files({"a/1.png", "a/2.png", "a/3.png", "a/4.png"}));
  // A QPointer turns null once its label is destroyed, so it shows that delete frees the row
  // rather than hiding it.
  const QPointer<QLabel> doomed = Row(2);
  QTest::mouseClick(Row(2), Qt::LeftButton);
  Control<QToolButton>(w, "toolbtn_delete")->click();
  EXPECT_TRUE(doomed.isNull()) << "the row is destroyed";
  // Deleting the entry at 2 keeps the index at 2, so a/3.png, moving up from 3, becomes the
  // selection.
  EXPECT_EQ(Access::SelectedIndex(w), 2);
  EXPECT_EQ(queue[2].FilePath, folder.filePath("a/3.png").toStdString());
  EXPECT_TRUE(Highlighted(Row(2))) << "the entry that moved in is selected, and shown so";
  // The Delete key deletes as the button does, once a row was clicked; typed into an edit or
  // the format list it leaves the queue alone.
  prefix->setText("ab");
  prefix->setFocus();
  // With the cursor at the start, Delete removes the "a" after it and leaves "b", which shows the
  // key went to the edit.
  prefix->setCursorPosition(0);
  QTest::keyClick(w.focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(prefix->text(), "b");
  Control<QComboBox>(w, "cb_Format")->setFocus();
  QTest::keyClick(w.focusWidget(), Qt::Key_Delete);
  // Still the header and three files: Delete in the format list deleted nothing.
  EXPECT_EQ(queue.size(), 4u);
  QTest::mouseClick(Row(2), Qt::LeftButton);
  // Once a row was clicked, the same key deletes the selected entry, a/3.png, and a/4.png moves up
  // to index 2.
  QTest::keyClick(w.focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[2].FilePath, folder.filePath("a/4.png").toStdString());
  // The moved row is laid out again at x 12 and y 2 × 13 = 26.
  EXPECT_EQ(Row(2)->pos(), QPoint(12, 26));
}

TEST_F(MainFormFixture, DeleteDoesNothingOnHeadersOrWithoutSelection) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  w.AddDialogFiles(Files({"a/1.png", "b/1.png"}));
  QTest::mouseClick(Row(1), Qt::LeftButton);
  w.toolbtn_deleteClick();
  // The queue is now [a], [b], b/1.png, with the selection still at index 1.
  ASSERT_EQ(queue.size(), 3u) << "the last file of a folder goes, its header stays";
  EXPECT_TRUE(queue[0].IsHeader);
  EXPECT_EQ(Row(0)->text(), folder.filePath("a"));
  EXPECT_EQ(Access::SelectedIndex(w), 1);
  // The queue holds 3 entries, so 3 is already past the end; the index is expected back unchanged
  // for -1, 0 and 1, and as -1 for 3 and 99.
  for (int selected : {-1, 0, 1, 3, 99}) {  // nothing, both headers, past the end
    SCOPED_TRACE(selected);
    w.SelectEntry(selected);
    w.toolbtn_deleteClick();
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(Access::SelectedIndex(w), selected < 3 ? selected : -1);
  }
}

TEST_F(MainFormFixture, DeletingTheLastEntryDisablesConvert) {
  Tfrm_MainForm& w = MakeShown();
  auto* convert = Control<TFaceButton>(w, "btn_Do");
  // HandOver answers with an empty string here, and the expected header caption is built from "b/"
  // with its trailing slash.
  EXPECT_EQ(Access::HandOver(w, Files({"b/b.png"}).front().toStdString()), "");
  ASSERT_EQ(Captions(w), (std::vector<std::string>{folder.filePath("b/").toStdString(), "b.png"}));
  ASSERT_TRUE(convert->isEnabled());
  QTest::mouseClick(Row(1), Qt::LeftButton);
  w.toolbtn_deleteClick();
  ASSERT_EQ(Access::Queue(w).size(), 1u) << "the header stays until a run's clean-up";
  // A queue holding only a header still leaves Convert enabled; only clearing it disables Convert.
  EXPECT_TRUE(convert->isEnabled());
  w.toolbtn_clearClick();
  EXPECT_FALSE(convert->isEnabled());
}

TEST_F(MainFormFixture, ClearEmptiesTheQueueAndItsRows) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  auto* convert = Control<TFaceButton>(w, "btn_Do");
  w.AddDialogFiles(Files({"a/1.png", "b/2.png"}));
  QTest::mouseClick(Row(1), Qt::LeftButton);
  Control<QToolButton>(w, "toolbtn_clear")->click();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(Access::SelectedIndex(w), -1);
  EXPECT_FALSE(convert->isEnabled());
  // No TClickLabel is left under the panel, so clearing destroys the rows as well as the entries.
  EXPECT_TRUE(Control<QWidget>(w, "Panel1")->findChildren<TClickLabel*>().isEmpty());
  // Clearing again must not fail and keeps Convert disabled.
  w.toolbtn_clearClick();  // on an empty queue
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(convert->isEnabled());
}

TEST_F(MainFormFixture, EveryEntryOfALongQueueCanBeScrolledIntoView) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  auto* list = Control<QWidget>(w, "Panel1");
  auto* scroll = Control<QScrollBar>(w, "scroll");
  QStringList paths;
  // Names are padded to three digits so their order matches the numbers; after the folder's header
  // the 119 files fill indexes 1 to 119, and 118.png comes last.
  for (int i = 0; i < 119; ++i) paths << QString("/pics/%1.png").arg(i, 3, 10, QChar('0'));
  w.AddDialogFiles(paths);
  ASSERT_EQ(queue.size(), 120u);
  // Only the rows that fit in the panel get a label, at most 14, however long the queue.
  EXPECT_LE(list->findChildren<TClickLabel*>().size(), 14) << "rows only for what can be seen";
  scroll->setValue(scroll->maximum());
  QLabel* last = Row(119);
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->isVisible());
  EXPECT_EQ(last->text(), "118.png");
  EXPECT_TRUE(list->rect().contains(last->geometry())) << "the last row shows whole";
  EXPECT_FALSE(Row(0)->isVisible());
  // The scroll value is the index of the top row, so that row sits at y 0.
  EXPECT_EQ(Row(scroll->value())->pos().y(), 0);

  // Shrinking the queue pulls the position back, so rows never hang above the panel.
  w.SelectEntry(119);
  // 110 deletes from the end leave 120 − 110 = 10 entries, which fit in the panel, so the scroll
  // maximum drops to 0.
  for (int i = 0; i < 110; ++i) {
    w.SelectEntry(static_cast<int>(queue.size()) - 1);
    w.toolbtn_deleteClick();
  }
  EXPECT_EQ(scroll->maximum(), 0);
  EXPECT_EQ(Row(0)->pos().y(), 0);
  EXPECT_TRUE(Row(0)->isVisible());
}

TEST_F(MainFormFixture, TheWheelOverTheListScrollsIt) {
  Tfrm_MainForm& w = MakeShown();
  auto* list = Control<QWidget>(w, "Panel1");
  auto* scroll = Control<QScrollBar>(w, "scroll");
  QStringList paths;
  // One header and 40 files give 41 rows, more than the panel shows, so there is room to scroll.
  for (int i = 0; i < 40; ++i) paths << QString("/pics/%1.png").arg(i, 2, 10, QChar('0'));
  w.AddDialogFiles(paths);
  // An angle delta of -120 is one notch of the wheel turned towards the user, which scrolls down.
  QWheelEvent wheel(QPointF(20, 20), list->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // A real wheel event over a row goes on to the panel beneath, as the row ignores it.
  QCoreApplication::sendEvent(list, &wheel);
  EXPECT_GT(scroll->value(), 0);
  // After the wheel, the row at the new scroll value again sits at y 0.
  EXPECT_EQ(Row(scroll->value())->pos().y(), 0);
}

// Answers the next modal dialog: accepts it with `files` chosen, or cancels it when empty. A
// dialog that refuses the answer is cancelled, so the test fails instead of waiting.
void AnswerDialog(const QStringList& files) {
  // A zero-delay timer fires only once an event loop runs, which here is the modal dialog's own
  // loop after the click below opened it.
  QTimer::singleShot(0, [files] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog open";
      return;
    }
    if (!files.isEmpty()) {
      dialog->setDirectory(QFileInfo(files.front()).path());
      QStringList names;
      // Each name goes into the name field in double quotes, separated by spaces, so the dialog
      // takes several files at once.
      for (const QString& f : files) names << '"' + QFileInfo(f).fileName() + '"';
      auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (nameEdit) nameEdit->setText(names.join(' '));
      static_cast<QDialog*>(dialog)->accept();
    }
    // If the accept was refused, the dialog is still visible and is rejected so its modal loop
    // ends.
    if (dialog->isVisible()) dialog->reject();
  });
}

TEST_F(MainFormFixture, OpenDialogAddsTheChosenFilesOrNothing) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  auto* open = Control<QToolButton>(w, "toolbtn_open");
  const QStringList files = Files({"my pics/b.png", "my pics/a.png"});
  // An empty answer cancels the dialog, which must add nothing.
  AnswerDialog({});
  open->click();
  EXPECT_TRUE(queue.empty());
  AnswerDialog(files);
  open->click();
  // One header for "my pics" and its two files.
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].FolderPath, folder.filePath("my pics").toStdString());
  EXPECT_EQ(Captions(w)[1], "a.png");
  EXPECT_TRUE(Tfrm_MainForm::PictureFilter().contains("*.jfif"));
  // Once closed, no file dialog remains a child of the window.
  EXPECT_EQ(w.findChild<QFileDialog*>(), nullptr) << "the dialog is made for one use";
}

// Files and the pictures in dropped folders (not in their sub-folders) are added as the dialog
// adds files.
TEST_F(MainFormFixture, DroppedPicturesAreAddedAsTheDialogAddsThem) {
  Tfrm_MainForm& w = MakeShown();
  const TtovFileInfos& queue = Access::Queue(w);
  const QStringList files = Files(
      {"drop/a.PNG", "drop/notes.txt", "drop/sub/x.png", "drop/sub/y.txt", "drop/sub/deep/z.png"});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1]),
                QUrl::fromLocalFile(folder.filePath("drop/sub")),
                QUrl("https://example.invalid/a.png")});
  const QPoint at = Control<QWidget>(w, "Panel1")->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  // The four entries are the headers of drop and drop/sub with a.PNG and x.png; the upper-case
  // extension still counts as a picture.
  ASSERT_EQ(queue.size(), 4u) << "no text file, sub-folder or remote address";
  EXPECT_EQ(queue[1].FilePath, files[0].toStdString());
  EXPECT_EQ(queue[1].FolderPath, folder.filePath("drop").toStdString());
  EXPECT_EQ(queue[3].FilePath, files[2].toStdString());
  EXPECT_EQ(queue[3].FolderPath, folder.filePath("drop/sub").toStdString());

  // A drag carrying only a text file offers nothing to add, so it is refused as it enters.
  QMimeData nothingUseful;
  nothingUseful.setUrls({QUrl::fromLocalFile(files[1])});
  QDragEnterEvent refused(at, Qt::CopyAction, &nothingUseful, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

}  // namespace
}  // namespace fexo::test
