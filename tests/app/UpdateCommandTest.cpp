// The Update command through the real window: extraction of the update
// archive below the target folder, the status line and progress bar, the
// final message, and the outcome reported after failures, skips and aborts.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include <variant>

#include "app/QtDialogs.h"
#include "app/main.h"
#include "platform/Path.h"
#include "tests/support/AppTestSupport.h"

namespace za {
namespace {

namespace fs = std::filesystem;
using test::kUpdatePassword;
using test::TEnvVar;
using test::TFixtureEntry;
using test::TObservingDialogs;
using test::TSandbox;

constexpr char16_t kSuccess[] = u"Обновление успешно. Работу программы можно завершить...";

// Builds the expected final message for a run that left entries out, with the count of entries not
// extracted first and the total second. For example, Incomplete(3, 4) puts "3" and then "4" into
// the text. The numbers go through std::to_string and FromUtf8 because the message is a UTF-16
// string.
std::u16string Incomplete(int missing, int total) {
    return u"Обновление не выполнено: не извлечено файлов: " + FromUtf8(std::to_string(missing)) +
           u" из " + FromUtf8(std::to_string(total)) +
           u". Ничего не изменено. Работу программы можно завершить...";
}

// Every fixture entry is encrypted with kUpdatePassword, so the window extracts it without asking
// for a password. Entries are deflated unless the caller passes false. Damaged and OtherPassword
// start from this entry and then change one field.
TFixtureEntry Entry(std::string name, std::string data, bool deflate = true) {
    return {std::move(name), std::move(data), deflate, std::string(kUpdatePassword), false};
}

// Members are initialised in declaration order, and that order is needed. allUsers reads
// sandbox.Root(), and dialogsScope must install the observing dialogs before form is constructed.
// On destruction the window goes first, while the scope and the sandbox still exist.
class UpdateCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No archive entry is named aboutdvk.htm, so the tests can check that files outside the
        // archive survive the update untouched.
        test::WriteFile(Target() / "aboutdvk.htm", "<html>4.11</html>");
        // Only the folder is made here; res/gsm.zip is written by WriteArchive.
        // AMissingArchiveIsReported relies on res staying empty.
        fs::create_directories(sandbox.Root() / "res");
        // Record what the window shows at each event of the archive object.
        form.Archiver->SetOnFileProgress([this](TZABaseArchiver* s, const std::u16string& name,
                                                double p, TZAProcessOperation o,
                                                TZAProgressPhase ph, bool& c) {
            // The window's own handler runs first, so Label2 already shows the entry's status text
            // when it is recorded below.
            form.ArchiverFileProgress(s, name, p, o, ph, c);
            // Only the start phase is recorded, which gives one status line per entry. Four
            // entries give four lines, including a directory entry.
            if (ph == ppStart) {
                statusLines.push_back(U16(form.Label2->text()));
                if (atEntry) {
                    // This runs inside the archive's callback, in the middle of extraction. A test
                    // can therefore press keys or close the window while the run goes on.
                    atEntry();
                }
            }
        });
        form.Archiver->SetOnOverallProgress([this](TZABaseArchiver* s, double p,
                                                   TZAProcessOperation o, TZAProgressPhase ph,
                                                   bool& c) {
            form.ArchiverOverallProgress(s, p, o, ph, c);
            // The bar value is read after the window has handled the event. This is the sequence
            // that the monotonic and 0-to-100 checks look at.
            positions.push_back(form.pbProgress->value());
            if (atProgress) {
                atProgress();
            }
        });
        // Runs each time a question is asked, so the vector holds one flag per question. A flag is
        // true when the finished layout is already in place at that moment: btnExtract hidden,
        // Button1 enabled and at its final geometry.
        dialogs.Observe = [this] {
            layoutFinishedAtQuestion.push_back(!form.btnExtract->isVisibleTo(&form) &&
                                               form.Button1->geometry() == QRect(8, 243, 329, 43) &&
                                               form.Button1->isEnabled());
        };
    }

    // The folder the update extracts into. It lies below the sandboxed ALLUSERSPROFILE that
    // allUsers sets.
    fs::path Target() const { return sandbox.Root() / "allusers/Dravelkin/source/html"; }
    void WriteArchive(const std::vector<TFixtureEntry>& entries) {
        // res/gsm.zip is the archive the window opens; its missing-archive message names the same
        // relative path.
        test::WriteFile(sandbox.Root() / "res/gsm.zip", test::BuildZip(entries));
    }
    // back() needs a non-empty list, so callers assert the question count first.
    const TScriptedDialogs::Question& LastQuestion() { return dialogs.Script.questions.back(); }
    // The finished state is the same after a complete update and after a missing archive. The
    // archive must also be closed again.
    void ExpectFinishedUpdated() {
        EXPECT_FALSE(form.btnExtract->isVisibleTo(&form));
        EXPECT_TRUE(form.Button1->isEnabled());
        EXPECT_EQ(form.Button1->geometry(), QRect(8, 243, 329, 43));
        EXPECT_FALSE(form.RadioGroup1->isEnabled());
        EXPECT_FALSE(form.Archiver->Active());
    }

    TSandbox sandbox;
    TEnvVar allUsers{"ALLUSERSPROFILE", (sandbox.Root() / "allusers").string()};
    TObservingDialogs dialogs;
    TDialogsScope dialogsScope{&dialogs};
    TfmMain form{nullptr, 1.0};
    std::vector<std::u16string> statusLines;
    std::vector<int> positions;
    std::vector<bool> layoutFinishedAtQuestion;
    // Run after the window handled an entry's first event, or an overall progress event.
    std::function<void()> atEntry;
    std::function<void()> atProgress;
};

TEST_F(UpdateCommandTest, ExtractsEveryEntryBelowTheTargetFolder) {
    // A 5000-byte file is deflated, so at least one entry of real size goes through decompression.
    // The other entries are tiny.
    const std::string index(5000, 'i');
    WriteArchive({Entry("index.htm", index), Entry("pages/about.htm", "<p>about</p>", false),
                  Entry("img/", ""), Entry("img/logo.txt", "logo")});
    // An older file with the same name must be replaced, not kept.
    test::WriteFile(Target() / "index.htm", "old version");

    form.btnExtract->click();

    EXPECT_EQ(test::ReadFile(Target() / "index.htm"), index);
    EXPECT_EQ(test::ReadFile(Target() / "pages/about.htm"), "<p>about</p>");
    EXPECT_TRUE(fs::is_directory(Target() / "img"));
    EXPECT_EQ(test::ReadFile(Target() / "img/logo.txt"), "logo");
    EXPECT_EQ(test::ReadFile(Target() / "aboutdvk.htm"), "<html>4.11</html>");

    // Status lines use backslash separators whatever separators the archive stores. The directory
    // entry "img/" also gets its own line.
    EXPECT_EQ(statusLines, (std::vector<std::u16string>{
                               u"Extracting: index.htm", u"Extracting: pages\\about.htm",
                               u"Extracting: img\\", u"Extracting: img\\logo.txt"}));
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 100);
    // The bar starts at 0, ends at 100 and never moves back.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(form.pbProgress->value(), 100);

    // No failure or password question was asked, so the only question is the final message.
    ASSERT_EQ(dialogs.Script.questions.size(), 1u);
    EXPECT_EQ(LastQuestion().kind, TScriptedDialogs::Question::kMessage);
    EXPECT_EQ(LastQuestion().text, kSuccess);
    EXPECT_EQ(LastQuestion().buttons, mbOKOnly);
    // Exactly one question, and by then the layout had already switched to its finished state.
    EXPECT_EQ(layoutFinishedAtQuestion, std::vector<bool>{true}) << "layout changes first";
    ExpectFinishedUpdated();
    // The directory entry counts both as selected and as extracted, which gives 4 and 4.
    EXPECT_EQ(form.Archiver->EntriesSelected(), 4);
    EXPECT_EQ(form.Archiver->EntriesExtracted(), 4);
}

TEST_F(UpdateCommandTest, AMissingArchiveIsReportedAndNothingIsCreated) {
    form.btnExtract->click();

    // The window must not open the archive in a mode that creates a missing file.
    EXPECT_TRUE(fs::is_empty(sandbox.Root() / "res")) << "no empty archive is made";
    EXPECT_TRUE(positions.empty()) << "the archive is not opened";
    ASSERT_EQ(dialogs.Script.questions.size(), 1u);
    EXPECT_EQ(LastQuestion().text,
              u"Архив обновления \"res\\gsm.zip\" не найден. Ничего не изменено...");
    EXPECT_EQ(LastQuestion().type, mtError);
    EXPECT_EQ(LastQuestion().buttons, mbOKOnly);
    // Here the order is reversed: the error box appears before the layout changes. Afterwards the
    // window still ends in the same finished state.
    EXPECT_EQ(layoutFinishedAtQuestion, std::vector<bool>{false}) << "the box comes first";
    ExpectFinishedUpdated();
    EXPECT_EQ(test::ReadFile(Target() / "aboutdvk.htm"), "<html>4.11</html>");
}

// What the user answers, in order.
using Answer =
    std::variant<TModalResult, std::u16string /*typed password*/, std::monostate /*cancel*/>;

// One scripted run. extracted and missing are checked as file paths below the target folder.
// questionKinds lists the questions before the final message, in the order they are asked.
struct OutcomeCase {
    const char* name;
    std::vector<TFixtureEntry> entries;
    std::vector<Answer> answers;
    std::vector<std::string> extracted; // entries whose files exist afterwards
    std::vector<std::string> missing;   // entries whose files do not
    std::u16string message;
    std::vector<TScriptedDialogs::Question::Kind> questionKinds; // before the final message
};

// The wrong CRC makes extraction of this entry fail, which brings up the Abort/Retry/Ignore box.
TFixtureEntry Damaged(std::string name) {
    TFixtureEntry e = Entry(std::move(name), "damaged data");
    e.WrongCrc = true;
    return e;
}

// An entry encrypted with a password other than the update's own, so the window has to ask for
// one.
TFixtureEntry OtherPassword(std::string name, std::string password) {
    TFixtureEntry e = Entry(std::move(name), "under another password");
    e.Password = std::move(password);
    return e;
}

// In every case with a failure, skip or abort, all entries end up missing, including a.txt, which
// came before the failing entry. Only complete runs leave files. Abort at b.txt of four entries:
// b.txt failed and c.txt and d.txt were never reached, which gives Incomplete(3, 4). Closing the
// box with mrClosed aborts at a.txt, which gives 2 of 2. Retry asks again and Ignore then skips,
// so that case asks two questions but still reports 1 of 3.
std::vector<OutcomeCase> OutcomeCases() {
    using Q = TScriptedDialogs::Question;
    return {
        {"every entry extracted",
         {Entry("a.txt", "a"), Entry("b.txt", "b"), Entry("c.txt", "c")},
         {},
         {"a.txt", "b.txt", "c.txt"},
         {},
         kSuccess,
         {}},
        {"a failure ignored",
         {Entry("a.txt", "a"), Damaged("b.txt"), Entry("c.txt", "c")},
         {mrIgnore},
         {},
         {"a.txt", "b.txt", "c.txt"},
         Incomplete(1, 3),
         {Q::kMessage}},
        {"a failure retried, then ignored",
         {Entry("a.txt", "a"), Damaged("b.txt"), Entry("c.txt", "c")},
         {mrRetry, mrIgnore},
         {},
         {"a.txt", "b.txt", "c.txt"},
         Incomplete(1, 3),
         {Q::kMessage, Q::kMessage}},
        {"abort at a failure",
         {Entry("a.txt", "a"), Damaged("b.txt"), Entry("c.txt", "c"), Entry("d.txt", "d")},
         {mrAbort},
         {},
         {"a.txt", "b.txt", "c.txt", "d.txt"},
         Incomplete(3, 4),
         {Q::kMessage}},
        {"the failure box closed without an answer aborts",
         {Damaged("a.txt"), Entry("b.txt", "b")},
         {mrClosed},
         {},
         {"a.txt", "b.txt"},
         Incomplete(2, 2),
         {Q::kMessage}},
        {"password question cancelled: the entry is skipped",
         {Entry("a.txt", "a"), OtherPassword("b.txt", "other"), Entry("c.txt", "c")},
         {std::monostate{}},
         {},
         {"a.txt", "b.txt", "c.txt"},
         Incomplete(1, 3),
         {Q::kPassword}},
        {"the right password typed: complete",
         {Entry("a.txt", "a"), OtherPassword("b.txt", "other")},
         {std::u16string(u"other")},
         {"a.txt", "b.txt"},
         {},
         kSuccess,
         {Q::kPassword}},
    };
}

TEST_F(UpdateCommandTest, SuccessOnlyWhenEveryEntryWasExtracted) {
    for (const OutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own sandbox, environment value, dialogs and window, so no case sees
        // files or state left by another.
        TSandbox run;
        TEnvVar runUsers("ALLUSERSPROFILE", (run.Root() / "allusers").string());
        const fs::path target = run.Root() / "allusers/Dravelkin/source/html";
        test::WriteFile(target / "aboutdvk.htm", "<html></html>");
        test::WriteFile(run.Root() / "res/gsm.zip", test::BuildZip(c.entries));
        TObservingDialogs runDialogs;
        // The answers are queued before the window exists and are consumed in the order the window
        // asks.
        for (const Answer& a : c.answers) {
            if (const auto* r = std::get_if<TModalResult>(&a)) {
                runDialogs.Script.Push(*r);
            } else if (const auto* p = std::get_if<std::u16string>(&a)) {
                runDialogs.Script.PushPassword(*p);
            } else {
                runDialogs.Script.PushPasswordCancel();
            }
        }
        // This scope installs runDialogs for this window instead of the fixture's dialogs.
        TDialogsScope scope(&runDialogs);
        TfmMain window(nullptr, 1.0);

        window.btnExtract->click();

        for (const std::string& name : c.extracted) {
            EXPECT_TRUE(fs::is_regular_file(target / name)) << name;
        }
        for (const std::string& name : c.missing) {
            EXPECT_FALSE(fs::exists(target / name)) << name;
        }
        const auto& questions = runDialogs.Script.questions;
        // Exactly one question more than listed: the final message.
        ASSERT_EQ(questions.size(), c.questionKinds.size() + 1);
        for (size_t i = 0; i < c.questionKinds.size(); ++i) {
            EXPECT_EQ(questions[i].kind, c.questionKinds[i]) << i;
            if (questions[i].kind == TScriptedDialogs::Question::kMessage) {
                EXPECT_EQ(questions[i].buttons, mbAbortRetryIgnore);
            } else {
                // Only the password cases reach this branch, and in all of them the OtherPassword
                // entry is b.txt.
                EXPECT_EQ(questions[i].text, u"Password for \"b.txt\"");
                EXPECT_EQ(questions[i].prompt, u"Enter password: ");
            }
        }
        EXPECT_EQ(questions.back().kind, TScriptedDialogs::Question::kMessage);
        EXPECT_EQ(questions.back().text, c.message);
        EXPECT_EQ(questions.back().buttons, mbOKOnly);
        EXPECT_FALSE(window.btnExtract->isVisibleTo(&window));
        EXPECT_EQ(window.Button1->geometry(), QRect(8, 243, 329, 43));
        EXPECT_FALSE(window.RadioGroup1->isEnabled());
        // The bar reaches 100 also after failures and aborts.
        EXPECT_EQ(window.pbProgress->value(), 100);
    }
}

// --- the window while the update runs ------------------------------------------

std::vector<TFixtureEntry> ManyEntries(int count) {
    // The pages are stored uncompressed, 2000 bytes each, with a letter cycling through a–z so
    // that neighbouring pages differ. With 400 entries each entry moves the bar by about a quarter
    // of a percent.
    std::vector<TFixtureEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back(Entry("pages/page" + std::to_string(i) + ".htm",
                                std::string(2000, static_cast<char>('a' + i % 26)), false));
    }
    return entries;
}

// Where the tests keep their screenshots.
QString ShotPath(const char* name) {
    // ZA_TEST_SHOT_DIR comes from the build. The folder is created on demand so saving the image
    // cannot fail for want of it.
    const fs::path dir = fs::path(ZA_TEST_SHOT_DIR);
    fs::create_directories(dir);
    return QString::fromStdString((dir / name).string());
}

// The bar shows the overall percentage while the run goes on, also when
// every entry moves it by less than one percent: half way through the
// run, about half of the bar is painted with its fill colour, below the
// status line as well as behind it.
TEST_F(UpdateCommandTest, TheProgressBarFillsAsTheRunGoesOn) {
    // 400 entries: no single entry moves the bar by a whole percent, which is the case the bar
    // must still show.
    WriteArchive(ManyEntries(400));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QImage shot;
    int shownAt = -1;
    atProgress = [&] {
        // Only one screenshot is taken, at the first overall event that shows 50 or more. shownAt
        // keeps the value actually shown, which may be above 50.
        if (shot.isNull() && form.pbProgress->value() >= 50) {
            shownAt = form.pbProgress->value();
            // The grab happens inside the callback, before extraction goes on, so the image shows
            // the bar at shownAt.
            shot = form.screen()->grabWindow(form.winId()).toImage();
        }
    };

    form.btnExtract->click();

    ASSERT_FALSE(shot.isNull());
    shot.save(ShotPath("progress-half-way.png"));
    const QRect bar(form.pbProgress->mapTo(&form, QPoint(0, 0)), form.pbProgress->size());
    // A row below the status line, which lies on the bar.
    const int y = bar.bottom() - 7;
    ASSERT_GT(y, form.Label2->mapTo(&form, QPoint(0, form.Label2->height())).y());
    int filled = 0;
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        // A pixel counts as filled when its green exceeds both red and blue by more than 25.
        filled += c.green() > c.red() + 25 && c.green() > c.blue() + 25 ? 1 : 0;
    }
    const double share = static_cast<double>(filled) / bar.width();
    // The bounds allow for the bar's frame and rendering. At shownAt = 50 the filled share must
    // lie between 0.38 and 0.55.
    EXPECT_GT(share, (shownAt - 12) / 100.0) << "at " << shownAt << "%";
    EXPECT_LT(share, (shownAt + 5) / 100.0) << "at " << shownAt << "%";
}

// The key press that started the update, pressed once more while it runs,
// reaches no other control.
TEST_F(UpdateCommandTest, AKeyPressedDuringTheUpdateReachesNoControl) {
    std::vector<std::u16string> opened;
    // Any program the window asks to open is recorded instead of started; the test expects none.
    form.SetShellOpen(
        [&](const std::u16string& program, const std::u16string&) { opened.push_back(program); });
    WriteArchive(ManyEntries(5));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.btnExtract->setFocus();
    QWidget* focusDuringRun = nullptr;
    // When the second entry starts, Space, Return and Enter go to the focused widget, or to the
    // window when nothing has focus. These are the keys that could press a button.
    atEntry = [&] {
        if (statusLines.size() == 2) {
            focusDuringRun = QApplication::focusWidget();
            QWidget* receiver = focusDuringRun != nullptr ? focusDuringRun : &form;
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(receiver, key);
            }
        }
    };

    // The update is started by a key press, as a user would start it, so the same key repeated
    // during the run is the case being tested.
    QTest::keyClick(form.btnExtract, Qt::Key_Space);

    // All five entries were reached, so the keys neither stopped nor restarted the run.
    EXPECT_EQ(statusLines.size(), 5u) << "the update ran";
    EXPECT_NE(focusDuringRun, form.BitBtn1);
    EXPECT_TRUE(opened.empty()) << "the channel's page was opened";
    ASSERT_FALSE(dialogs.Script.questions.empty());
    EXPECT_EQ(LastQuestion().text, kSuccess);
}

// Closing the window during the update stops the run at the next entry;
// the window stays until then, so that nothing is asked or decided unseen,
// and closes once the installation is back as it was.
TEST_F(UpdateCommandTest, ClosingTheWindowDuringTheUpdateChangesNothing) {
    // An older page1 must still hold its old text after the aborted run.
    test::WriteFile(Target() / "pages/page1.htm", "4.11");
    WriteArchive(ManyEntries(6));
    form.show();
    bool visibleAfterClose = false;
    atEntry = [&] {
        if (statusLines.size() == 2) {
            form.close();
            // Visibility is read right after close() returns. The window must still be shown while
            // the run is going on.
            visibleAfterClose = form.isVisible();
        }
    };

    form.btnExtract->click();

    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(form.isVisible()) << "closed when the run had ended";
    // At most one more entry starts after the close at the second entry.
    EXPECT_LE(statusLines.size(), 3u);
    EXPECT_EQ(test::ReadFile(Target() / "pages/page1.htm"), "4.11");
    EXPECT_FALSE(fs::exists(Target() / "pages/page0.htm"));
    // No html~update folder is left next to the target folder.
    EXPECT_FALSE(fs::exists(sandbox.Root() / "allusers/Dravelkin/source/html~update"));
    ASSERT_EQ(dialogs.Script.questions.size(), 1u);
    // The only question is the final message, so nothing was asked after the close.
    EXPECT_EQ(LastQuestion().text, u"Обновление прервано. Ничего не изменено...");
}

} // namespace
} // namespace za
