// The event dispatchers: each fires its event when a handler is assigned and
// otherwise applies a default, asking the user through the dialogs backend
// where the default is a question. Also the failure protocol that every
// multi-file operation runs around one entry attempt.
#include "archiver/ZipArchiver.h"
#include "core/ZANativeErrors.h"

#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Path.h"

namespace za {

namespace {

// Texts of the default prompts.
constexpr const char16_t* SConfirmOverwrite = u"Overwrite file \"%s\" with \"%s\"";
constexpr const char16_t* SPasswordCaption = u"Password for \"%s\"";
constexpr const char16_t* SPasswordPrompt = u"Enter password: ";
// The disk prompts number volumes from 1: callers pass VolumeNumber + 1, widened to int64_t, so
// zero-based volume 2 is shown as disk #3.
constexpr const char16_t* SInsertBlankDisk = u"Please insert a blank disk #%d";
constexpr const char16_t* SInsertFirstDisk = u"Please insert the first disk";
constexpr const char16_t* SInsertLastDisk = u"Please insert the last disk";
constexpr const char16_t* SFileNotFoundOnDisk =
    u"File '%s' not found on inserted disk. Please insert last disk with required file";
constexpr const char16_t* SInsertDisk = u"Please insert disk #%d";
// Filled with the configured size of the volume and the free space DiskFree reports at the volume
// file's place.
constexpr const char16_t* SDiskFull =
    u"Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the "
    u"disk or find another blank disk";
// Wraps the exception's message for every native error except a name too long, which is shown as
// it is.
constexpr const char16_t* SFileProcessingError =
    u"%s. File processing error, possibly disk is full";

// Native error numbers the dispatchers act on.

bool AskOkCancel(const std::u16string& text) {
    // Only OK counts as yes; closing the box counts as Cancel.
    return MessageDlg(text, mtConfirmation, mbOKCancel) == mrOk;
}

} // namespace

// Without a handler Cancel is forced to false, so a value the caller left in it cannot stop the
// operation.
void TZABaseArchiver::DoOverallProgress(double Progress, TZAProcessOperation Operation,
                                        TZAProgressPhase ProgressPhase, bool& Cancel) {
    if (FOnOverallProgress) {
        FOnOverallProgress(this, Progress, Operation, ProgressPhase, Cancel);
    } else {
        Cancel = false;
    }
}

void TZABaseArchiver::DoFileProgress(const std::u16string& FileName, double Progress,
                                     TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                     bool& Cancel) {
    // Handlers see backslash separators, while stored names keep slashes.
    if (FOnFileProgress) {
        FOnFileProgress(this, SlashesToBackslashes(FileName), Progress, Operation, ProgressPhase,
                        Cancel);
    } else {
        Cancel = false;
    }
}

void TZABaseArchiver::DoCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase,
                                             bool& Cancel) {
    // Cleared before the handler runs, so a handler that leaves it alone lets the copy go on.
    Cancel = false;
    if (FOnCopyTempFileProgress) {
        FOnCopyTempFileProgress(this, Progress, ProgressPhase, Cancel);
    }
}

void TZABaseArchiver::DoConfirmOverwrite(const std::u16string& SourceFileName,
                                         std::u16string& DestFileName, bool& Confirm) {
    // A handler's answer is taken as given; the dialog and the overwrite-mode changes below apply
    // only when none is assigned.
    if (FOnConfirmOverwrite) {
        FOnConfirmOverwrite(this, SourceFileName, DestFileName, Confirm);
        return;
    }
    Confirm = false;
    const TModalResult answer =
        MessageDlg(Format(SConfirmOverwrite, {DestFileName, SourceFileName}), mtConfirmation,
                   mbYesNoNoToAllYesToAll);
    // The "to all" answers also change the overwrite mode for later files; for example, No to All
    // leaves Confirm false and sets omNever.
    switch (answer) {
    case mrYes:
        Confirm = true;
        break;
    case mrNoToAll:
        FOptions.SetOverwriteMode(omNever);
        break;
    case mrYesToAll:
        Confirm = true;
        FOptions.SetOverwriteMode(omAlways);
        break;
    default: // No, or the box was closed
        break;
    }
}

void TZABaseArchiver::DoConfirmProcessFile(const std::u16string& FileName,
                                           TZAProcessOperation Operation, bool& Confirm) {
    Confirm = true;
    if (FOnConfirmProcessFile) {
        FOnConfirmProcessFile(this, FileName, Operation, Confirm);
    }
}

void TZABaseArchiver::DoPassword(const std::u16string& FileName, std::string& NewPassword,
                                 bool& SkipFile) {
    if (FOnPassword) {
        FOnPassword(this, FileName, NewPassword, SkipFile);
        return;
    }
    std::u16string answer;
    // On OK the typed text becomes the password through UnicodeToAnsi; on cancel the file is
    // skipped and NewPassword is left as it was.
    if (PasswordDialog(Format(SPasswordCaption, {FileName}), SPasswordPrompt, answer)) {
        SkipFile = false;
        NewPassword = UnicodeToAnsi(answer);
    } else {
        SkipFile = true;
    }
}

// The answer goes into FPassword itself, so a new password stays in force for the entries after
// this one; each skip raises both the password-skip count and the skipped-file count.
void TZABaseArchiver::AskPassword(const std::u16string& storedName, bool& SkipFile) {
    DoPassword(storedName, FPassword, SkipFile);
    if (SkipFile) {
        ++FSkippedPasswordCount;
        ++FSkippedFileCount;
    }
}

void TZABaseArchiver::DoProcessFileFailure(const std::u16string& FileName,
                                           TZAProcessOperation Operation, int32_t NativeError,
                                           int32_t ErrorCode, const std::u16string& ErrorMessage,
                                           TZAAction& Action) {
    // Ignore is preset, so a handler that sets nothing lets the operation continue past the entry.
    Action = fxaIgnore;
    if (FOnProcessFileFailure) {
        FOnProcessFileFailure(this, FileName, Operation, NativeError, ErrorCode, ErrorMessage,
                              Action);
        return;
    }
    TModalResult answer;
    // A cancelled volume request aborts at once, without a question.
    if (NativeError == NativeVolumeRequestCancelled) {
        Action = fxaAbort;
        return;
    }
    // A name too long gets no Retry button, only Abort or Ignore.
    if (NativeError == NativeFileNameTooLong) {
        answer = MessageDlg(ErrorMessage, mtConfirmation, mbAbortIgnore);
    } else {
        answer = MessageDlg(Format(SFileProcessingError, {ErrorMessage}), mtConfirmation,
                            mbAbortRetryIgnore);
    }
    // Any answer other than Retry or Ignore, including a closed box, aborts.
    switch (answer) {
    case mrRetry:
        Action = fxaRetry;
        break;
    case mrIgnore:
        Action = fxaIgnore;
        break;
    default: // Abort, or the box was closed
        Action = fxaAbort;
        break;
    }
}

// Keeps only the first failure noted since the reason was last cleared. It always returns false,
// so callers can write "return NoteFailure(...)" to fail with a reason.
bool TZABaseArchiver::NoteFailure(TZAFailureReason reason) {
    if (FFailureReason.Kind == fkNone) {
        FFailureReason = std::move(reason);
    }
    return false;
}

TZAAction TZABaseArchiver::ProcessWithFailureProtocol(const std::u16string& fileName,
                                                      TZAProcessOperation operation,
                                                      const std::function<void()>& attempt) {
    // Each attempt starts with a cleared failure reason. Success and Ignore both return fxaIgnore,
    // and only Retry runs the attempt again. Only EZAException reaches the failure event; other
    // exceptions pass out of the loop.
    for (;;) {
        TZAAction action = fxaIgnore;
        FFailureReason = {};
        try {
            attempt();
            return fxaIgnore;
        } catch (const EZAException& e) {
            DoProcessFileFailure(fileName, operation, e.NativeError(), e.ErrorCode(), e.Message(),
                                 action);
        }
        if (action != fxaRetry) {
            return action == fxaAbort ? fxaAbort : fxaIgnore;
        }
    }
}

void TZABaseArchiver::DoRequestBlankVolume(int32_t VolumeNumber, std::u16string& VolumeFileName,
                                           bool& Cancel) {
    // A negative number is taken as volume 0; the handler and the prompt both see it counted from
    // 1.
    if (VolumeNumber < 0) {
        VolumeNumber = 0;
    }
    MakeVolumeFileName(VolumeFileName, VolumeNumber, false);
    Cancel = false;
    if (FOnRequestBlankVolume) {
        FOnRequestBlankVolume(this, VolumeNumber + 1, VolumeFileName, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel = !AskOkCancel(Format(SInsertBlankDisk, {int64_t{VolumeNumber} + 1}));
    }
}

void TZABaseArchiver::DoRequestFirstVolume(std::u16string& VolumeFileName, bool& Cancel) {
    MakeVolumeFileName(VolumeFileName, 0, !FOnRequestFirstVolume);
    Cancel = false;
    if (FOnRequestFirstVolume) {
        FOnRequestFirstVolume(this, VolumeFileName, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel = !AskOkCancel(SInsertFirstDisk);
        MakeVolumeFileName(VolumeFileName, 0, true);
    } else {
        // Outside spanning mode a missing first volume cancels only when the archive is not being
        // created under ModeCreate.
        Cancel = !FileExists(VolumeFileName) && FFileOpenMode != ModeCreate;
    }
}

void TZABaseArchiver::DoRequestLastVolume(std::u16string& VolumeFileName, bool& Cancel) {
    MakeVolumeFileName(VolumeFileName, -1, true);
    Cancel = false;
    if (FOnRequestLastVolume) {
        FOnRequestLastVolume(this, VolumeFileName, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel = !AskOkCancel(SInsertLastDisk);
        // The question repeats until the file exists or the user cancels.
        while (!Cancel && !FileExists(VolumeFileName)) {
            Cancel = !AskOkCancel(Format(SFileNotFoundOnDisk, {VolumeFileName}));
        }
    } else {
        Cancel = !FileExists(VolumeFileName);
    }
}

void TZABaseArchiver::DoRequestMiddleVolume(int32_t VolumeNumber, std::u16string& VolumeFileName,
                                            bool& Cancel) {
    MakeVolumeFileName(VolumeFileName, VolumeNumber, !FOnRequestMiddleVolume);
    Cancel = false;
    if (FOnRequestMiddleVolume) {
        FOnRequestMiddleVolume(this, VolumeNumber + 1, VolumeFileName, Cancel);
        return;
    }
    // Spanning asks for the disk; otherwise a missing file cancels. Either way the name is built
    // again afterwards.
    if (FSpanningMode == smSpanning) {
        Cancel = !AskOkCancel(Format(SInsertDisk, {int64_t{VolumeNumber} + 1}));
    } else {
        Cancel = !FileExists(VolumeFileName);
    }
    MakeVolumeFileName(VolumeFileName, VolumeNumber, true);
}

void TZABaseArchiver::DoDiskFull(int32_t VolumeNumber, const std::u16string& VolumeFileName,
                                 bool& Cancel) {
    Cancel = false;
    if (FOnDiskFull) {
        FOnDiskFull(this, VolumeNumber + 1, VolumeFileName, Cancel);
        return;
    }
    // Outside spanning mode, with no handler, a full disk is thrown rather than asked about.
    if (FSpanningMode != smSpanning) {
        // This one message carries no component name.
        throw EZAException(NativeDiskFull, nullptr);
    }
    TZAVolumeNumberInfo volume;
    volume.SetVolumeNumber(VolumeNumber);
    // The volume number is wrapped in volume info so the spanning options can give that volume's
    // configured size.
    const int64_t required = FSpanningOptions.GetVolumeSize(volume);
    const int64_t available = DiskFree(VolumeFileName);
    Cancel = !AskOkCancel(Format(SDiskFull, {required, available}));
}

void TZABaseArchiver::DoProcessVolumeFailure(TZAProcessOperation Operation, int32_t VolumeNumber,
                                             const std::u16string& VolumeFileName, bool& Cancel) {
    // Without a handler Cancel keeps the value the caller passed in.
    if (FOnProcessVolumeFailure) {
        FOnProcessVolumeFailure(this, Operation, VolumeNumber, VolumeFileName, Cancel);
    }
}

void TZABaseArchiver::DoStoreFile(std::u16string& FileName, int32_t& FileAttr, std::string& Comment,
                                  const std::u16string& OriginalFileName) {
    // The name is turned to backslashes for the handler and back to slashes after it, so a name
    // the handler changes is stored with slashes.
    if (FOnStoreFile) {
        FileName = SlashesToBackslashes(FileName);
        FOnStoreFile(this, FileName, FileAttr, Comment, OriginalFileName);
        FileName = BackslashesToSlashes(FileName);
    }
}

void TZABaseArchiver::DoExtractFile(std::u16string& FileName, uint32_t& FileAttr,
                                    const std::string& Comment) {
    // Converted even when no handler is assigned, so the caller always gets backslash separators
    // back.
    FileName = SlashesToBackslashes(FileName);
    if (FOnExtractFile) {
        FOnExtractFile(this, FileName, FileAttr, Comment);
    }
}

void TZABaseArchiver::DoAfterOpen() {
    if (FAfterOpen) {
        FAfterOpen(this);
    }
}

} // namespace za
