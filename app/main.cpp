/*
 * Builds the updater's main window in code, placing every control at design coordinates scaled by
 * FScale. Every menu action and button handler runs through RunGuarded. The window is the view of
 * FCommand: clicking Update runs the command synchronously, and the command calls back into the
 * IUpdateView methods to report status, progress and messages. During a run, an application-wide
 * event filter drops key events for this window, and a close request only asks the command to
 * stop. The window then closes once Execute returns. TRadioGroup places its radio buttons itself,
 * in equal rows, on each resize.
 */
#include "app/main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>

#include "app/QtDialogs.h"
#include "app/about.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

namespace za {

namespace {

constexpr int kExitWidening = 7; // design pixels the Exit button gains over the row

// Menu and button commands.
constexpr char16_t kNotepad[] = u"c:\\windows\\notepad.exe";
// These paths are handed to the open request as the editor's parameters and are relative to the
// working directory.
constexpr char16_t kInstructionsFile[] = u"res\\Инструкция по установке.txt";
constexpr char16_t kChangesFile[] = u"res\\перечень_изменений.txt";
constexpr char16_t kVideoChannel[] = u"https://video.example/@dravelkin-media";

} // namespace

// ---------------------------------------------------------------------------
// TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    // Items become buttons in list order, so an item's position in the list is its index.
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        FButtons.push_back(button);
    }
    // The group may still have no real size here. The resize that place() causes runs the layout
    // again.
    ArrangeButtons();
}

// The first checked button wins. With none checked, the result is -1.
int TRadioGroup::ItemIndex() const {
    for (size_t i = 0; i < FButtons.size(); ++i) {
        if (FButtons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An index outside 0..Count()-1, such as -1, clears every button.
void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        Button(index)->setChecked(true);
        return;
    }
    // No item chosen: exclusive buttons cannot all be unchecked otherwise.
    for (QRadioButton* button : FButtons) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

// The items share the space below the caption in equal rows.
void TRadioGroup::ArrangeButtons() {
    if (FButtons.empty()) {
        return;
    }
    // For example, with a font height of 13, top is 15. A 120-pixel group with two items then gets
    // rows of (120-15-4)/2 = 50, and a 17-pixel button is placed at y 31 and y 81.
    const int top = fontMetrics().height() + 2;
    const int rows = static_cast<int>(FButtons.size());
    // The lower bound of 1 keeps the rows positive when the group is shorter than its caption.
    const int rowHeight = std::max(1, (height() - top - 4) / rows);
    const int left = fontMetrics().averageCharWidth() + 2;
    for (int i = 0; i < rows; ++i) {
        QRadioButton* button = FButtons[static_cast<size_t>(i)];
        const int h = button->sizeHint().height();
        button->setGeometry(left, top + i * rowHeight + (rowHeight - h) / 2,
                            std::max(1, width() - 2 * left), h);
    }
}

// ---------------------------------------------------------------------------
// TfmMain

TfmMain::TfmMain(QWidget* parent, double scale)
    : QMainWindow(parent), FScale(scale),
      FShellOpen([](const std::u16string& program, const std::u16string& parameters) {
          // This is the default open request; SetShellOpen can replace it.
          ShellOpen(program, parameters);
      }) {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Дравелкин-медиа"));
    setWindowIcon(QIcon(PixmapFromPng(IconPng())));
    // Single fixed border; the title bar keeps its menu, minimize and maximize buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(TahomaFamilies(), 11, false, FScale));

    // The pointer refers into the FCommand member, so it is valid for as long as the window lives.
    Archiver = &FCommand.Archiver();
    // The menu is created before the size is fixed, because its height is added to the window
    // height.
    CreateMenu();
    CreateControls();

    // The client area below the menu is 342 x 296 design pixels.
    centralWidget()->setFixedSize(FScale(342), FScale(296));
    // At scale 1 with a 20-pixel menu bar, the window is fixed at 342 x 316.
    const int menuHeight = MainMenu1->sizeHint().height();
    setFixedSize(FScale(342), FScale(296) + menuHeight);
}

TfmMain::~TfmMain() = default;

void TfmMain::CreateMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // A non-native menu bar is part of the window, so its size hint really adds to the window's
    // height.
    MainMenu1->setNativeMenuBar(false);
    setMenuBar(MainMenu1);

    N4 = MainMenu1->addMenu(QStringLiteral("Файл"));
    N4->setObjectName(QStringLiteral("N4"));
    N5 = N4->addAction(QStringLiteral("Инструкция по установке"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = N4->addAction(QStringLiteral("Выход"));
    N6->setObjectName(QStringLiteral("N6"));

    N1 = MainMenu1->addMenu(QStringLiteral("О программе"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("Список изменений"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(QStringLiteral("О программе"));
    N3->setObjectName(QStringLiteral("N3"));

    connect(N5, &QAction::triggered, this, [this] { RunGuarded([this] { N5Click(); }); });
    connect(N6, &QAction::triggered, this, [this] { RunGuarded([this] { N6Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { RunGuarded([this] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { RunGuarded([this] { N3Click(); }); });
}

void TfmMain::CreateControls() {
    auto* client = new QWidget(this);
    FClient = client;
    client->setObjectName(QStringLiteral("ClientArea"));
    UseButtonFaceColor(client);
    setCentralWidget(client);

    // Labels size themselves to their text from their designed corner, as
    // long as that is not narrower than designed.
    const auto place = [this](QWidget* control, int left, int top, int width, int height) {
        control->setGeometry(FScale.Rect(left, top, width, height));
    };
    const auto autoSizeLabel = [](QLabel* label) {
        const QSize hint = label->sizeHint();
        // A label only widens to fit its text. It never shrinks below its designed width, and its
        // height is kept.
        label->resize(std::max(label->width(), hint.width()), label->height());
    };

    Label1 = new QLabel(QStringLiteral("Обновление программы \"Дравелкин-медиа\""), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(DesignFont(TimesNewRomanFamilies(), 16, true, FScale));
    SetFontColor(Label1, palette().color(QPalette::WindowText));
    place(Label1, 8, 8, 325, 19);
    autoSizeLabel(Label1);

    Label3 = new QLabel(QStringLiteral("(с версии 4.11 до версии 4.12)"), client);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(DesignFont(TimesNewRomanFamilies(), 16, true, FScale));
    SetFontColor(Label3, clBlue);
    place(Label3, 72, 33, 208, 19);
    autoSizeLabel(Label3);

    RadioGroup1 = new TRadioGroup(
        QStringLiteral("Выбор пути установки (в случае неккоректной установки)"),
        {QStringLiteral("Путь по умолчанию (рекомендуется)"), QStringLiteral("Windows XP")},
        client);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    place(RadioGroup1, 8, 62, 328, 80);
    // The default install path is chosen at start-up.
    RadioGroup1->SetItemIndex(0);

    BitBtn1 = new QPushButton(QStringLiteral("Наш канал на YouTube"), client);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(DesignFont(TahomaFamilies(), 16, true, FScale));
    BitBtn1->setIcon(QIcon(PixmapFromPng(ChannelPicturePng())));
    BitBtn1->setIconSize(QSize(FScale(89), FScale(36)));
    place(BitBtn1, 8, 148, 325, 42);

    pbProgress = new QProgressBar(client);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // The range is 0..100, and AutoPress treats 100 as the end of the update.
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    {
        // A light bar, so that the status line drawn over it stays readable.
        QPalette bar = pbProgress->palette();
        bar.setColor(QPalette::Highlight, QColor(0x9c, 0xd8, 0x8e));
        pbProgress->setPalette(bar);
    }
    place(pbProgress, 8, 196, 328, 41);

    // The status line's designed place (8, 148) lies under BitBtn1, where it
    // cannot be seen; it is shown inside the progress bar instead, at the
    // bar's left edge and vertically centred, above the bar's chunk.
    Label2 = new QLabel(pbProgress);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label2->setTextFormat(Qt::PlainText);
    // This needs the bar already placed, because it reads the bar's width. It keeps a long status
    // text 6 design pixels inside each end.
    Label2->setMaximumWidth(pbProgress->width() - FScale(12));
    // The label starts 3 pixels wide, and ShowStatus widens it to its text. At scale 1 the top is
    // (41-13)/2 = 14.
    Label2->setGeometry(FScale(6), (pbProgress->height() - FScale(13)) / 2, FScale(3), FScale(13));

    btnExtract = new QPushButton(QStringLiteral("Обновить"), client);
    btnExtract->setObjectName(QStringLiteral("btnExtract"));
    btnExtract->setFont(DesignFont(TahomaFamilies(), 16, true, FScale));
    place(btnExtract, 8, 243, 217, 43);

    Button1 = new QPushButton(QStringLiteral("Выход"), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(DesignFont(TahomaFamilies(), 15, true, FScale));
    place(Button1, 231, 243, 105, 43);

    // Tab order: Button1, RadioGroup1, pbProgress, btnExtract, BitBtn1.
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(btnExtract),
                       static_cast<QWidget*>(BitBtn1)}) {
        w->setFocusPolicy(Qt::StrongFocus);
    }
    // The bar appears in the tab chain, but with NoFocus it is passed over.
    pbProgress->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(Button1, RadioGroup1->Button(0));
    QWidget::setTabOrder(RadioGroup1->Button(0), RadioGroup1->Button(1));
    QWidget::setTabOrder(RadioGroup1->Button(1), pbProgress);
    QWidget::setTabOrder(pbProgress, btnExtract);
    QWidget::setTabOrder(btnExtract, BitBtn1);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { BitBtn1Click(); }); });
    connect(btnExtract, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { btnExtractClick(); }); });
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Centring happens on the first show only, so later shows keep the window where the user moved
    // it.
    if (!FShown) {
        FShown = true;
        CenterOnScreen(this);
    }
}

// Both Exit paths go through closeEvent, which defers the close while an update runs.
void TfmMain::Button1Click() {
    close();
}

void TfmMain::N6Click() {
    close();
}

void TfmMain::N5Click() {
    FShellOpen(kNotepad, kInstructionsFile);
}

void TfmMain::N2Click() {
    FShellOpen(kNotepad, kChangesFile);
}

void TfmMain::N3Click() {
    // The About form is raised and activated when set; without it N3 does nothing.
    if (FAbout != nullptr) {
        FAbout->show();
        FAbout->raise();
        FAbout->activateWindow();
    }
}

void TfmMain::BitBtn1Click() {
    FShellOpen(kVideoChannel, {});
}

void TfmMain::btnExtractClick() {
    // Execute returns only when the update has ended. A close asked for during the run is carried
    // out here. The flag is cleared first, so this close is not deferred again.
    FCommand.Execute();
    if (FCloseWhenDone) {
        FCloseWhenDone = false;
        close();
    }
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open while the command winds down.
    if (FCommand.Running()) {
        FCommand.RequestStop();
        FCloseWhenDone = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut: {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Only widgets inside this window are blocked. Message boxes and the password form are
        // separate windows, so their keys pass through.
        if (widget != nullptr && widget->window() == this) {
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The window as the view of the Update command

int32_t TfmMain::RouteIndex() {
    return RadioGroup1->ItemIndex();
}

void TfmMain::BeginWork() {
    // Disabling the focused Update button would pass the focus on to the
    // next button, where a second key press would land; the client area
    // holds it instead, and key presses are dropped until the end.
    FClient->setFocus();
    // A filter on the application sees the events before any control of this window does. EndWork
    // removes it.
    qApp->installEventFilter(this);
    Button1->setEnabled(false);
    btnExtract->setEnabled(false);
}

void TfmMain::DisableRouteChoice() {
    RadioGroup1->setEnabled(false);
}

void TfmMain::ShowStatus(const std::u16string& text) {
    Label2->setText(QStr(text));
    // The label grows to its text, up to the maximum width set in CreateControls.
    Label2->adjustSize();
}

void TfmMain::ShowProgress(int32_t position) {
    // A repeated position costs no repaint.
    if (pbProgress->value() == position) {
        return;
    }
    pbProgress->setValue(position);
    // The bar repaints itself only for a change it judges large enough,
    // measured from the value it last painted; the status line's repaints
    // (it lies on the bar) paint the bar under it with the new value and so
    // would keep the rest of the bar from ever catching up. The whole bar
    // is repainted instead.
    pbProgress->update();
}

void TfmMain::ProcessMessages() {
    // Pending events, including repaints and timers, run here from inside the command's own loop.
    QApplication::processEvents();
}

// At scale 1, Exit moves to x 8 and becomes 217+105+7 = 329 pixels wide, covering where Update
// was.
void TfmMain::FinishLayout() {
    Button1->setEnabled(true);
    btnExtract->hide();
    Button1->move(btnExtract->x(), Button1->y());
    Button1->resize(btnExtract->width() + Button1->width() + FScale(kExitWidening),
                    Button1->height());
}

void TfmMain::EndWork() {
    // Once the filter is removed, key presses reach the window's controls again.
    qApp->removeEventFilter(this);
}

void TfmMain::ShowMessage(const std::u16string& text) {
    // Plain messages use mtCustom and errors use mtError, each with a single OK button.
    MessageDlg(text, mtCustom, mbOKOnly);
}

void TfmMain::ShowError(const std::u16string& text) {
    MessageDlg(text, mtError, mbOKOnly);
}

void TfmMain::ArchiverFileProgress(TZABaseArchiver* Sender, const std::u16string& FileName,
                                   double Progress, TZAProcessOperation Operation,
                                   TZAProgressPhase ProgressPhase, bool& Cancel) {
    // Cancel is passed by reference, so the command can set it to stop the archive operation.
    FCommand.ArchiverFileProgress(Sender, FileName, Progress, Operation, ProgressPhase, Cancel);
}

void TfmMain::ArchiverOverallProgress(TZABaseArchiver* Sender, double Progress,
                                      TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                      bool& Cancel) {
    FCommand.ArchiverOverallProgress(Sender, Progress, Operation, ProgressPhase, Cancel);
}

} // namespace za
