// The updater's main window TfmMain: the title labels, the install-path
// choice, the status line, the video-channel button, the progress bar, the
// Update and Exit buttons and the main menu. The window is the Qt view of
// the Update command (TUpdateCommand, which owns the archive object
// Archiver): btnExtractClick runs the command, and the command shows its
// progress and outcome through the IUpdateView operations below.
#pragma once

#include <QGroupBox>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/update/UpdateCommand.h"
#include "app/update/UpdateView.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace za {

class TfmAbout;

// A framed group of radio buttons with one item index (-1: none chosen).
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(FButtons.size()); }
    QRadioButton* Button(int index) const { return FButtons.at(static_cast<size_t>(index)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeButtons();
    std::vector<QRadioButton*> FButtons;
};

// The shell's "open" request: program (or document / address) and parameters.
using TShellOpenFn = std::function<void(const std::u16string&, const std::u16string&)>;

class TfmMain : public QMainWindow, public IUpdateView {
public:
    // scale <= 0: the design is scaled to the primary screen's logical DPI.
    explicit TfmMain(QWidget* parent = nullptr, double scale = 0);
    ~TfmMain() override;

    // Controls, with their designed names.
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnExtract = nullptr;
    QPushButton* Button1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QMenu* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    // The Update command's archive object.
    TUpdateArchiver* Archiver = nullptr;

    // The About window that N3 shows (created after the main window).
    void SetAboutForm(TfmAbout* about) { FAbout = about; }
    TfmAbout* AboutForm() const { return FAbout; }
    // Replaces the shell's open request (tests record the requests instead).
    void SetShellOpen(TShellOpenFn shellOpen) { FShellOpen = std::move(shellOpen); }
    const TDesignScale& Scale() const { return FScale; }
    TUpdateCommand& Command() { return FCommand; }

    // Handlers.
    void Button1Click();
    void N6Click();
    void N5Click();
    void N2Click();
    void N3Click();
    void BitBtn1Click();
    void btnExtractClick();
    void ArchiverFileProgress(TZABaseArchiver* Sender, const std::u16string& FileName,
                              double Progress, TZAProcessOperation Operation,
                              TZAProgressPhase ProgressPhase, bool& Cancel);
    void ArchiverOverallProgress(TZABaseArchiver* Sender, double Progress,
                                 TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                 bool& Cancel);

    // IUpdateView.
    int32_t RouteIndex() override;
    void BeginWork() override;
    void DisableRouteChoice() override;
    void ShowStatus(const std::u16string& text) override;
    void ShowProgress(int32_t position) override;
    void ProcessMessages() override;
    // The button row after the command: only the Exit button, over the row.
    void FinishLayout() override;
    void EndWork() override;
    void ShowMessage(const std::u16string& text) override;
    void ShowError(const std::u16string& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Closing during an update stops it first (nothing is changed); the
    // window closes when the command has ended.
    void closeEvent(QCloseEvent* event) override;
    // While an update runs, key presses meant for the window's controls are
    // dropped (message boxes and the password dialog are windows of their own).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();

    TDesignScale FScale;
    TfmAbout* FAbout = nullptr;
    TShellOpenFn FShellOpen;
    bool FShown = false;
    bool FCloseWhenDone = false;
    QWidget* FClient = nullptr;
    TUpdateCommand FCommand{*this};
};

} // namespace za
