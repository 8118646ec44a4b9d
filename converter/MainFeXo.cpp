// The converter's main window: creation, first show, closing, dragging, keys and drops.
#include "converter/MainFeXo.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include "converter/HandedPath.h"
#include "engine/SourceList.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "resources/EmbeddedFiles.h"
#include "skin/AshTheme.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"
#include "skin/MessageBox.h"
#include "skin/ThemeController.h"

namespace fexo {

void RegisterMainFormResources() {
  ResourceStore& store = ResourceStore::Instance();
  RegisterEmbeddedResource(store, "EULA", "HTML", "EULA.html");
  RegisterEmbeddedResource(store, "ReleaseNotes", "TXT", "ReleaseNotes.txt");
  RegisterEmbeddedResource(store, "tovFeXo", "MSI", "tovFeXo.msi");
}

namespace {

// What a drop brings: the local files the converter can read, and the readable pictures in the
// folders dropped (with subFolders, in their sub-folders too), as the folder walk finds them, each
// with the folder it came with; and the sub-folders the walk left out.
struct TDropped {
  TtovFileInfos entries;
  std::vector<std::string> leftOut;
};

TDropped DroppedPictures(const QMimeData* data, bool subFolders) {
  TDropped dropped;
  if (!data || !data->hasUrls()) return dropped;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isFile() && Tfrm_MainForm::IsPictureFileName(path)) {
      dropped.entries.push_back(DialogEntry(path.toStdString()));
    } else if (info.isDir()) {
      const std::string root = AbsolutePath(path.toStdString());
      const SourceList walk = CollectSources({root}, subFolders);
      for (const std::string& file : walk.files) {
        TtovFileInfo entry = DialogEntry(file);
        entry.TreeRoot = root;
        dropped.entries.push_back(std::move(entry));
      }
      for (std::string& problem : LeftOutFolders(walk))
        dropped.leftOut.push_back(std::move(problem));
    }
  }
  return dropped;
}

// A face of the product's buttons with the mark at its right end (arrow or cross) painted over
// with the face's own gradient.
QImage WithoutMark(const QImage& face) {
  QImage plain = face.convertToFormat(QImage::Format_RGB32);
  if (plain.width() < 40 || plain.height() < 20) return plain;
  const QRect mark(plain.width() - 28, 4, 22, plain.height() - 8);
  for (int y = mark.top(); y <= mark.bottom(); ++y) {
    const QRgb fill = plain.pixel(mark.left() - 4, y);
    for (int x = mark.left(); x <= mark.right(); ++x) plain.setPixel(x, y, fill);
  }
  return plain;
}

// The Convert! face with a stop square in the skin's orange where its arrow was.
QImage WithStopSign(const QImage& face) {
  QImage stop = WithoutMark(face);
  if (stop.width() < 40 || stop.height() < 20) return stop;
  QPainter painter(&stop);
  painter.fillRect(QRect(stop.width() - 20, stop.height() / 2 - 5, 9, 9), AccentColour());
  return stop;
}

// A face without a mark, made as large as `size` by stretching its middle, so a button of another
// size has the same rounded plate and edges.
QImage PlainFace(const QImage& face, QSize size) {
  const QImage plain = WithoutMark(face);
  constexpr int kEdge = 8;
  if (plain.width() <= 2 * kEdge || size.width() <= 2 * kEdge) return plain.scaled(size);
  QImage sized(size, QImage::Format_RGB32);
  QPainter painter(&sized);
  const int h = size.height();
  painter.drawImage(QRect(0, 0, kEdge, h), plain, QRect(0, 0, kEdge, plain.height()));
  painter.drawImage(QRect(kEdge, 0, size.width() - 2 * kEdge, h), plain,
                    QRect(kEdge, 0, plain.width() - 2 * kEdge, plain.height()));
  painter.drawImage(QRect(size.width() - kEdge, 0, kEdge, h), plain,
                    QRect(plain.width() - kEdge, 0, kEdge, plain.height()));
  return sized;
}

// Whether a drop may bring something: a local file or folder. What it holds is looked at when it
// is dropped, not while it is dragged over the window.
bool MayHoldPictures(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir() || (info.isFile() && Tfrm_MainForm::IsPictureFileName(info.filePath())))
      return true;
  }
  return false;
}

}  // namespace

namespace {

std::vector<std::string> Utf8(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(text.toStdString());
  return out;
}

}  // namespace

Tfrm_MainForm::Tfrm_MainForm(const QStringList& arguments, TStartupGateFn gate, QWidget* parent)
    : Tfrm_MainForm(Utf8(arguments), gate, parent) {}

Tfrm_MainForm::Tfrm_MainForm(const std::vector<std::string>& arguments, TStartupGateFn gate,
                             QWidget* parent)
    : QWidget(parent) {
  setFont(WindowFont());
  setPalette(WindowPalette(palette(), QColor(50, 50, 48)));
  CreateControls();
  FormCreate(arguments, gate);
}

Tfrm_MainForm::~Tfrm_MainForm() = default;

void Tfrm_MainForm::FormCreate(const std::vector<std::string>& arguments, TStartupGateFn gate) {
  if (gate) {
    TStartupGate outcome;
    gate(outcome);
    frm_themes = outcome.Store;
    FormMask = outcome.FormMask;
    ThemeController = outcome.ThemeController;
    if (outcome.ExitCode) {
      EndProcess(*outcome.ExitCode);
      return;
    }
  }
  FirstShow = true;
  CanClose = true;
  // Read before a folder given at the start is walked: whether its sub-folders count is a choice.
  choicesPath_ = ChoicesFilePath();
  if (!choicesPath_.empty()) remembered_ = ReadWindowChoices(choicesPath_);
  options_ = remembered_.choices;
  // Written again only when the choices change, or the file could not be used as it was.
  if (remembered_.damage.empty() && remembered_.refused.empty())
    savedChoices_ = FormatWindowChoices(remembered_.choices);
  if (!arguments.empty()) OpenCommandLineFiles(arguments);
}

void Tfrm_MainForm::setVisible(bool visible) {
  const bool first = visible && FirstShow;
  if (visible && !isVisible()) FormShow();
  QWidget::setVisible(visible);
  if (!first) return;
  // The keyboard starts where the work does: adding files. Given once the tools can take it.
  toolbtn_open->setFocus(Qt::OtherFocusReason);
  // Told over the window, once it is on screen.
  if (!startRefusal_.isEmpty()) {
    QTimer::singleShot(0, this, [this] {
      ShowMessage({TMessageKind::Error, QStringLiteral("tovFeXo"), startRefusal_});
    });
  }
}

void Tfrm_MainForm::FormShow() {
  if (!FirstShow) return;
  FirstShow = false;
  SkinWindow();
  DrawButtonFaces();
  SelectedIndex = -1;
  lbl_Progress->clear();
  SetOptionDefaults();
  ApplyChoices(remembered_.choices);
  SortAndGroupQueue();
  RefreshQueueList();
  ShowRememberNotice();
}

void Tfrm_MainForm::SkinWindow() {
  if (!ThemeController) return;
  ThemeController->AddForm(this, kAshThemeName);
  ThemeController->AddControl(Panel1, "AshEdit_Transparent");
  ThemeController->AddControl(toolbar_open, "AshEdit");
  ThemeController->AddControl(pnl_parent1, "AshEdit_Transparent");
  ThemeController->AddControl(cb_Format, "AshEdit");
  ThemeController->AddControl(ed_Prefix, "AshEdit");
  ThemeController->AddControl(ed_Sufix, "AshEdit");
  ThemeController->AddControl(ed_OutputDir, "AshEdit");
}

void Tfrm_MainForm::DrawButtonFaces() {
  // Convert! becomes Stop while a run goes: the same face with the other caption and sign.
  const QImage face = btn_Do->Face();
  convertFace_ = FaceWithCaption(face, font(), QStringLiteral("Convert!"));
  stopFace_ = FaceWithCaption(WithStopSign(face), font(), QStringLiteral("Stop"));
  stoppingFace_ = FaceWithCaption(WithStopSign(face), font(), QStringLiteral("Stopping..."));
  btn_Do->SetFace(convertFace_);
  btn_Do->setEnabled(false);
  // Options... wears the Close face without its cross, sized to fit.
  btn_Options->SetFace(FaceWithCaption(PlainFace(btn_Close->Face(), btn_Options->size()), font(),
                                       QStringLiteral("Options...")));
  btn_Close->SetFace(FaceWithCaption(btn_Close->Face(), font(), QStringLiteral("Close")));
}

void Tfrm_MainForm::closeEvent(QCloseEvent* event) {
  // A window that closed during a run would leave its files half done: the run is stopped first.
  if (!CanClose) {
    event->ignore();
    ShowMessage({TMessageKind::Information, QStringLiteral("tovFeXo"),
                 QStringLiteral("The window cannot close while files are being converted.\n"
                                "Press Stop to end the run after the file in hand, then close "
                                "the window.")});
    return;
  }
  RememberChoices();
  QWidget::closeEvent(event);
}

void Tfrm_MainForm::btn_CloseClick() { close(); }

namespace {

// Hands a mouse event on to the window with the control's own coordinates, so that the window's
// mouse handling (the skin's drag) treats a press on the control as one on its bare surface.
void ForwardMouse(QWidget* window, QMouseEvent* event) {
  QMouseEvent forwarded(event->type(), event->position(), event->scenePosition(),
                        event->globalPosition(), event->button(), event->buttons(),
                        event->modifiers(), event->pointingDevice());
  QCoreApplication::sendEvent(window, &forwarded);
}

}  // namespace

void Tfrm_MainForm::Bevel3MouseDown(QWidget*, QMouseEvent* event) { ForwardMouse(this, event); }

void Tfrm_MainForm::Bevel3MouseMove(QWidget*, QMouseEvent* event) { ForwardMouse(this, event); }

void Tfrm_MainForm::Bevel3MouseUp(QWidget*, QMouseEvent* event) { ForwardMouse(this, event); }

bool Tfrm_MainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Bevel3 || watched == Image1) {
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        Bevel3MouseDown(control, static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseMove:
        Bevel3MouseMove(control, static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonRelease:
        Bevel3MouseUp(control, static_cast<QMouseEvent*>(event));
        return true;
      default:
        break;
    }
  }
  // The wheel over the list scrolls it, as over the scroll bar.
  if (watched == Panel1 && event->type() == QEvent::Wheel) {
    QCoreApplication::sendEvent(scroll, event);
    return true;
  }
  if (watched == Panel1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        MoveSelection(key->key());
        return true;
      default:
        break;
    }
  }
  if (auto* label = qobject_cast<TClickLabel*>(watched)) return ChoiceLabelKeys(label, event);
  return QWidget::eventFilter(watched, event);
}

void Tfrm_MainForm::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool plain =
      event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (!plain) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (key) {
    case Qt::Key_Delete:
      // The edits keep the key to themselves; the format list would pass it on here.
      if (focusWidget() == cb_Format) break;
      toolbtn_deleteClick();
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused button or link is pressed; anywhere else Return converts. It never stops a
      // run by chance: Stop must be pressed as the button it is.
      if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
        button->click();
      } else if (focusWidget() == lbl_BrowseOutputDir) {
        emit lbl_BrowseOutputDir->Clicked();
      } else if (!Running() && btn_Do->isEnabled()) {
        btn_DoClick();
      }
      event->accept();
      return;
    case Qt::Key_Escape:
      close();  // refused with its reason during a run
      event->accept();
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void Tfrm_MainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (MayHoldPictures(event->mimeData())) event->acceptProposedAction();
}

void Tfrm_MainForm::dropEvent(QDropEvent* event) {
  TDropped dropped = DroppedPictures(event->mimeData(), options_.includeSubFolders);
  if (dropped.entries.empty() && dropped.leftOut.empty()) return;
  event->acceptProposedAction();
  if (!dropped.entries.empty()) {
    for (TtovFileInfo& entry : dropped.entries) Queue.push_back(std::move(entry));
    SortAndGroupQueue();
    RefreshQueueList();
    NoteAddedEntries();
  }
  TellLeftOutFolders(std::move(dropped.leftOut));
}

void Tfrm_MainForm::TellLeftOutFolders(std::vector<std::string> leftOut) {
  if (leftOut.empty()) return;
  // Told after the drop or the hand-off is over: neither should wait for the user.
  QTimer::singleShot(0, this, [leftOut = std::move(leftOut)] {
    constexpr std::size_t kShown = 6;
    QStringList lines;
    for (std::size_t i = 0; i < leftOut.size() && i < kShown; ++i)
      lines << QString::fromStdString(ShownText(leftOut[i]));
    if (leftOut.size() > kShown)
      lines << QStringLiteral("... and %1 more").arg(leftOut.size() - kShown);
    QStringList all;
    for (const std::string& line : leftOut) all << QString::fromStdString(ShownText(line));
    TMessage message{TMessageKind::Warning, QStringLiteral("Folders left out"),
                     QStringLiteral("These folders were left out; the pictures found elsewhere "
                                    "are queued:\n%1")
                         .arg(lines.join(QLatin1Char('\n')))};
    if (leftOut.size() > kShown) message.Details = all.join(QLatin1Char('\n'));
    ShowMessage(message);
  });
}

}  // namespace fexo
