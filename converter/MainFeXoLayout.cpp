// The main window's controls: positions, sizes, texts, hints, layout order and tab order.
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include "converter/FocusFrame.h"
#include "converter/FormatComboBox.h"
#include "converter/MainFeXo.h"
#include "converter/ProductPictures.h"
#include "engine/PictureFormat.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/Look.h"

namespace fexo {

namespace {

// A label sized to its text, as the layout's plain labels are.
template <class Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text,
                 const QColor& color = Qt::white) {
  // The label is a child of parent, so Qt deletes it together with the parent.
  auto* label = new Label(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setText(text);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  // Disabled text keeps the label's colour at lower brightness: darker(170) divides the value by
  // 1.7, so white (255) becomes about 150.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, color.darker(170));
  label->setPalette(palette);
  // Sizes the label to its text before it is placed; move below changes only the position and
  // keeps this size.
  label->adjustSize();
  label->move(x, y);
  return label;
}

// A 16×16 picture that draws one choice; ConnectHandlers sends its clicks to the same slot as the
// label beside it.
TtovImage* MakeChoicePicture(QWidget* parent, int x, int y, const char* name) {
  auto* image = new TtovImage(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(x, y, 16, 16);
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

// The hidden radio buttons only hold the state of the picture-drawn choices.
QRadioButton* MakeStateButton(QWidget* parent, int x, int y, const char* name) {
  // The button stays hidden, so its position does not matter; a QButtonGroup makes each pair
  // exclusive.
  auto* button = new QRadioButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->move(x, y);
  // NoFocus keeps the hidden button out of the tab chain; the click labels take the focus for it.
  button->setFocusPolicy(Qt::NoFocus);
  button->hide();
  return button;
}

// A sunken frame, either a Box around an area or an HLine that divides two areas.
QFrame* MakeBevel(QWidget* parent, const QRect& geometry, QFrame::Shape shape, const char* name) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(QString::fromLatin1(name));
  bevel->setFrameShape(shape);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(geometry);
  return bevel;
}

}  // namespace

// Frames come first, so the controls created after them lie above them as later siblings.
// SetTabOrder and ConnectHandlers come last, because they use controls that every other step
// creates.
void Tfrm_MainForm::CreateControls() {
  setObjectName(QStringLiteral("frm_MainForm"));
  setWindowTitle(QStringLiteral("tovFexo"));
  // Every geometry below is in absolute pixels inside this fixed 650×327 window, so resizing it
  // would mean moving the controls by hand.
  setFixedSize(650, 327);
  move(339, 176);
  const QIcon icon = MainIcon();
  // Without an icon the window keeps the platform's default one.
  if (!icon.isNull()) setWindowIcon(icon);
  // Without this, Qt delivers no drag and drop events to the window.
  setAcceptDrops(true);

  CreateFrames();
  CreateCaptions();
  CreateButtons();
  CreateOutputChoices();
  CreateToolBar();
  CreateQueueArea();
  CreateOptionEdits();
  CreateOverwritePanel();

  // The range follows the queue (RefreshQueueList), so every entry can be scrolled into view.
  scroll = new QScrollBar(Qt::Vertical, this);
  scroll->setObjectName(QStringLiteral("scroll"));
  scroll->setGeometry(215, 76, 17, 178);
  scroll->setRange(0, 0);
  // The keyboard stays with the list (Panel1), which moves the selection itself.
  scroll->setFocusPolicy(Qt::NoFocus);

  // Tab order is set once every control exists, and before the handlers are connected.
  SetTabOrder();
  ConnectHandlers();
}

void Tfrm_MainForm::CreateFrames() {
  // Box around the output settings, spanning x 288 to 634 and y 76 to 254.
  Bevel3 = MakeBevel(this, {288, 76, 346, 178}, QFrame::Box, "Bevel3");
  // Events of the box pass through this window's eventFilter first.
  Bevel3->installEventFilter(this);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(472, 16, 154, 50);
  const QImage logo = ProductPicture("product/logo.png");
  // KeepAspectRatio fits the logo inside 154×50. A 308×50 picture scales by the smaller factor,
  // 0.5, to 154×25, and AlignCenter then centres it vertically.
  Image1->setPixmap(QPixmap::fromImage(
      logo.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->installEventFilter(this);

  Label1 =
      MakeLabel(this, "Label1", 32, 8, QStringLiteral("tovarel.FeXo - your small converter tool"));
  // Box around the input side, which holds the toolbar at (18, 50) and the list below it.
  Bevel1 = MakeBevel(this, {16, 48, 218, 208}, QFrame::Box, "Bevel1");

  Image2 = new QLabel(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  const QImage decoration = ProductPicture("product/decoration.png");
  Image2->setPixmap(QPixmap::fromImage(decoration));
  // The label takes the picture's own size, so the picture is not scaled; a null image is 0×0 and
  // takes no room.
  Image2->setGeometry(QRect(QPoint(240, 128), decoration.size()));

  // A line at y 256 that divides the areas above from the bottom row of progress and buttons.
  Bevel2 = MakeBevel(this, {16, 256, 616, 10}, QFrame::HLine, "Bevel2");
}

void Tfrm_MainForm::CreateButtons() {
  btn_Do = new TFaceButton(this);
  btn_Do->setObjectName(QStringLiteral("btn_Do"));
  // Starts at 352. ShowNotice measures the progress text's room from this x less an 8 pixel gap.
  btn_Do->setGeometry(352, 280, 136, 26);
  btn_Do->setToolTip(QStringLiteral("Convert all files from queue"));
  btn_Do->SetFace(ProductPicture("product/btn_do.bmp"));

  btn_Close = new TFaceButton(this);
  btn_Close->setObjectName(QStringLiteral("btn_Close"));
  // 352 + 136 = 488, so an 8 pixel gap lies between the two buttons.
  btn_Close->setGeometry(496, 280, 136, 26);
  btn_Close->setToolTip(QStringLiteral("Close application"));
  btn_Close->SetFace(ProductPicture("product/btn_close.bmp"));

  // The options beyond the window's own: beside the output-folder question, as the window's
  // options panel has no room left.
  btn_Options = new TFaceButton(this);
  btn_Options->setObjectName(QStringLiteral("btn_Options"));
  // The right edge, 520 + 100 = 620, lines up with the format list and the suffix edit.
  btn_Options->setGeometry(520, 192, 100, 26);
  btn_Options->setToolTip(
      QStringLiteral("Quality, PNG compression, resize, folders, dates, metadata, existing files"));
}

void Tfrm_MainForm::CreateCaptions() {
  Label2 = MakeLabel(this, "Label2", 296, 88, QStringLiteral("Choose the new format:"));
  Label3 = MakeLabel(this, "Label3", 296, 120, QStringLiteral("Prefix for new files:"));
  Label4 = MakeLabel(this, "Label4", 464, 120, QStringLiteral("Sufix for new files:"));
  // Sits above the overwrite panel, which starts at y 168.
  Label5 = MakeLabel(this, "Label5", 296, 152,
                     QStringLiteral("What should be done if a converted file already exists?"));
  Label6 =
      MakeLabel(this, "Label6", 296, 192, QStringLiteral("Save the file(s) in a separate folder?"));
  Label8 = MakeLabel(this, "Label8", 16, 32, QStringLiteral("File Input Selection"));
  Label9 = MakeLabel(this, "Label9", 286, 60, QStringLiteral("Ouput Settings"));
}

void Tfrm_MainForm::CreateOutputChoices() {
  // MakeLabel with TClickLabel gives clickable labels in the accent colour; their disabled colour
  // is that colour made darker.
  lbl_rb_SameDirectory = MakeLabel<TClickLabel>(this, "lbl_rb_SameDirectory", 328, 210,
                                                QStringLiteral("No"), AccentColour());
  lbl_rb_SpecificOutputDir = MakeLabel<TClickLabel>(this, "lbl_rb_SpecificOutputDir", 416, 210,
                                                    QStringLiteral("Yes:"), AccentColour());
  lbl_BrowseOutputDir = MakeLabel<TClickLabel>(this, "lbl_BrowseOutputDir", 572, 230,
                                               QStringLiteral("Browse..."), AccentColour());
  QFont underlined = lbl_BrowseOutputDir->font();
  underlined.setUnderline(true);
  lbl_BrowseOutputDir->setFont(underlined);
  // Resized again after the font change, because MakeLabel sized the label with the old font.
  lbl_BrowseOutputDir->adjustSize();
  lbl_BrowseOutputDir->setCursor(Qt::PointingHandCursor);
  lbl_BrowseOutputDir->setToolTip(QStringLiteral("Browse folders for output path"));
  for (TClickLabel* label : {lbl_rb_SameDirectory, lbl_rb_SpecificOutputDir}) {
    label->setCursor(Qt::PointingHandCursor);
  }

  // Each picture sits just left of its label (309 beside 328, 396 beside 416), so the pair reads
  // as one radio choice.
  img_rb_SameDirectory = MakeChoicePicture(this, 309, 209, "img_rb_SameDirectory");
  img_rb_SpecificOuputDir = MakeChoicePicture(this, 396, 209, "img_rb_SpecificOuputDir");

  // The placeholder text is replaced by ShowNotice, which elides it to fit before btn_Do.
  lbl_Progress = MakeLabel(this, "lbl_Progress", 18, 272, QStringLiteral("lbl_Progress"));
}

void Tfrm_MainForm::CreateToolBar() {
  // addButton picks its icon by position here: 0 add, 1 delete, 2 clear.
  il_Main = {QPixmap::fromImage(ProductPicture("product/tool_add.png")),
             QPixmap::fromImage(ProductPicture("product/tool_delete.png")),
             QPixmap::fromImage(ProductPicture("product/tool_clear.png"))};

  toolbar_open = new QToolBar(this);
  toolbar_open->setObjectName(QStringLiteral("toolbar_open"));
  toolbar_open->setGeometry(18, 50, 214, 26);
  toolbar_open->setMovable(false);
  toolbar_open->setFloatable(false);
  toolbar_open->setIconSize(QSize(16, 16));
  toolbar_open->setContentsMargins(0, 0, 0, 0);
  // Removing the border, padding and spacing lets the 23-pixel buttons sit flush inside the framed
  // area.
  toolbar_open->setStyleSheet(QStringLiteral(
      "QToolBar { border: none; background: transparent; spacing: 0px; padding: 0px; }"));

  auto addButton = [this](int image, const char* name, const char* hint) {
    auto* button = new QToolButton(toolbar_open);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(il_Main[static_cast<std::size_t>(image)]));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(23, 22);
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(hint));
    // StrongFocus lets the buttons take the focus by tab and by click, so SetTabOrder can link
    // them.
    button->setFocusPolicy(Qt::StrongFocus);
    toolbar_open->addWidget(button);
    return button;
  };
  toolbtn_open = addButton(0, "toolbtn_open", "Add one or more files to the queue");
  toolbtn_delete = addButton(1, "toolbtn_delete", "Delete the selected file");
  // An empty widget one button wide puts a gap between clear and the other two tools.
  auto* separator = new QWidget(toolbar_open);
  separator->setFixedSize(23, 22);
  toolbar_open->addWidget(separator);
  toolbtn_clear = addButton(2, "toolbtn_clear", "Clear the current queue");
}

void Tfrm_MainForm::CreateQueueArea() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  // The list covers x 18 to 215; the scroll bar at x 215 closes it on the right.
  Panel1->setGeometry(18, 76, 198, 178);
  // The list takes the keys: arrows move the selection, Delete removes it.
  Panel1->setFocusPolicy(Qt::StrongFocus);
  Panel1->installEventFilter(this);

  pbar = new QProgressBar(this);
  pbar->setObjectName(QStringLiteral("pbar"));
  pbar->setGeometry(18, 288, 318, 12);
  // Only the bar's length shows progress; the label above carries any text.
  pbar->setTextVisible(false);
  pbar->setValue(0);

  rb_SameDirectory = MakeStateButton(this, 352, 208, "rb_SameDirectory");
  rb_SpecificOutputDir = MakeStateButton(this, 448, 208, "rb_SpecificOutputDir");
  // The group is exclusive by default, so checking one of the two unchecks the other. It is a
  // child of the window and is deleted with it.
  auto* outputPlace = new QButtonGroup(this);
  outputPlace->addButton(rb_SameDirectory);
  outputPlace->addButton(rb_SpecificOutputDir);
}

void Tfrm_MainForm::CreateOptionEdits() {
  cb_Format = new TFormatComboBox(this);
  cb_Format->setObjectName(QStringLiteral("cb_Format"));
  cb_Format->setGeometry(424, 88, 196, 19);
  cb_Format->setToolTip(QStringLiteral("Choose format"));
  // A size smaller than the window's keeps the longest item whole in bold.
  QFont listFont = font();
  listFont.setPixelSize(10);
  cb_Format->setFont(listFont);
  // Item i is formats[i]; CurrentChoices and ApplyChoices depend on this order matching
  // WritableFormats().
  for (const TPictureFormat* format : WritableFormats()) {
    cb_Format->addItem(QString::fromUtf8(format->choice.data(), qsizetype(format->choice.size())));
  }

  auto makeEdit = [this](const QRect& geometry, const char* name, const char* hint) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    // The edit starts with its own name as text; SetOptionDefaults or ApplyChoices replaces it
    // before use.
    edit->setText(QString::fromLatin1(name));
    // A null hint, as for the output folder, leaves the edit without a tooltip.
    if (hint) edit->setToolTip(QString::fromLatin1(hint));
    return edit;
  };
  ed_Prefix = makeEdit({396, 120, 56, 19}, "ed_Prefix", "file prefix");
  ed_Sufix = makeEdit({564, 120, 56, 19}, "ed_Sufix", "file sufix");
  ed_OutputDir = makeEdit({312, 228, 253, 19}, "ed_OutputDir", nullptr);
}

void Tfrm_MainForm::CreateOverwritePanel() {
  pnl_parent1 = new QFrame(this);
  pnl_parent1->setObjectName(QStringLiteral("pnl_parent1"));
  pnl_parent1->setGeometry(304, 168, 318, 26);
  // Positions in the panel are relative to its corner at (304, 168), so this picture lies at (309,
  // 174) in the window.
  img_rb_DoOverwrite = MakeChoicePicture(pnl_parent1, 5, 6, "img_rb_DoOverwrite");
  lbl_rb_DoOverwrite = MakeLabel<TClickLabel>(pnl_parent1, "lbl_rb_DoOverwrite", 24, 6,
                                              QStringLiteral("Overwrite it"), AccentColour());
  img_rb_DoIndex = MakeChoicePicture(pnl_parent1, 93, 6, "img_rb_DoIndex");
  lbl_rb_DoIndex = MakeLabel<TClickLabel>(pnl_parent1, "lbl_rb_DoIndex", 112, 6,
                                          QStringLiteral("Place an index at the end of filename"),
                                          AccentColour());
  for (TClickLabel* label : {lbl_rb_DoOverwrite, lbl_rb_DoIndex}) {
    label->setCursor(Qt::PointingHandCursor);
  }
  rb_DoOverwrite = MakeStateButton(pnl_parent1, 0, 0, "rb_DoOverwrite");
  rb_DoIndex = MakeStateButton(pnl_parent1, 0, 0, "rb_DoIndex");
  // The group makes Overwrite and Index exclusive, in the same way as the output-place pair.
  auto* policy = new QButtonGroup(pnl_parent1);
  policy->addButton(rb_DoOverwrite);
  policy->addButton(rb_DoIndex);
}

void Tfrm_MainForm::SetTabOrder() {
  // Tab follows the layout: the tools and the list, then the options from top to bottom, then
  // the two buttons. The hidden radio buttons, the bar and the scroll bar take no focus.
  QWidget* const chain[] = {toolbtn_open,
                            toolbtn_delete,
                            toolbtn_clear,
                            Panel1,
                            cb_Format,
                            ed_Prefix,
                            ed_Sufix,
                            lbl_rb_DoOverwrite,
                            lbl_rb_DoIndex,
                            lbl_rb_SameDirectory,
                            lbl_rb_SpecificOutputDir,
                            btn_Options,
                            ed_OutputDir,
                            lbl_BrowseOutputDir,
                            btn_Do,
                            btn_Close};
  // Qt links only controls that take the focus.
  for (TClickLabel* label : {lbl_rb_DoOverwrite, lbl_rb_DoIndex, lbl_rb_SameDirectory,
                             lbl_rb_SpecificOutputDir, lbl_BrowseOutputDir}) {
    // Plain labels take no focus by default, and Qt would skip them when linking the chain.
    label->setFocusPolicy(Qt::StrongFocus);
    label->installEventFilter(this);
  }
  for (TFaceButton* button : {btn_Options, btn_Do, btn_Close})
    button->setFocusPolicy(Qt::StrongFocus);
  // Links each control to the next; the 16 entries give 15 links, and the last link ends at
  // btn_Close.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
  // The skin paints the tools and the list without a sign of the focus: the frame shows it.
  focusFrame_ = new TFocusFrame(this);
  // Each tool gets the frame, because the skin draws no focus mark on them.
  for (QToolButton* tool : {toolbtn_open, toolbtn_delete, toolbtn_clear}) focusFrame_->Follow(tool);
  focusFrame_->Follow(Panel1, {Panel1, scroll});
}

void Tfrm_MainForm::ConnectHandlers() {
  connect(btn_Do, &QAbstractButton::clicked, this, &Tfrm_MainForm::btn_DoClick);
  connect(btn_Close, &QAbstractButton::clicked, this, &Tfrm_MainForm::btn_CloseClick);
  connect(btn_Options, &QAbstractButton::clicked, this, &Tfrm_MainForm::btn_OptionsClick);
  connect(toolbtn_open, &QToolButton::clicked, this, &Tfrm_MainForm::toolbtn_openClick);
  connect(toolbtn_delete, &QToolButton::clicked, this, &Tfrm_MainForm::toolbtn_deleteClick);
  connect(toolbtn_clear, &QToolButton::clicked, this, &Tfrm_MainForm::toolbtn_clearClick);
  connect(scroll, &QScrollBar::valueChanged, this, &Tfrm_MainForm::scrollChange);

  // The label and the picture of each choice go to the same slot, so a click on either one does
  // the same.
  connect(lbl_rb_DoOverwrite, &TClickLabel::Clicked, this, &Tfrm_MainForm::lbl_rb_DoOverwriteClick);
  connect(img_rb_DoOverwrite, &TtovImage::Clicked, this, &Tfrm_MainForm::lbl_rb_DoOverwriteClick);
  connect(lbl_rb_DoIndex, &TClickLabel::Clicked, this, &Tfrm_MainForm::lbl_rb_DoIndexClick);
  connect(img_rb_DoIndex, &TtovImage::Clicked, this, &Tfrm_MainForm::lbl_rb_DoIndexClick);
  connect(lbl_rb_SameDirectory, &TClickLabel::Clicked, this,
          &Tfrm_MainForm::lbl_rb_SameDirectoryClick);
  connect(img_rb_SameDirectory, &TtovImage::Clicked, this,
          &Tfrm_MainForm::lbl_rb_SameDirectoryClick);
  connect(lbl_rb_SpecificOutputDir, &TClickLabel::Clicked, this,
          &Tfrm_MainForm::lbl_rb_SpecificOutputDirClick);
  connect(img_rb_SpecificOuputDir, &TtovImage::Clicked, this,
          &Tfrm_MainForm::lbl_rb_SpecificOutputDirClick);
  // Only one of the pair is watched: in an exclusive group of two, it toggles on every change of
  // the choice in either direction.
  connect(rb_SpecificOutputDir, &QRadioButton::toggled, this,
          &Tfrm_MainForm::rb_SpecificOutputDirChange);
  connect(lbl_BrowseOutputDir, &TClickLabel::Clicked, this,
          &Tfrm_MainForm::lbl_BrowseOutputDirClick);
  // QKeySequence::Open is the platform's open keys, for example Ctrl+O, and acts like the add
  // tool.
  auto* add = new QShortcut(QKeySequence::Open, this);
  connect(add, &QShortcut::activated, this, &Tfrm_MainForm::toolbtn_openClick);
}

}  // namespace fexo
