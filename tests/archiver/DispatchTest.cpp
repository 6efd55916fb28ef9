// The event dispatchers with their defaults (through the scripted dialogs
// backend) and the failure protocol around one entry attempt.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ArchiverTestUtil.h"
#include "archiver/ZipArchiver.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

namespace za {
namespace {

// Opens the protected parts the tests drive directly.
class TTestArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::MakeVolumeFileName;
    using TZABaseArchiver::ProcessWithFailureProtocol;
};

// Each test gets a fresh scripted dialogs backend and an archiver named "Archiver". The name
// appears as the "Archiver: " prefix of the error messages composed below.
class Dispatch : public ::testing::Test {
protected:
    Dispatch() : Scope(&Dialogs) { Arc.SetName(u"Archiver"); }
    TScriptedDialogs Dialogs;
    // Scope is declared after Dialogs, so it is built after the backend it points to and destroyed
    // before it. Swapping the two members would leave the scope holding a dangling pointer.
    TDialogsScope Scope;
    TTestArchiver Arc;
};

// With no handler, each progress dispatcher clears the cancel flag. With a handler, the flag
// reaches it as the caller set it, except for the copy progress.
TEST_F(Dispatch, ProgressEvents) {
    bool cancel = true;
    // The caller passed true, yet the default dispatcher leaves cancel false.
    Arc.DoFileProgress(u"docs/readme.txt", 0, poExtract, ppStart, cancel);
    EXPECT_FALSE(cancel);
    cancel = true;
    Arc.DoOverallProgress(0, poExtract, ppStart, cancel);
    EXPECT_FALSE(cancel);

    std::u16string seen;
    Arc.SetOnFileProgress([&](TZABaseArchiver* s, const std::u16string& name, double progress,
                              TZAProcessOperation op, TZAProgressPhase phase, bool& c) {
        EXPECT_EQ(s, &Arc);
        EXPECT_EQ(progress, 42.5);
        EXPECT_EQ(op, poTest);
        EXPECT_EQ(phase, ppProcess);
        EXPECT_TRUE(c); // passed through unchanged
        seen = name;
    });
    // `cancel = true` resets the flag and passes it by reference in one expression.
    Arc.DoFileProgress(u"docs/readme.txt", 42.5, poTest, ppProcess, cancel = true);
    // The name went in with a forward slash and reached the handler with a backslash, so the
    // dispatcher converts separators before calling the handler.
    EXPECT_EQ(seen, u"docs\\readme.txt");
    // The handler did not touch c, so the caller's true survives. A handler's mere presence does
    // not reset the flag.
    EXPECT_TRUE(cancel);

    Arc.SetOnOverallProgress(
        [&](TZABaseArchiver*, double p, TZAProcessOperation, TZAProgressPhase, bool& c) {
            EXPECT_EQ(p, 100);
            EXPECT_TRUE(c);
            c = false;
        });
    Arc.DoOverallProgress(100, poExtract, ppEnd, cancel = true);
    // The overall progress handler set c to false, and that value is written back to the caller.
    EXPECT_FALSE(cancel);

    // The copy progress clears the flag before its handler sees it.
    Arc.SetOnCopyTempFileProgress(
        [&](TZABaseArchiver*, double, TZAProgressPhase, bool& c) { EXPECT_FALSE(c); });
    // Here the handler sees false although the caller passed true. A handler that does nothing
    // therefore leaves cancel false.
    Arc.DoCopyTempFileProgress(50, ppProcess, cancel = true);
    EXPECT_FALSE(cancel);
    // None of the progress events open a dialog.
    EXPECT_TRUE(Dialogs.questions.empty());
}

// With no handler, the default puts one confirmation question to the dialogs. It maps the answer
// to confirm, and for the "to all" answers it also changes the overwrite mode.
TEST_F(Dispatch, ConfirmOverwriteDefaultAsks) {
    struct Case {
        TModalResult answer;
        bool confirm;
        TZAOverwriteMode mode;
    };
    // Each row gives a dialog answer, then the expected confirm, then the expected mode. NoToAll
    // switches the mode to omNever and YesToAll to omAlways. Cancel acts like No and keeps
    // omPrompt.
    const Case cases[] = {
        {mrYes, true, omPrompt},      {mrNo, false, omPrompt},     {mrNoToAll, false, omNever},
        {mrYesToAll, true, omAlways}, {mrCancel, false, omPrompt},
    };
    for (const Case& c : cases) {
        // The mode is reset each round because the "to all" rows change it for the following rows.
        Arc.Options().SetOverwriteMode(omPrompt);
        Dialogs.questions.clear();
        Dialogs.Push(c.answer);
        std::u16string dest = u"C:\\out\\a.txt";
        bool confirm = true;
        Arc.DoConfirmOverwrite(u"a.txt", dest, confirm);
        EXPECT_EQ(confirm, c.confirm) << c.answer;
        EXPECT_EQ(Arc.Options().OverwriteMode(), c.mode) << c.answer;
        ASSERT_EQ(Dialogs.questions.size(), 1u);
        // The question names the destination first and the archived name second.
        EXPECT_EQ(Dialogs.questions[0].text, u"Overwrite file \"C:\\out\\a.txt\" with \"a.txt\"");
        EXPECT_EQ(Dialogs.questions[0].buttons, mbYesNoNoToAllYesToAll);
        EXPECT_EQ(Dialogs.questions[0].type, mtConfirmation);
    }
    // A handler gets the caller's values and may change the destination.
    Arc.SetOnConfirmOverwrite(
        [](TZABaseArchiver*, const std::u16string& src, std::u16string& dst, bool& c) {
            EXPECT_EQ(src, u"a.txt");
            // The handler receives the caller's false rather than a value reset by the dispatcher.
            EXPECT_FALSE(c);
            dst = u"C:\\out\\b.txt";
            c = true;
        });
    std::u16string dest = u"C:\\out\\a.txt";
    bool confirm = false;
    // No answer is scripted here, so the handler runs instead of the dialog.
    Arc.DoConfirmOverwrite(u"a.txt", dest, confirm);
    EXPECT_TRUE(confirm);
    EXPECT_EQ(dest, u"C:\\out\\b.txt");
}

// The default confirms every file, turning the caller's false into true.
TEST_F(Dispatch, ConfirmProcessFile) {
    bool confirm = false;
    Arc.DoConfirmProcessFile(u"a.txt", poExtract, confirm);
    EXPECT_TRUE(confirm);
    Arc.SetOnConfirmProcessFile(
        [](TZABaseArchiver*, const std::u16string&, TZAProcessOperation op, bool& c) {
            // c is true because the previous call set confirm to true, and the handler receives
            // the caller's value unchanged.
            EXPECT_TRUE(c);
            EXPECT_EQ(op, poTest);
            c = false;
        });
    Arc.DoConfirmProcessFile(u"a.txt", poTest, confirm);
    EXPECT_FALSE(confirm);
}

// The default password prompt converts the typed UTF-16 text into bytes. Cancelling marks the file
// as skipped.
TEST_F(Dispatch, PasswordDefaultAsksWithTheDialog) {
    // The typed text is converted to bytes through the code pages set here, so the byte string
    // expected below depends on them.
    ASSERT_TRUE(SetCodePages(866, 1251));
    Dialogs.PushPassword(u"\u0441\u0435\u043A\u0440\u0435\u0442"); // "секрет"
    std::string password = "old";
    bool skip = true;
    // skip starts true, and the default clears it when the dialog is answered.
    Arc.DoPassword(u"docs/a.txt", password, skip);
    EXPECT_FALSE(skip);
    EXPECT_EQ(password, "\xF1\xE5\xEA\xF0\xE5\xF2"); // the same word in code page 1251
    ASSERT_EQ(Dialogs.questions.size(), 1u);
    EXPECT_EQ(Dialogs.questions[0].kind, TScriptedDialogs::Question::kPassword);
    EXPECT_EQ(Dialogs.questions[0].text, u"Password for \"docs/a.txt\"");
    EXPECT_EQ(Dialogs.questions[0].prompt, u"Enter password: ");
    // The dialog field opens empty rather than showing the current password "old".
    EXPECT_EQ(Dialogs.questions[0].value, u"");

    // A cancelled dialog sets skip and leaves the password exactly as the caller had it.
    Dialogs.PushPasswordCancel();
    password = "kept";
    Arc.DoPassword(u"a.txt", password, skip);
    EXPECT_TRUE(skip);
    EXPECT_EQ(password, "kept");

    // Unlike the progress handler, the password handler keeps the forward slash.
    Arc.SetOnPassword([](TZABaseArchiver*, const std::u16string& name, std::string& p, bool& s) {
        EXPECT_EQ(name, u"docs/a.txt"); // the stored form
        EXPECT_EQ(p, "kept");
        EXPECT_TRUE(s);
        p = "new";
        s = false;
    });
    Arc.DoPassword(u"docs/a.txt", password, skip);
    EXPECT_EQ(password, "new");
    EXPECT_FALSE(skip);
    // The handler replaced the dialog, so the count stays at the two questions asked earlier.
    EXPECT_EQ(Dialogs.questions.size(), 2u);
}

TEST_F(Dispatch, ProcessFileFailureDefaults) {
    // Building the expected text through the exception itself ties these rows to the composed
    // message format. The ASSERT below checks that format once.
    const std::u16string msg19 =
        EZAException(19, {std::u16string(u"C:\\out\\a.txt")}, &Arc).Message();
    ASSERT_EQ(msg19, u"Archiver: Cannot create file \"C:\\out\\a.txt\" - Native error: 00019");
    const std::u16string msg61 = EZAException(61, {std::u16string(u"x")}, &Arc).Message();
    struct Case {
        int32_t native;
        const std::u16string* message;
        TModalResult answer; // mrNone: no question expected
        TZAAction action;
        std::u16string text;
        TMsgDlgButtons buttons;
    };
    // Native 19 appends a disk-full hint and offers Retry. Native 61 shows the bare message with
    // only Abort and Ignore. Cancel counts as Abort. Native 45 aborts without asking, whatever
    // message is passed.
    const Case cases[] = {
        {19, &msg19, mrRetry, fxaRetry, msg19 + u". File processing error, possibly disk is full",
         mbAbortRetryIgnore},
        {19, &msg19, mrIgnore, fxaIgnore, msg19 + u". File processing error, possibly disk is full",
         mbAbortRetryIgnore},
        {19, &msg19, mrAbort, fxaAbort, msg19 + u". File processing error, possibly disk is full",
         mbAbortRetryIgnore},
        {19, &msg19, mrCancel, fxaAbort, msg19 + u". File processing error, possibly disk is full",
         mbAbortRetryIgnore},
        {61, &msg61, mrIgnore, fxaIgnore, msg61, mbAbortIgnore},
        {61, &msg61, mrAbort, fxaAbort, msg61, mbAbortIgnore},
        {45, &msg19, mrNone, fxaAbort, u"", 0},
    };
    for (const Case& c : cases) {
        Dialogs.questions.clear();
        if (c.answer != mrNone) {
            Dialogs.Push(c.answer);
        }
        // action starts at fxaRetry, so each row shows that the dispatcher wrote its own result.
        TZAAction action = fxaRetry;
        // The fifth argument (9 here) travels to a handler as its code parameter, as the handler
        // test below confirms with 24.
        Arc.DoProcessFileFailure(u"a.txt", poExtract, c.native, 9, *c.message, action);
        EXPECT_EQ(action, c.action) << c.native << "/" << c.answer;
        if (c.answer == mrNone) {
            EXPECT_TRUE(Dialogs.questions.empty());
            continue;
        }
        ASSERT_EQ(Dialogs.questions.size(), 1u);
        EXPECT_EQ(Dialogs.questions[0].text, c.text);
        EXPECT_EQ(Dialogs.questions[0].buttons, c.buttons);
        EXPECT_EQ(Dialogs.questions[0].type, mtConfirmation);
    }
    // A handler decides alone, starting from fxaIgnore.
    Arc.SetOnProcessFileFailure([](TZABaseArchiver*, const std::u16string& name,
                                   TZAProcessOperation op, int32_t native, int32_t code,
                                   const std::u16string& message, TZAAction& a) {
        EXPECT_EQ(name, u"a.txt");
        EXPECT_EQ(op, poTest);
        EXPECT_EQ(native, 45);
        EXPECT_EQ(code, 24);
        EXPECT_EQ(message, u"m");
        // The handler starts from fxaIgnore even though the caller passed fxaAbort.
        EXPECT_EQ(a, fxaIgnore);
        a = fxaRetry;
    });
    TZAAction action = fxaAbort;
    // By default native 45 would abort silently, but the handler's fxaRetry wins.
    Arc.DoProcessFileFailure(u"a.txt", poTest, 45, 24, u"m", action);
    EXPECT_EQ(action, fxaRetry);
}

// ProcessWithFailureProtocol runs the attempt and catches EZAException. It asks the failure event
// what to do and repeats the attempt after each Retry. A clean attempt, like Ignore, yields
// fxaIgnore.
TEST_F(Dispatch, FailureProtocol) {
    struct Case {
        const char* title;
        int failures; // attempts that fail before one succeeds (-1: all)
        int32_t native;
        std::vector<TZAAction> answers;   // the handler's answers in order (empty: no handler)
        std::vector<TModalResult> dialog; // default dialog answers
        int attempts;
        TZAAction result;
        size_t questions;
    };
    // In "retry until success", three failures each answered Retry are followed by a clean fourth
    // attempt. In "retry then ignore", every attempt fails and the third answer stops the loop. In
    // "default closed box aborts", no answer is scripted and the one question ends in abort.
    const Case cases[] = {
        {"success", 0, 19, {}, {}, 1, fxaIgnore, 0},
        {"retry until success", 3, 19, {fxaRetry, fxaRetry, fxaRetry}, {}, 4, fxaIgnore, 0},
        {"retry then ignore", -1, 19, {fxaRetry, fxaRetry, fxaIgnore}, {}, 3, fxaIgnore, 0},
        {"abort", -1, 19, {fxaAbort}, {}, 1, fxaAbort, 0},
        {"default retry then ignore", -1, 8, {}, {mrRetry, mrIgnore}, 2, fxaIgnore, 2},
        {"default closed box aborts", -1, 8, {}, {}, 1, fxaAbort, 1},
        {"cancelled volume aborts silently", -1, 45, {}, {}, 1, fxaAbort, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh archiver per row keeps a handler installed in one row from answering for the
        // next.
        TTestArchiver a;
        a.SetName(u"Archiver");
        Dialogs.questions.clear();
        for (TModalResult r : c.dialog) {
            Dialogs.Push(r);
        }
        // answer counts handler calls. The final check against the number of scripted answers
        // proves none was left unused.
        size_t answer = 0;
        if (!c.answers.empty()) {
            a.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string& name,
                                          TZAProcessOperation op, int32_t native, int32_t,
                                          const std::u16string& message, TZAAction& act) {
                EXPECT_EQ(name, u"docs\\a.txt");
                EXPECT_EQ(op, poExtract);
                EXPECT_EQ(native, c.native);
                // The handler receives the caught exception's composed message, including the
                // prefix taken from a's name.
                EXPECT_EQ(message, EZAException(native, &a).Message());
                // A failing ASSERT only returns from the lambda, leaving act unchanged, so the
                // test cannot index past the scripted answers.
                ASSERT_LT(answer, c.answers.size());
                act = c.answers[answer++];
            });
        }
        int attempts = 0;
        // The protocol calls this lambda again after each Retry and returns the final action.
        const TZAAction result = a.ProcessWithFailureProtocol(u"docs\\a.txt", poExtract, [&] {
            ++attempts;
            // A failures value of -1 makes every attempt throw.
            if (c.failures < 0 || attempts <= c.failures) {
                throw EZAException(c.native, &a);
            }
        });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.answers.size());
        EXPECT_EQ(Dialogs.questions.size(), c.questions);
        // No scripted dialog answer was left over, so the default asked exactly as often as
        // answers were queued.
        EXPECT_EQ(Dialogs.Pending(), 0u);
    }
}

// Only EZAException enters the protocol. Other exceptions, including one from the handler,
// propagate without a handler call.
TEST_F(Dispatch, FailureProtocolLetsOtherExceptionsThrough) {
    int calls = 0;
    Arc.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string&, TZAProcessOperation,
                                    int32_t, int32_t, const std::u16string&,
                                    TZAAction&) { ++calls; });
    EXPECT_THROW(
        Arc.ProcessWithFailureProtocol(u"a", poExtract, [] { throw EFCreateError(u"disk"); }),
        EFCreateError);
    EXPECT_THROW(
        Arc.ProcessWithFailureProtocol(u"a", poExtract, [] { throw std::runtime_error("x"); }),
        std::runtime_error);
    // The handler never ran for the two foreign exception types.
    EXPECT_EQ(calls, 0);
    // An exception of the handler itself passes through as well.
    Arc.SetOnProcessFileFailure([](TZABaseArchiver*, const std::u16string&, TZAProcessOperation,
                                   int32_t, int32_t, const std::u16string&,
                                   TZAAction&) { throw std::logic_error("handler"); });
    // The protocol does not catch what its own handler throws.
    EXPECT_THROW(
        Arc.ProcessWithFailureProtocol(u"a", poExtract, [&] { throw EZAException(8, &Arc); }),
        std::logic_error);
}

// The volume requests check whether files exist. The files these tests write go into the scratch
// directory that this fixture's base sets up.
class VolumeDispatch : public test::ScratchDirTest {
protected:
    VolumeDispatch() : Scope(&Dialogs) {}
    // The base SetUp runs first, and only then are the archive names set.
    void SetUp() override {
        ScratchDirTest::SetUp();
        Arc.SetName(u"Archiver");
        Arc.SetFileName(u"backup.zip");
    }
    TScriptedDialogs Dialogs;
    TDialogsScope Scope;
    TTestArchiver Arc;
};

TEST_F(VolumeDispatch, BlankVolume) {
    int32_t seen = 0;
    // The handler receives the volume number plus one. The -1 passed below arrives as 1, just as 4
    // becomes disk #5 later.
    Arc.SetOnRequestBlankVolume([&](TZABaseArchiver*, int32_t n, std::u16string& name, bool& c) {
        seen = n;
        EXPECT_FALSE(c);
        // The dispatcher replaces the caller's "backup.zip" with the first split volume name
        // before the handler runs.
        EXPECT_EQ(name, u"backup.Z01");
    });
    Arc.SetSpanningMode(smSplitting);
    std::u16string name = u"backup.zip";
    bool cancel = true;
    // The default, like the handler, clears cancel even though the caller passed true.
    Arc.DoRequestBlankVolume(-1, name, cancel);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(cancel);

    Arc.SetOnRequestBlankVolume(nullptr);
    Arc.DoRequestBlankVolume(2, name, cancel);
    EXPECT_FALSE(cancel);
    // With no handler and a split archive, no question is asked.
    EXPECT_TRUE(Dialogs.questions.empty()); // only spanned sets ask

    Arc.SetSpanningMode(smSpanning);
    // The two queued answers are used in order: OK for the first request and Cancel for the
    // second.
    Dialogs.Push(mrOk);
    Dialogs.Push(mrCancel);
    Arc.DoRequestBlankVolume(-1, name, cancel);
    EXPECT_FALSE(cancel);
    Arc.DoRequestBlankVolume(4, name, cancel);
    EXPECT_TRUE(cancel);
    ASSERT_EQ(Dialogs.questions.size(), 2u);
    // Both -1 and the first volume are shown as disk #1.
    EXPECT_EQ(Dialogs.questions[0].text, u"Please insert a blank disk #1");
    EXPECT_EQ(Dialogs.questions[1].text, u"Please insert a blank disk #5");
    EXPECT_EQ(Dialogs.questions[1].buttons, mbOKCancel);
}

TEST_F(VolumeDispatch, FirstLastAndMiddleVolumes) {
    // Not spanned: no questions; a missing volume cancels.
    Arc.SetSpanningMode(smSplitting);
    std::u16string name = u"backup.zip";
    bool cancel = false;
    // In split mode the name becomes the first volume's file. Cancel is set because that file does
    // not exist yet.
    Arc.DoRequestFirstVolume(name, cancel);
    EXPECT_EQ(name, u"backup.Z01");
    EXPECT_TRUE(cancel);
    // Once the file exists in the scratch directory, the same request succeeds.
    test::WriteNative(Native("backup.Z01"), "x");
    Arc.DoRequestFirstVolume(name = u"backup.zip", cancel);
    EXPECT_FALSE(cancel);
    // Middle volume 1 maps to backup.Z02, which is missing, so the request cancels.
    Arc.DoRequestMiddleVolume(1, name = u"backup.zip", cancel);
    EXPECT_EQ(name, u"backup.Z02");
    EXPECT_TRUE(cancel);
    // The last volume keeps the archive name, which was never written, so it cancels too.
    Arc.DoRequestLastVolume(name = u"backup.zip", cancel);
    EXPECT_EQ(name, u"backup.zip");
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(Dialogs.questions.empty());

    // Spanned: the disk prompts.
    Arc.SetSpanningMode(smSpanning);
    Dialogs.Push(mrOk);
    // In spanning mode an OK answer is enough; cancel stays false.
    Arc.DoRequestFirstVolume(name = u"backup.zip", cancel);
    EXPECT_FALSE(cancel);
    Dialogs.Push(mrOk);
    // Middle index 2 is shown to the user as disk #3.
    Arc.DoRequestMiddleVolume(2, name, cancel);
    EXPECT_FALSE(cancel);
    // The last disk: asked again while the file is missing, until cancelled.
    Dialogs.Push(mrOk);
    Dialogs.Push(mrOk);
    Dialogs.Push(mrCancel);
    Arc.DoRequestLastVolume(name = u"backup.zip", cancel);
    EXPECT_TRUE(cancel);
    ASSERT_EQ(Dialogs.questions.size(), 5u);
    EXPECT_EQ(Dialogs.questions[0].text, u"Please insert the first disk");
    EXPECT_EQ(Dialogs.questions[1].text, u"Please insert disk #3");
    EXPECT_EQ(Dialogs.questions[2].text, u"Please insert the last disk");
    EXPECT_EQ(Dialogs.questions[3].text,
              u"File 'backup.zip' not found on inserted disk. Please insert last disk with "
              u"required file");
    EXPECT_EQ(Dialogs.questions[4].text, Dialogs.questions[3].text);
    for (const auto& q : Dialogs.questions) {
        EXPECT_EQ(q.buttons, mbOKCancel);
    }

    // Handlers get the number plus one.
    int32_t seen = 0;
    Arc.SetOnRequestMiddleVolume([&](TZABaseArchiver*, int32_t n, std::u16string&, bool& c) {
        seen = n;
        EXPECT_FALSE(c);
    });
    // With a handler the default prompt is skipped, and cancel arrives already cleared.
    Arc.DoRequestMiddleVolume(2, name, cancel = true);
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(cancel);
}

TEST_F(VolumeDispatch, DiskFull) {
    bool cancel = true;
    std::u16string message;
    try {
        // The fixture sets no spanning mode here. The dispatcher then throws native 65 instead of
        // asking.
        Arc.DoDiskFull(0, u"backup.zip", cancel);
        ADD_FAILURE() << "no exception";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 65);
        message = e.Message();
    }
    // Without the object's name, although it has one.
    EXPECT_EQ(message,
              u"Disk is full. There is not enough free space on disk. - Native error: 00065");
    // cancel was cleared before the exception was thrown.
    EXPECT_FALSE(cancel);

    Arc.SetSpanningMode(smSpanning);
    // The required free space quoted in the question follows this volume size.
    Arc.SpanningOptions().SetVolumeSize(vs1_44MB);
    Dialogs.Push(mrOk);
    Arc.DoDiskFull(1, u"backup.zip", cancel);
    EXPECT_FALSE(cancel);
    ASSERT_EQ(Dialogs.questions.size(), 1u);
    const std::u16string prefix =
        u"Disk is full. Required free space: 1457664 bytes, but available only: ";
    // Only the prefix and suffix are compared, because the available space in the middle depends
    // on the machine's disk.
    EXPECT_EQ(Dialogs.questions[0].text.substr(0, prefix.size()), prefix);
    const std::u16string suffix = u" bytes. Clean the disk or find another blank disk";
    EXPECT_EQ(Dialogs.questions[0].text.substr(Dialogs.questions[0].text.size() - suffix.size()),
              suffix);
    EXPECT_EQ(Dialogs.questions[0].buttons, mbOKCancel);

    int32_t seen = 0;
    Arc.SetOnDiskFull([&](TZABaseArchiver*, int32_t n, const std::u16string&, bool&) { seen = n; });
    Arc.DoDiskFull(0, u"backup.zip", cancel);
    // Volume 0 reaches the handler as 1.
    EXPECT_EQ(seen, 1);
}

TEST_F(Dispatch, StoreAndExtractFileNames) {
    std::u16string name = u"docs/a.txt";
    int32_t attr = 0x20;
    std::string comment = "c";
    // With no store handler, the stored name keeps its forward slash.
    Arc.DoStoreFile(name, attr, comment, u"C:\\src\\a.txt");
    EXPECT_EQ(name, u"docs/a.txt");
    Arc.SetOnStoreFile([](TZABaseArchiver*, std::u16string& n, int32_t& a, std::string& c,
                          const std::u16string& original) {
        // The store handler sees backslashes, and whatever it returns is converted back to forward
        // slashes.
        EXPECT_EQ(n, u"docs\\a.txt");
        EXPECT_EQ(original, u"C:\\src\\a.txt");
        n = u"new\\b.txt";
        a = 0x21;
        c = "d";
    });
    Arc.DoStoreFile(name, attr, comment, u"C:\\src\\a.txt");
    EXPECT_EQ(name, u"new/b.txt");
    EXPECT_EQ(attr, 0x21);
    EXPECT_EQ(comment, "d");

    uint32_t fattr = 0x20;
    name = u"docs/sub/c.txt";
    // Without a handler, extraction still converts the stored name to backslashes, unlike the
    // store default.
    Arc.DoExtractFile(name, fattr, "c");
    EXPECT_EQ(name, u"docs\\sub\\c.txt");
    Arc.SetOnExtractFile(
        [](TZABaseArchiver*, std::u16string& n, uint32_t& a, const std::string& c) {
            EXPECT_EQ(n, u"x\\y.txt");
            EXPECT_EQ(c, "c");
            n = u"z.txt";
            a = 1;
        });
    name = u"x/y.txt";
    Arc.DoExtractFile(name, fattr, "c");
    EXPECT_EQ(name, u"z.txt");
    EXPECT_EQ(fattr, 1u);

    // The volume failure event: arguments through, nothing by default.
    bool cancel = false;
    // With no handler, the volume failure event leaves cancel untouched.
    Arc.DoProcessVolumeFailure(poExtract, 2, u"v", cancel);
    EXPECT_FALSE(cancel);
    Arc.SetOnProcessVolumeFailure(
        [](TZABaseArchiver*, TZAProcessOperation, int32_t n, const std::u16string& v, bool& c) {
            EXPECT_EQ(n, 2);
            EXPECT_EQ(v, u"v");
            c = true;
        });
    Arc.DoProcessVolumeFailure(poExtract, 2, u"v", cancel);
    EXPECT_TRUE(cancel);
}

TEST_F(VolumeDispatch, VolumeFileNames) {
    struct Case {
        const char16_t* fileName;
        TZASpanningMode mode;
        bool advanced;
        const char16_t* sfxStub;
        int32_t volume;
        const char16_t* expected;
    };
    // Splitting replaces the extension with Z and the volume plus one in at least two digits, so
    // 99 gives Z100. Advanced naming appends _ and three digits. An SFX stub gives volume 0 the
    // .exe extension. An .exe archive's last volume becomes .ZIP. Plain spanning keeps one name,
    // and smNone changes nothing.
    const Case cases[] = {
        {u"C:\\data\\backup.zip", smSplitting, false, u"", 0, u"C:\\data\\backup.Z01"},
        {u"C:\\data\\backup.zip", smSplitting, false, u"", 9, u"C:\\data\\backup.Z10"},
        {u"C:\\data\\backup.zip", smSplitting, false, u"", 99, u"C:\\data\\backup.Z100"},
        {u"C:\\data\\backup.zip", smSplitting, true, u"", 1, u"C:\\data\\backup_002.zip"},
        // The last volume keeps the name it is given (FileName, in every caller).
        {u"C:\\data\\backup.zip", smSplitting, false, u"", -1, u"unchanged"},
        {u"C:\\data\\backup.zip", smSplitting, false, u"stub.exe", 0, u"C:\\data\\backup.exe"},
        {u"setup.exe", smSplitting, false, u"", -1, u"setup.ZIP"},
        {u"setup.exe", smSplitting, false, u"", 0, u"setup.exe"},
        {u"C:\\data\\backup.zip", smSpanning, false, u"", 3, u"C:\\data\\backup.zip"},
        {u"C:\\data\\backup.zip", smSpanning, true, u"", 11, u"C:\\data\\backup_012.zip"},
        {u"C:\\data\\backup.zip", smSpanning, true, u"stub.exe", 0, u"C:\\data\\backup_001.exe"},
        {u"C:\\data\\backup.zip", smNone, true, u"", 3, u"unchanged"},
    };
    for (const Case& c : cases) {
        Arc.SetFileName(c.fileName);
        Arc.SetSpanningMode(c.mode);
        Arc.SpanningOptions().SetAdvancedNaming(c.advanced);
        Arc.SetSFXStub(c.sfxStub);
        std::u16string name = u"unchanged";
        // false skips the on-disk check, so only the naming rules apply.
        Arc.MakeVolumeFileName(name, c.volume, false);
        EXPECT_EQ(name, c.expected) << ToUtf8(c.fileName) << " " << c.volume;
    }
    // Spanned with a check: the other naming scheme when only that file exists.
    Arc.SetSFXStub(u"");
    Arc.SetFileName(u"backup.zip");
    Arc.SetSpanningMode(smSpanning);
    Arc.SpanningOptions().SetAdvancedNaming(false);
    // Only the advanced-style file for volume 2 exists in the scratch directory.
    test::WriteNative(Native("backup_003.zip"), "x");
    std::u16string name;
    // Plain naming would give backup.zip, but with the check on, the existing backup_003.zip is
    // chosen.
    Arc.MakeVolumeFileName(name, 2, true);
    EXPECT_EQ(name, u"backup_003.zip");
    Arc.MakeVolumeFileName(name, 3, true);
    // backup_004.zip does not exist, so volume 3 keeps the plain name.
    EXPECT_EQ(name, u"backup.zip");
}

} // namespace
} // namespace za
