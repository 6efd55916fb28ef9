// The main window: its design, menu and button commands, the progress
// handlers, the target-folder routes of the Update command, the not-found
// path and the failure path.
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include <thread>
#include <unistd.h>

#include "app/QtDialogs.h"
#include "app/main.h"
#include "platform/Path.h"
#include "tests/support/AppTestSupport.h"

namespace za {
namespace {

namespace fs = std::filesystem;
using test::TEnvVar;
using test::TObservingDialogs;
using test::TSandbox;

// The exact text of the message the Update command shows when no page file is found. The route
// cases detect that outcome by comparing against it.
constexpr char16_t kNotFound[] = u"Программа \"Дравелкин-Медиа\" не найдена...";

// Records every shell request as a (program, parameters) pair, in order.
struct TShellLog {
    std::vector<std::pair<std::u16string, std::u16string>> Requests;
    TShellOpenFn Fn() {
        return [this](const std::u16string& program, const std::u16string& parameters) {
            Requests.emplace_back(program, parameters);
        };
    }
};

// Each case gets a fresh sandbox, an observing dialogs scope and a main window whose shell
// requests go into the log.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() { form.SetShellOpen(shell.Fn()); }

    // Where route 0 looks for the page file with ALLUSERSPROFILE = allusers.
    fs::path DefaultTarget() const { return sandbox.Root() / "allusers/Dravelkin/source/html"; }

    // Members are destroyed in reverse order: the window first, then the log, the dialogs scope
    // and finally the sandbox it may have used.
    TSandbox sandbox;
    TObservingDialogs dialogs;
    TDialogsScope dialogsScope{&dialogs};
    TShellLog shell;
    TfmMain form{nullptr, 1.0};
};

// --- design ----------------------------------------------------------------

TEST_F(MainWindowTest, ControlsHaveTheirDesignedBoundsAt96Dpi) {
    struct Case {
        const char* name;
        QWidget* control;
        QRect bounds;
    };
    const Case cases[] = {
        {"RadioGroup1", form.RadioGroup1, QRect(8, 62, 328, 80)},
        {"BitBtn1", form.BitBtn1, QRect(8, 148, 325, 42)},
        {"pbProgress", form.pbProgress, QRect(8, 196, 328, 41)},
        {"btnExtract", form.btnExtract, QRect(8, 243, 217, 43)},
        {"Button1", form.Button1, QRect(231, 243, 105, 43)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->geometry(), c.bounds) << c.name;
    }
    // Labels size themselves to their text from their designed corner.
    const std::tuple<const char*, QLabel*, QRect> labels[] = {
        {"Label1", form.Label1, QRect(8, 8, 325, 19)},
        {"Label3", form.Label3, QRect(72, 33, 208, 19)},
    };
    // Labels grow to fit their text, so only the corner and height are exact. The width need only
    // reach the designed one.
    for (const auto& [name, label, bounds] : labels) {
        EXPECT_EQ(label->pos(), bounds.topLeft()) << name;
        EXPECT_EQ(label->height(), bounds.height()) << name;
        EXPECT_GE(label->width(), bounds.width()) << name;
    }
    EXPECT_EQ(form.centralWidget()->size(), QSize(342, 296));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    EXPECT_EQ(form.width(), 342);
    // The window is the 296-pixel client plus the menu bar's hinted height.
    EXPECT_EQ(form.height(), 296 + form.MainMenu1->sizeHint().height());
}

// Bounds scale by 1.5 and round half up. btnExtract (8, 243, 217, 43) becomes (12, 364.5 → 365,
// 325.5 → 326, 64.5 → 65). Button1's x of 231 becomes 346.5 → 347. The client becomes 513 × 444,
// the icon 89 × 36 becomes 134 × 54, and a 16-pixel font becomes 24.
TEST(MainWindowScaleTest, BoundsAndFontsFollowTheLogicalDpi) {
    TfmMain form(nullptr, 1.5);
    EXPECT_EQ(form.btnExtract->geometry(), QRect(12, 365, 326, 65));
    EXPECT_EQ(form.Button1->geometry(), QRect(347, 365, 158, 65));
    EXPECT_EQ(form.btnExtract->font().pixelSize(), 24);
    EXPECT_EQ(form.centralWidget()->size(), QSize(513, 444));
    EXPECT_EQ(form.BitBtn1->iconSize(), QSize(134, 54));
}

TEST_F(MainWindowTest, CaptionsFontsAndContent) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Дравелкин-медиа"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Обновление программы \"Дравелкин-медиа\""));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("(с версии 4.11 до версии 4.12)"));
    EXPECT_EQ(FontColor(form.Label3), clBlue);
    EXPECT_EQ(form.RadioGroup1->title(),
              QStringLiteral("Выбор пути установки (в случае неккоректной установки)"));
    // Two routes are offered, and the first, the default, starts selected.
    ASSERT_EQ(form.RadioGroup1->Count(), 2);
    EXPECT_EQ(form.RadioGroup1->Button(0)->text(),
              QStringLiteral("Путь по умолчанию (рекомендуется)"));
    EXPECT_EQ(form.RadioGroup1->Button(1)->text(), QStringLiteral("Windows XP"));
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 0);
    EXPECT_TRUE(form.Label2->text().isEmpty());
    EXPECT_EQ(form.BitBtn1->text(), QStringLiteral("Наш канал на YouTube"));
    EXPECT_EQ(form.BitBtn1->iconSize(), QSize(89, 36));
    EXPECT_FALSE(form.BitBtn1->icon().isNull());
    EXPECT_EQ(form.btnExtract->text(), QStringLiteral("Обновить"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Выход"));
    EXPECT_EQ(form.pbProgress->minimum(), 0);
    EXPECT_EQ(form.pbProgress->maximum(), 100);
    EXPECT_EQ(form.pbProgress->value(), 0);
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(64, 64)));

    struct FontCase {
        const char* name;
        QWidget* control;
        int pixels;
        bool bold;
        const char* family; // the design's family, first choice
    };
    const FontCase fonts[] = {
        {"form", &form, 11, false, "Tahoma"},
        {"Label1", form.Label1, 16, true, "Times New Roman"},
        {"Label3", form.Label3, 16, true, "Times New Roman"},
        {"BitBtn1", form.BitBtn1, 16, true, "Tahoma"},
        {"btnExtract", form.btnExtract, 16, true, "Tahoma"},
        {"Button1", form.Button1, 15, true, "Tahoma"},
        {"Label2", form.Label2, 11, false, "Tahoma"},
    };
    for (const FontCase& f : fonts) {
        EXPECT_EQ(f.control->font().pixelSize(), f.pixels) << f.name;
        EXPECT_EQ(f.control->font().bold(), f.bold) << f.name;
        EXPECT_EQ(f.control->font().families().value(0), QLatin1String(f.family)) << f.name;
    }
}

// Walks the focus chain from Button1 and collects only the expected widgets. The guard of 100
// steps stops the walk if some widget never appears. The progress bar takes no focus at all.
TEST_F(MainWindowTest, TabOrderIsExitPathChoiceProgressUpdateChannel) {
    const std::vector<QWidget*> expected = {form.Button1, form.RadioGroup1->Button(0),
                                            form.RadioGroup1->Button(1), form.btnExtract,
                                            form.BitBtn1};
    std::vector<QWidget*> chain;
    QWidget* w = form.Button1;
    for (int guard = 0; guard < 100 && chain.size() < expected.size(); ++guard) {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(form.pbProgress->focusPolicy(), Qt::NoFocus);
}

// The "Файл" menu comes before "О программе" in the bar. Each holds two actions in the order
// checked.
TEST_F(MainWindowTest, MenuHasItsItemsInOrder) {
    const QList<QAction*> bar = form.MainMenu1->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->menu(), form.N4);
    EXPECT_EQ(bar[1]->menu(), form.N1);
    EXPECT_EQ(form.N4->title(), QStringLiteral("Файл"));
    EXPECT_EQ(form.N1->title(), QStringLiteral("О программе"));
    EXPECT_EQ(form.N4->actions(), (QList<QAction*>{form.N5, form.N6}));
    EXPECT_EQ(form.N1->actions(), (QList<QAction*>{form.N2, form.N3}));
    EXPECT_EQ(form.N5->text(), QStringLiteral("Инструкция по установке"));
    EXPECT_EQ(form.N6->text(), QStringLiteral("Выход"));
    EXPECT_EQ(form.N2->text(), QStringLiteral("Список изменений"));
    EXPECT_EQ(form.N3->text(), QStringLiteral("О программе"));
}

TEST_F(MainWindowTest, ArchiverHasTheDesignedSettings) {
    const TUpdateArchiver& a = *form.Archiver;
    EXPECT_EQ(a.Name(), u"Archiver");
    EXPECT_FALSE(a.ExtractCorruptedFiles());
    EXPECT_EQ(a.CompressionLevel(), clFastest);
    EXPECT_EQ(a.CompressionMode(), 1);
    EXPECT_EQ(a.CurrentVersion(), u"6.60 ");
    EXPECT_EQ(a.SpanningMode(), smNone);
    EXPECT_FALSE(a.SpanningOptions().AdvancedNaming());
    EXPECT_EQ(a.SpanningOptions().FirstVolumeSize(), 0);
    EXPECT_EQ(a.SpanningOptions().VolumeSize(), vsAutoDetect);
    EXPECT_EQ(a.SpanningOptions().CustomVolumeSize(), 65536);
    EXPECT_TRUE(a.Options().FlushBuffers());
    EXPECT_TRUE(a.Options().OEMFileNames());
    EXPECT_EQ(a.Options().OverwriteMode(), omAlways);
    EXPECT_FALSE(a.InMemory());
    EXPECT_TRUE(static_cast<bool>(a.OnFileProgress()));
    EXPECT_TRUE(static_cast<bool>(a.OnOverallProgress()));
    EXPECT_FALSE(static_cast<bool>(a.OnPassword()));
    EXPECT_FALSE(static_cast<bool>(a.OnProcessFileFailure()));
    EXPECT_EQ(a.Zip64Mode(), zmDisabled);
    EXPECT_FALSE(a.UnicodeFilenames());
    EXPECT_EQ(a.EncryptionMethod(), caPkzipClassic);
    EXPECT_FALSE(a.Active());
}

// --- commands ----------------------------------------------------------------

TEST_F(MainWindowTest, DocumentAndChannelCommandsAskTheShell) {
    // Both document commands hand notepad a path relative to the current folder. The channel
    // button hands over an https address with no parameters. None of them shows a dialog.
    form.N5->trigger();
    form.N2->trigger();
    form.BitBtn1->click();
    ASSERT_EQ(shell.Requests.size(), 3u);
    EXPECT_EQ(shell.Requests[0].first, u"c:\\windows\\notepad.exe");
    EXPECT_EQ(shell.Requests[0].second, u"res\\Инструкция по установке.txt");
    EXPECT_EQ(shell.Requests[1].first, u"c:\\windows\\notepad.exe");
    EXPECT_EQ(shell.Requests[1].second, u"res\\перечень_изменений.txt");
    EXPECT_EQ(shell.Requests[2].first.rfind(u"https://", 0), 0u);
    EXPECT_NE(shell.Requests[2].first.find(u".example/"), std::u16string::npos);
    EXPECT_TRUE(shell.Requests[2].second.empty());
    EXPECT_TRUE(dialogs.Script.questions.empty());
}

// The real shell request on this platform: the desktop opener receives the
// text document (relative to the current folder) or the web address.
TEST_F(MainWindowTest, ShellRequestsReachTheDesktopOpener) {
    // A fake xdg-open, the only program on PATH, appends its first argument to a log file.
    const fs::path bin = sandbox.Root() / "bin";
    const fs::path log = sandbox.Root() / "opened.txt";
    test::WriteFile(bin / "xdg-open",
                    "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    TEnvVar path("PATH", bin.string());
    TfmMain real(nullptr, 1.0); // with the platform's ShellOpen
    real.N5->trigger();
    real.BitBtn1->click();
    std::string opened;
    // The opener runs on its own, so the log is polled for up to 500 × 10 ms = 5 s until it holds
    // two lines.
    for (int i = 0; i < 500; ++i) {
        opened = test::ReadFile(log);
        if (std::count(opened.begin(), opened.end(), '\n') >= 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The document arrives with "/" separators, although the command gives it with "\".
    EXPECT_NE(opened.find("res/Инструкция по установке.txt\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("https://"), std::string::npos) << opened;
}

// With no opener on PATH, the commands must leave the window shown and usable, with no dialog.
TEST_F(MainWindowTest, AMissingProgramChangesNothing) {
    const fs::path empty = sandbox.Root() / "nothing-here";
    fs::create_directories(empty);
    TEnvVar path("PATH", empty.string());
    TfmMain real(nullptr, 1.0);
    real.show();
    real.N5->trigger();
    real.N2->trigger();
    real.BitBtn1->click();
    EXPECT_TRUE(real.isVisible());
    EXPECT_TRUE(real.btnExtract->isEnabled());
    EXPECT_TRUE(real.Button1->isEnabled());
    EXPECT_TRUE(dialogs.Script.questions.empty());
}

// The Exit button and the Exit menu item each hide the window.
TEST_F(MainWindowTest, ExitButtonAndMenuItemCloseTheWindow) {
    form.show();
    form.Button1->click();
    EXPECT_FALSE(form.isVisible());
    form.show();
    form.N6->trigger();
    EXPECT_FALSE(form.isVisible());
}

// --- progress handlers ---------------------------------------------------------

TEST_F(MainWindowTest, OverallProgressIsTruncatedTowardZero) {
    // The percentage is cut, not rounded: 42.7 gives 42, 99.999 gives 99 and 0.5 gives 0. No call
    // asks for cancel.
    const std::pair<double, int> cases[] = {{0, 0}, {42.7, 42}, {99.999, 99}, {100, 100}, {0.5, 0}};
    for (const auto& [progress, position] : cases) {
        bool cancel = false;
        form.ArchiverOverallProgress(nullptr, progress, poExtract, ppProcess, cancel);
        EXPECT_EQ(form.pbProgress->value(), position) << progress;
        EXPECT_FALSE(cancel);
    }
}

TEST_F(MainWindowTest, FileProgressNamesTheEntry) {
    bool cancel = false;
    form.ArchiverFileProgress(nullptr, u"docs\\readme.txt", 0, poExtract, ppStart, cancel);
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Extracting: docs\\readme.txt"));
    EXPECT_FALSE(cancel);
    // The status line sizes itself to its text and lies inside the progress bar.
    EXPECT_EQ(form.Label2->parentWidget(), form.pbProgress);
    EXPECT_GE(form.Label2->width(), form.Label2->sizeHint().width());
    EXPECT_TRUE(form.pbProgress->rect().contains(form.Label2->geometry()));
}

// --- Windows folder ----------------------------------------------------------

TEST(GetWindowsFolderTest, TrimsBlanksAndControlCharacters) {
    // Leading and trailing blanks, tabs and line ends are removed. Unset and empty both give an
    // empty folder, as does a 1000-character value.
    const std::pair<std::optional<std::string>, std::u16string> cases[] = {
        {"C:\\Windows", u"C:\\Windows"},
        {"  C:\\WINNT \t\r\n", u"C:\\WINNT"},
        {std::nullopt, u""},
        {"", u""},
        {std::string(1000, 'x'), u""}, // does not fit the 1000-character buffer
    };
    for (const auto& [value, expected] : cases) {
        TEnvVar windir("WINDIR", value);
        EXPECT_EQ(GetWindowsFolder(), expected) << value.value_or("(unset)");
    }
}

// --- routes to the target folder -------------------------------------------------

struct RouteCase {
    // A route case gives the route to choose, the environment to set, where to create the page
    // file and what it is, and whether Update should find it.
    const char* name;
    int itemIndex;
    std::optional<std::string> allUsers; // relative to the sandbox
    std::optional<std::string> windir;
    bool driveC;      // ZA_DRIVE_C = sandbox/c
    const char* page; // where the page file is made, relative to the sandbox ("" none)
    bool pageIsFolder;
    bool pageIsLink;
    bool found;
};

// Route 0 uses only the profile folder, and route 1 only the Windows folder's drive, which
// ZA_DRIVE_C maps to sandbox/c. An empty Windows folder makes route 1 look below the current
// folder, and -1 looks at the current folder. A folder in the page's place does not count as
// found, but a link to a file does.
const RouteCase kRoutes[] = {
    {"default route", 0, "allusers", std::nullopt, false,
     "allusers/Dravelkin/source/html/aboutdvk.htm", false, false, true},
    {"default route, no page file", 0, "allusers", std::nullopt, false, "", false, false, false},
    {"default route, page file is a folder", 0, "allusers", std::nullopt, false,
     "allusers/Dravelkin/source/html/aboutdvk.htm", true, false, false},
    {"default route, page file is a link to a file", 0, "allusers", std::nullopt, false,
     "allusers/Dravelkin/source/html/aboutdvk.htm", false, true, true},
    {"default route ignores the legacy folder", 0, "allusers", "C:\\Windows", true,
     "c/Documents and Settings/All Users/Application Data/Dravelkin/source/html/aboutdvk.htm",
     false, false, false},
    {"legacy route, C:\\Windows", 1, std::nullopt, "C:\\Windows", true,
     "c/Documents and Settings/All Users/Application Data/Dravelkin/source/html/aboutdvk.htm",
     false, false, true},
    {"legacy route, blanks around the Windows folder", 1, std::nullopt, " C:\\Windows\r\n", true,
     "c/Documents and Settings/All Users/Application Data/Dravelkin/source/html/aboutdvk.htm",
     false, false, true},
    {"legacy route, empty Windows folder: below the current folder", 1, std::nullopt, std::nullopt,
     false, "Documents and Settings/All Users/Application Data/Dravelkin/source/html/aboutdvk.htm",
     false, false, true},
    {"legacy route ignores the profile folder", 1, "allusers", std::nullopt, false,
     "allusers/Dravelkin/source/html/aboutdvk.htm", false, false, false},
    {"no route chosen: the page file in the current folder", -1, "allusers", std::nullopt, false,
     "aboutdvk.htm", false, false, true},
};

// Each case has its own sandbox and dialogs. Cases that expect the current folder place their page
// at that sandbox's root.
TEST_F(MainWindowTest, UpdateLooksForThePageFileWhereTheRouteLeads) {
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.name);
        TSandbox route;
        const fs::path root = route.Root();
        TEnvVar allUsers("ALLUSERSPROFILE",
                         c.allUsers ? std::optional<std::string>((root / *c.allUsers).string())
                                    : std::nullopt);
        TEnvVar windir("WINDIR", c.windir);
        TEnvVar driveC("ZA_DRIVE_C",
                       c.driveC ? std::optional<std::string>((root / "c").string()) : std::nullopt);
        fs::create_directories(root / "res");
        if (*c.page != '\0') {
            const fs::path page = root / c.page;
            if (c.pageIsFolder) {
                fs::create_directories(page);
            } else if (c.pageIsLink) {
                test::WriteFile(root / "real-page.htm", "<html></html>");
                fs::create_directories(page.parent_path());
                fs::create_symlink(root / "real-page.htm", page);
            } else {
                test::WriteFile(page, "<html></html>");
            }
        }
        TObservingDialogs routeDialogs;
        TDialogsScope scope(&routeDialogs);
        TfmMain window(nullptr, 1.0);
        window.RadioGroup1->SetItemIndex(c.itemIndex);
        // Standard output is captured and thrown away, so whatever Update writes does not mix into
        // the test output.
        testing::internal::CaptureStdout();
        window.btnExtract->click();
        testing::internal::GetCapturedStdout();

        // Not found is recognised by the first question being exactly the not-found message.
        const bool notFoundAsked = !routeDialogs.Script.questions.empty() &&
                                   routeDialogs.Script.questions.front().text == kNotFound;
        EXPECT_EQ(notFoundAsked, !c.found);
        // The path choice is disabled only once the target was found.
        EXPECT_EQ(window.RadioGroup1->isEnabled(), !c.found);
    }
}

// --- not found -------------------------------------------------------------------

TEST_F(MainWindowTest, NotFoundShowsItsMessageFirstThenReshapesTheButtonRow) {
    // The profile folder points into an empty sandbox, so the default route finds no page file.
    TEnvVar allUsers("ALLUSERSPROFILE", (sandbox.Root() / "allusers").string());
    bool extractVisible = false, exitEnabled = true, extractEnabled = true;
    QRect exitBounds;
    // Runs while the message is up. It records the button row's state and clicks Update again.
    // Since only one question is asked, that second click did not start another run.
    dialogs.Observe = [&] {
        extractVisible = form.btnExtract->isVisibleTo(&form);
        extractEnabled = form.btnExtract->isEnabled();
        exitEnabled = form.Button1->isEnabled();
        exitBounds = form.Button1->geometry();
        form.btnExtract->click(); // a second press hits a disabled button
    };
    form.btnExtract->click();

    ASSERT_EQ(dialogs.Script.questions.size(), 1u);
    const auto& q = dialogs.Script.questions[0];
    EXPECT_EQ(q.kind, TScriptedDialogs::Question::kMessage);
    EXPECT_EQ(q.text, kNotFound);
    EXPECT_EQ(q.buttons, mbOKOnly);
    // While the message was up: Working, the row as designed.
    EXPECT_TRUE(extractVisible);
    EXPECT_FALSE(extractEnabled);
    EXPECT_FALSE(exitEnabled);
    // While the message is up, the row keeps its designed bounds. Afterwards, Exit alone spans
    // from x = 8 across 329 pixels.
    EXPECT_EQ(exitBounds, QRect(231, 243, 105, 43));
    // Finished (not found).
    EXPECT_FALSE(form.btnExtract->isVisibleTo(&form));
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_EQ(form.Button1->geometry(), QRect(8, 243, 329, 43));
    EXPECT_TRUE(form.RadioGroup1->isEnabled());
    EXPECT_FALSE(form.Archiver->Active());
    // The archive is never opened or created on this path.
    EXPECT_FALSE(fs::exists(sandbox.Root() / "res/gsm.zip")) << "the archive is not touched";
}

// --- failure path -------------------------------------------------------------------

// Standard input and output as the desktop hands them over: descriptor 1
// may be something the program opened itself (with ">&-" the display
// connection takes it), and standard input a terminal nobody types into.
// The failure path shows its message and touches neither.
class UpdateFailureTest : public MainWindowTest {
protected:
    // A page file in the default target lets Update get past the not-found check and on to the
    // archive.
    UpdateFailureTest() { test::WriteFile(DefaultTarget() / "aboutdvk.htm", "<html></html>"); }
    // Restores the saved descriptors if a case stopped early, for example at a failed ASSERT,
    // before restoring them itself.
    ~UpdateFailureTest() override {
        for (auto [saved, fd] : {std::pair{FSavedOut, STDOUT_FILENO}, {FSavedIn, STDIN_FILENO}}) {
            if (saved >= 0) {
                dup2(saved, fd);
                close(saved);
            }
        }
    }
    // Descriptor 1 becomes a file of ours, descriptor 0 a file with a line to read.
    void TakeStandardHandles() {
        // Buffered output is flushed first, so it reaches the real standard output and not the
        // file that takes over descriptor 1.
        fflush(stdout);
        FSavedOut = dup(STDOUT_FILENO);
        FSavedIn = dup(STDIN_FILENO);
        close(STDOUT_FILENO);
        // open returns the lowest free descriptor. Descriptor 1 was just closed, so the new file
        // must land on it.
        ASSERT_EQ(open(Foreign().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        test::WriteFile(sandbox.Root() / "input.txt", "a line\n");
        // Standard input reads from a file with one line. Its offset afterwards shows whether
        // anything was read.
        const int in = open((sandbox.Root() / "input.txt").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        dup2(in, STDIN_FILENO);
        close(in);
    }
    fs::path Foreign() const { return sandbox.Root() / "descriptor-1"; }

    TEnvVar allUsers{"ALLUSERSPROFILE", (sandbox.Root() / "allusers").string()};
    int FSavedOut = -1;
    int FSavedIn = -1;
};

// A case gives the bytes of the archive, or no "res" folder at all, and the start of the expected
// error text.
struct FailureCase {
    const char* name;
    const char* archive; // the bytes of res/gsm.zip; nullptr: no "res" folder
    const char16_t* box; // the start of the error box's text
};

TEST_F(UpdateFailureTest, AFailureIsShownInAnErrorBoxAndTouchesNoStandardHandle) {
    const FailureCase cases[] = {
        {.name = "not a ZIP archive",
         .archive = "This is not a ZIP archive at all, just some text.",
         .box = u"Archiver: "},
        {.name = "no res folder", .archive = nullptr, .box = u"Архив обновления"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing "res" before each case keeps one case's archive out of the next.
        fs::remove_all(sandbox.Root() / "res");
        if (c.archive != nullptr) {
            test::WriteFile(sandbox.Root() / "res/gsm.zip", c.archive);
        }
        TObservingDialogs runDialogs;
        TDialogsScope scope(&runDialogs);
        TfmMain window(nullptr, 1.0);
        TakeStandardHandles();

        window.btnExtract->click();

        // The offset is taken before standard input is restored. 0 means nothing was read from it.
        const off_t readFromInput = lseek(STDIN_FILENO, 0, SEEK_CUR);
        // The real descriptors come back before the checks, so failure messages reach the real
        // standard output.
        dup2(FSavedOut, STDOUT_FILENO);
        dup2(FSavedIn, STDIN_FILENO);
        EXPECT_EQ(readFromInput, 0) << "standard input was read";
        EXPECT_EQ(test::ReadFile(Foreign()), "") << "written into descriptor 1";
        ASSERT_EQ(runDialogs.Script.questions.size(), 1u);
        const auto& q = runDialogs.Script.questions[0];
        EXPECT_EQ(q.kind, TScriptedDialogs::Question::kMessage);
        EXPECT_EQ(q.type, mtError);
        EXPECT_EQ(q.buttons, mbOKOnly);
        EXPECT_EQ(q.text.rfind(c.box, 0), 0u) << ToUtf8(q.text);
        // Left as the not-found path leaves it: only Exit, usable.
        EXPECT_TRUE(window.Button1->isEnabled());
        EXPECT_FALSE(window.btnExtract->isVisibleTo(&window));
        EXPECT_EQ(window.Button1->geometry(), QRect(8, 243, 329, 43));
        EXPECT_FALSE(window.Archiver->Active());
        // The saved copies are closed and reset to -1, so the destructor does not restore them a
        // second time.
        close(FSavedOut);
        close(FSavedIn);
        FSavedOut = FSavedIn = -1;
    }
}

} // namespace
} // namespace za
