/*
 * Runs the updater unattended. TAutoPress sits in front of an inner dialogs backend: it logs each
 * message, password or exception call and schedules an answer before handing the call on. Start
 * runs a timed sequence on the main window. After a settling delay it takes a screenshot and
 * clicks Update, which returns only after the update has run. Finish then takes further
 * screenshots, opens About and closes the window. FShotNo numbers the ready and question
 * screenshots, and FProgressShot allows at most one progress screenshot. Every timer uses the main
 * window as its context, so a timer still pending when the window is destroyed never fires.
 */
#include "app/AutoPress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/about.h"
#include "app/main.h"

namespace za {

namespace {

constexpr int kSettleMs = 700;           // time for the window system to show and paint
constexpr int kProgressShotAt = 40;      // percent
constexpr int kProgressShotDelayMs = 20; // time for the bar to be painted and shown

} // namespace

// Only the exact value "1" enables the run. An unset variable or any other value returns null and
// leaves the normal dialogs in place. An empty screenshot directory is allowed and turns off every
// screenshot.
std::unique_ptr<TAutoPress> TAutoPress::FromEnvironment(TfmMain& main, IDialogs& inner) {
    if (qEnvironmentVariable("DVK_AUTOPRESS") != QLatin1String("1")) {
        return nullptr;
    }
    return std::make_unique<TAutoPress>(main, inner, qEnvironmentVariable("DVK_SCREENSHOT_DIR"));
}

TAutoPress::TAutoPress(TfmMain& main, IDialogs& inner, QString shotDir)
    : FMain(main), FInner(inner), FShotDir(std::move(shotDir)) {
    if (!FShotDir.isEmpty()) {
        // The result of mkpath is not checked. If the directory cannot be made, the later saves
        // fail and print nothing.
        QDir().mkpath(FShotDir);
    }
    // The replaced backend is kept so that the destructor can put it back, so this object must
    // outlive every dialog call routed through it.
    FPrevious = SetDialogs(this);
}

TAutoPress::~TAutoPress() {
    SetDialogs(FPrevious);
}

void TAutoPress::Start() {
    // Every value change is passed on, and ShotProgressSoon narrows them down to a single
    // screenshot.
    QObject::connect(FMain.pbProgress, &QProgressBar::valueChanged, &FMain,
                     [this](int value) { ShotProgressSoon(value); });
    QTimer::singleShot(kSettleMs, &FMain, [this] {
        // The post-increment makes this "1-ready.png", and the questions asked during the update
        // are numbered from 2 on.
        Shot(QStringLiteral("%1-ready.png").arg(FShotNo++), nullptr);
        // The command processes events while it runs, so the progress timer and the AnswerSoon
        // timers fire from inside this call.
        FMain.btnExtract->click(); // returns when the command has finished
        QTimer::singleShot(kSettleMs, &FMain, [this] { Finish(); });
    });
}

void TAutoPress::Finish() {
    Shot(QStringLiteral("finished.png"), nullptr);
    // Triggering N3 runs N3Click, which shows the About form only if one has been set.
    FMain.N3->trigger();
    QTimer::singleShot(kSettleMs, &FMain, [this] {
        // Without an About form, no about.png is written, but the window still closes.
        if (FMain.AboutForm() != nullptr) {
            // grab renders the About widget itself rather than reading the screen.
            QPixmap about = FMain.AboutForm()->grab();
            if (!FShotDir.isEmpty()) {
                const QString path = QDir(FShotDir).filePath(QStringLiteral("about.png"));
                if (about.save(path)) {
                    std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
                }
            }
        }
        // By now the command has finished, so closeEvent lets the close go through.
        FMain.close();
    });
}

// The update processes the window's messages after each of its events, so
// the timer fires while it runs, once the bar has been painted.
void TAutoPress::ShotProgressSoon(int value) {
    // For example, 10 and 39 return here, 40 schedules the screenshot, and a later 55 returns
    // because of the flag.
    if (FProgressShot || value < kProgressShotAt) {
        return;
    }
    FProgressShot = true;
    QTimer::singleShot(kProgressShotDelayMs, &FMain, [this] {
        // The state is checked again when the timer fires. If the update ended during the 20 ms or
        // the bar reached 100, a note goes to standard error instead of a screenshot.
        if (FMain.Command().Running() && FMain.pbProgress->value() < 100) {
            Shot(QStringLiteral("progress.png"), nullptr);
        } else {
            std::fprintf(stderr, "progress: the update ended before the screenshot\n");
        }
    });
}

// Saves the screen area of the main window (and of a box over it).
void TAutoPress::Shot(const QString& name, QWidget* extra) {
    if (FShotDir.isEmpty()) {
        return;
    }
    // The frame geometry includes the title bar. The union also covers a box that reaches beyond
    // the main window.
    QRect area = FMain.frameGeometry();
    if (extra != nullptr) {
        area = area.united(extra->frameGeometry());
    }
    QPixmap pixmap;
    if (QScreen* screen = FMain.screen()) {
        // Window id 0 reads the area from the screen, so a box lying over the window is captured
        // too. A null result falls back to grab, which renders only the main window.
        pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    if (pixmap.isNull()) {
        pixmap = FMain.grab();
    }
    // A file that already exists under this name is overwritten.
    const QString path = QDir(FShotDir).filePath(name);
    if (pixmap.save(path)) {
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
    }
}

// Once the question is up: a screenshot, then its default button.
void TAutoPress::AnswerSoon() {
    // AnswerSoon is called before the inner dialog opens. The inner dialog then blocks in its own
    // event loop, and this timer fires inside that loop once the dialog is up.
    QTimer::singleShot(kSettleMs, &FMain, [this] {
        // If no modal widget is active when the timer fires, modal is null: the screenshot shows
        // the main window alone and neither branch acts.
        QWidget* modal = QApplication::activeModalWidget();
        Shot(QStringLiteral("%1-message.png").arg(FShotNo++), modal);
        // QMessageBox is tested first because it is also a QDialog. Other dialogs, such as the
        // password form, are rejected, so PasswordDialog returns false.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A failed entry is passed over rather than retried for ever.
            QAbstractButton* button = box->button(QMessageBox::Ignore);
            // The choice falls through in order: Ignore, then the default button, then the first
            // button. For example, an OK-only box gets OK.
            if (button == nullptr) {
                button = box->defaultButton();
            }
            if (button == nullptr && !box->buttons().isEmpty()) {
                button = box->buttons().first();
            }
            if (button != nullptr) {
                button->click();
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    });
}

TModalResult TAutoPress::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) {
    std::fprintf(stderr, "message: %s\n", qPrintable(QString::fromStdU16String(text)));
    AnswerSoon();
    // Returns whatever the inner backend reports for the clicked button, for example mrIgnore when
    // Ignore was pressed.
    return FInner.MessageDlg(text, type, buttons);
}

bool TAutoPress::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                std::u16string& value) {
    AnswerSoon();
    return FInner.PasswordDialog(caption, prompt, value);
}

void TAutoPress::ShowException(const std::u16string& message) {
    AnswerSoon();
    FInner.ShowException(message);
}

} // namespace za
