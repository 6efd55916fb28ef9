/*
 * Runs one update from the view's route choice to a single reported outcome. Execute confirms the
 * target program under the chosen route; Update then checks the archive, prepares a TUpdateStaging
 * folder, and extracts every entry into its new folder with the preconfigured TUpdateArchiver. The
 * files are committed into the target only when the archiver's tally shows no entry was left out.
 * Report maps the outcome to one message box and a layout change. The progress handlers update the
 * view, pump window messages and turn a pending stop request into a cancel. FRunning,
 * FStopRequested and FFailure are the state that these steps share.
 */
#include "app/update/UpdateCommand.h"

#include <algorithm>
#include <cmath>

#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/ScopeGuard.h"
#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"

namespace za {

namespace {

// Where the installed program keeps its data.
constexpr char16_t kAllUsersVariable[] = u"ALLUSERSPROFILE";
// Both routes append this, so every non-empty target ends with a backslash and kPageFile can be
// joined directly.
constexpr char16_t kDataSubfolder[] = u"\\Dravelkin\\source\\html\\";
constexpr char16_t kLegacyAllUsersData[] = u"Documents and Settings\\All Users\\Application Data";
constexpr char16_t kPageFile[] = u"aboutdvk.htm";
// Route 1 keeps only the drive root of the Windows folder: "C:\WINDOWS" becomes "C:\".
constexpr size_t kWindowsDriveRootLength = 3; // "C:\"
constexpr size_t kWindowsFolderBuffer = 1000;

// The update archive and how it is extracted.
constexpr char16_t kArchiveFile[] = u"res\\gsm.zip";
constexpr char kArchivePassword[] = "Qm7RvKt2LwXe9HbYc4NaJf6UsDp3ZgTi8o";
constexpr char16_t kFileMask[] = u"*.*";
constexpr int32_t kSearchAttr = 10431;
constexpr char16_t kExclusionMask[] = u"";

// Messages.
constexpr char16_t kStatusPrefix[] = u"Extracting: ";
constexpr char16_t kUpdateSucceeded[] = u"Обновление успешно. Работу программы можно завершить...";
constexpr char16_t kUpdateIncomplete[] =
    u"Обновление не выполнено: не извлечено файлов: %d из %d. Ничего не изменено. "
    u"Работу программы можно завершить...";
constexpr char16_t kProgramNotFound[] = u"Программа \"Дравелкин-Медиа\" не найдена...";
constexpr char16_t kArchiveMissing[] =
    u"Архив обновления \"res\\gsm.zip\" не найден. Ничего не изменено...";
constexpr char16_t kArchiveDamaged[] =
    u"Архив обновления \"res\\gsm.zip\" повреждён. Ничего не изменено...";
constexpr char16_t kArchiveEmpty[] =
    u"Архив обновления \"res\\gsm.zip\" не содержит файлов. Ничего не изменено...";
constexpr char16_t kUpdateStopped[] = u"Обновление прервано. Ничего не изменено...";
constexpr char16_t kStagingFailed[] =
    u"Не удалось подготовить файлы обновления рядом с папкой программы. Ничего не изменено...";
constexpr char16_t kMoveFailed[] = u"Не удалось заменить файлы программы. Ничего не изменено...";
constexpr char16_t kMoveLeft[] =
    u"Не удалось заменить файлы программы. Прежние файлы будут восстановлены при следующем "
    u"запуске обновления...";

// Every code unit up to and including the space counts, so tabs, line ends and NUL are trimmed
// together with blanks.
bool IsBlankOrControl(char16_t c) {
    return c <= u' ';
}

} // namespace

std::u16string GetWindowsFolder() {
    std::u16string folder = GetWindowsDirectory();
    // A directory that does not fit the buffer is not written at all.
    if (folder.size() >= kWindowsFolderBuffer) {
        folder.clear();
    }
    // If every unit is trimmable, first is end() and last is begin(), so the test below yields an
    // empty string; " C:\WINDOWS\r" yields "C:\WINDOWS".
    const auto first = std::find_if_not(folder.begin(), folder.end(), IsBlankOrControl);
    const auto last = std::find_if_not(folder.rbegin(), folder.rend(), IsBlankOrControl).base();
    return first < last ? std::u16string(first, last) : std::u16string();
}

TUpdateCommand::TUpdateCommand(IUpdateView& view) : FView(view) {
    // The archiver exists from construction, so Archiver() is usable before any Execute.
    CreateArchiver();
}

TUpdateCommand::~TUpdateCommand() = default;

void TUpdateCommand::CreateArchiver() {
    FArchiver = std::make_unique<TUpdateArchiver>();
    TUpdateArchiver& a = *FArchiver;
    a.SetName(u"Archiver");
    a.SetExtractCorruptedFiles(false);
    a.SetCompressionLevel(clFastest);
    a.SetCompressionMode(1);
    a.SetCurrentVersion(u"6.60 ");
    a.SetSpanningMode(smNone);
    a.SpanningOptions().SetAdvancedNaming(false);
    a.SpanningOptions().SetFirstVolumeSize(0);
    a.SpanningOptions().SetVolumeSize(vsAutoDetect);
    a.SpanningOptions().SetCustomVolumeSize(65536);
    a.Options().SetFlushBuffers(true);
    a.Options().SetOEMFileNames(true);
    a.SetInMemory(false);
    // The handlers capture this; FArchiver is owned by the command, so the archiver cannot outlive
    // it.
    a.SetOnFileProgress([this](TZABaseArchiver* Sender, const std::u16string& FileName,
                               double Progress, TZAProcessOperation Operation,
                               TZAProgressPhase ProgressPhase, bool& Cancel) {
        ArchiverFileProgress(Sender, FileName, Progress, Operation, ProgressPhase, Cancel);
    });
    a.SetOnOverallProgress([this](TZABaseArchiver* Sender, double Progress,
                                  TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                  bool& Cancel) {
        ArchiverOverallProgress(Sender, Progress, Operation, ProgressPhase, Cancel);
    });
    a.SetZip64Mode(zmDisabled);
    a.SetUnicodeFilenames(false);
    a.SetEncryptionMethod(caPkzipClassic);
}

std::u16string TUpdateCommand::TargetFolder(int32_t routeIndex) {
    std::u16string folder;
    // Two separate tests: any index other than 0 or 1 returns "", a path relative to the current
    // folder.
    if (routeIndex == 0) {
        folder = GetEnvironmentVariable(kAllUsersVariable) + kDataSubfolder;
    }
    if (routeIndex == 1) {
        std::u16string windows = GetWindowsFolder();
        if (windows.size() > kWindowsDriveRootLength) {
            windows.erase(kWindowsDriveRootLength);
        }
        folder = windows + kLegacyAllUsersData + kDataSubfolder;
    }
    return folder;
}

void TUpdateCommand::FinishInterruptedUpdates() {
    // Route 0, route 1, and no route (the current folder).
    for (const std::u16string& target : {TargetFolder(0), TargetFolder(1), std::u16string()}) {
        TUpdateStaging::Recover(target);
    }
}

void TUpdateCommand::RequestStop() {
    if (FRunning) {
        FStopRequested = true;
    }
}

void TUpdateCommand::Execute() {
    // ProcessMessages in the progress handlers can deliver a second click while a run is under
    // way; this keeps it from starting a nested run.
    if (FRunning) {
        return;
    }
    FRunning = true;
    FStopRequested = false;
    FOutcome = uoNone;
    FFailure.clear();
    // Runs on every return, and also when an exception not derived from Exception escapes, so the
    // view always leaves its working state.
    const TScopeGuard runEnd([this] {
        FRunning = false;
        FView.EndWork();
    });

    FView.BeginWork();
    const std::u16string target = TargetFolder(FView.RouteIndex());
    // Without the page file nothing is touched and the route choice stays enabled, so the user can
    // try the other route.
    if (!FileExists(target + kPageFile)) {
        FOutcome = uoNotFound;
        Report(FOutcome);
        return;
    }
    FView.DisableRouteChoice();
    TUpdateOutcome outcome = uoNone;
    try {
        outcome = Update(target);
    } catch (const Exception& E) {
        // Kept exactly as the component composed it.
        FFailure = E.Message();
        outcome = uoFailed;
    }
    FOutcome = outcome;
    Report(outcome);
}

TUpdateOutcome TUpdateCommand::Update(const std::u16string& targetFolder) {
    // Opening a missing archive would create an empty one.
    if (!FileExists(kArchiveFile)) {
        return uoArchiveMissing;
    }
    // The staging object's destructor removes its folder unless it was told to keep it, so the
    // early returns below leave no partial extraction behind.
    TUpdateStaging staging(targetFolder);
    staging.SetOnFileMoved(FOnFileMoved);
    if (!staging.Prepare()) {
        FFailure = kStagingFailed;
        return uoNotApplied;
    }
    // Cleared here as well as at the run's start event, so a run whose OpenArchive throws reports
    // zero counts rather than the previous run's.
    FArchiver->ResetTally();
    FArchiver->SetFileName(kArchiveFile);
    FArchiver->SetPassword(kArchivePassword);
    // The archive is closed on every way out of the run.
    const TScopeGuard closer([this] { FArchiver->CloseArchive(); });
    FArchiver->OpenArchive();
    // A rebuilt directory knows only the entries before the damage.
    const TZADirManager* directory = FArchiver->DirManager();
    if (directory != nullptr && directory->Rebuilt()) {
        return uoArchiveDamaged;
    }
    // An empty archive (as earlier versions left behind for a missing one)
    // is no update.
    if (directory == nullptr || directory->CDir().Count() == 0) {
        return uoArchiveEmpty;
    }
    FArchiver->SetBaseDir(staging.NewFolder());
    FArchiver->ExtractFiles(kFileMask, kSearchAttr, kExclusionMask);
    FArchiver->CloseArchive();
    // A cancelled run also leaves entries unextracted; checking the stop first reports it as
    // stopped rather than incomplete.
    if (FStopRequested) {
        return uoStopped;
    }
    if (FArchiver->EntriesNotExtracted() > 0) {
        return uoIncomplete;
    }
    // srLeft keeps the journal for recovery at the next start; srRefused and srUndone leave the
    // target as it was.
    switch (staging.Commit()) {
    case TUpdateStaging::srMoved:
        return uoUpdated;
    case TUpdateStaging::srLeft:
        FFailure = kMoveLeft;
        return uoNotApplied;
    default:
        FFailure = kMoveFailed;
        return uoNotApplied;
    }
}

// Refusals before the run show their box first and then reshape the button
// row; a run that ended reshapes the row first.
void TUpdateCommand::Report(TUpdateOutcome outcome) {
    // uoFailed and uoNotApplied keep whatever text Update or Execute stored in FFailure.
    std::u16string text = FFailure; // uoFailed, uoNotApplied
    bool error = true;
    bool refusal = true;
    switch (outcome) {
    case uoNone:
        return;
    case uoNotFound:
        text = kProgramNotFound;
        error = false;
        break;
    case uoArchiveMissing:
        text = kArchiveMissing;
        break;
    case uoArchiveDamaged:
        text = kArchiveDamaged;
        break;
    case uoArchiveEmpty:
        text = kArchiveEmpty;
        break;
    case uoFailed:
        break;
    case uoIncomplete:
        // Counts files only: 40 selected entries with 5 folders, of which 33 files and 5 folders
        // were written, give 35 selected and 35 - 33 = 2 not extracted.
        text = Format(kUpdateIncomplete, {int64_t{FArchiver->FilesNotExtracted()},
                                          int64_t{FArchiver->FilesSelected()}});
        error = refusal = false;
        break;
    case uoStopped:
        text = kUpdateStopped;
        error = refusal = false;
        break;
    case uoNotApplied:
        refusal = false;
        break;
    case uoUpdated:
        text = kUpdateSucceeded;
        error = refusal = false;
        break;
    }
    if (!refusal) {
        FView.FinishLayout();
    }
    if (error) {
        FView.ShowError(text);
    } else {
        FView.ShowMessage(text);
    }
    if (refusal) {
        FView.FinishLayout();
    }
}

void TUpdateCommand::ArchiverFileProgress(TZABaseArchiver* /*Sender*/,
                                          const std::u16string& FileName, double /*Progress*/,
                                          TZAProcessOperation /*Operation*/,
                                          TZAProgressPhase ProgressPhase, bool& Cancel) {
    FView.ShowStatus(kStatusPrefix + FileName);
    // Pumping messages here lets a close request reach RequestStop during extraction.
    FView.ProcessMessages();
    // A close request stops the run between entries.
    if (FStopRequested && (ProgressPhase == ppStart || ProgressPhase == ppEnd)) {
        Cancel = true;
    }
}

void TUpdateCommand::ArchiverOverallProgress(TZABaseArchiver* /*Sender*/, double Progress,
                                             TZAProcessOperation /*Operation*/,
                                             TZAProgressPhase /*ProgressPhase*/, bool& /*Cancel*/) {
    // Truncated toward zero: 99.9 shows as 99, only the end shows 100.
    if (std::isfinite(Progress)) {
        FView.ShowProgress(static_cast<int32_t>(std::clamp(std::trunc(Progress), 0.0, 100.0)));
    }
    FView.ProcessMessages();
}

} // namespace za
