// The Update command without a windowing toolkit: it works out the target
// folder from the install-path choice, checks that the target program and
// the update archive are there, extracts every entry into a staging folder
// beside the target (TUpdateStaging) while the view shows the progress,
// moves the files into the target only when every entry arrived, and
// reports the outcome. The archive object and its designed settings belong
// to the command; the view (IUpdateView) shows and asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/update/UpdateArchiver.h"
#include "app/update/UpdateStaging.h"
#include "app/update/UpdateView.h"

namespace za {

// How the last run of the command ended.
enum TUpdateOutcome : uint8_t {
    uoNone,           // not run yet, or running
    uoNotFound,       // no target program where the route leads
    uoArchiveMissing, // no update archive
    uoArchiveDamaged, // the archive's directory had to be rebuilt
    uoArchiveEmpty,   // the archive holds no entry
    uoFailed,         // an exception: the archive could not be opened or read
    uoIncomplete,     // entries were not extracted; nothing was changed
    uoStopped,        // the window was closed during the update; nothing was changed
    uoNotApplied,     // the files could not be moved into the target; nothing was changed
    uoUpdated,        // every file of the update is in the target
};

// The Windows directory as the system reports it, trimmed of blanks and
// control characters at both ends.
std::u16string GetWindowsFolder();

class TUpdateCommand {
public:
    explicit TUpdateCommand(IUpdateView& view);
    ~TUpdateCommand();
    TUpdateCommand(const TUpdateCommand&) = delete;
    TUpdateCommand& operator=(const TUpdateCommand&) = delete;

    // The archive object, with the settings the main window was designed with.
    TUpdateArchiver& Archiver() { return *FArchiver; }

    // The Update command (the "Обновить" button). Runs once at a time.
    void Execute();
    bool Running() const { return FRunning; }
    // Stops a running update at the next entry boundary; it then changes
    // nothing. (The window is being closed.)
    void RequestStop();
    bool StopRequested() const { return FStopRequested; }
    TUpdateOutcome Outcome() const { return FOutcome; }

    // The archive object's progress events.
    void ArchiverFileProgress(TZABaseArchiver* Sender, const std::u16string& FileName,
                              double Progress, TZAProcessOperation Operation,
                              TZAProgressPhase ProgressPhase, bool& Cancel);
    void ArchiverOverallProgress(TZABaseArchiver* Sender, double Progress,
                                 TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                 bool& Cancel);

    // The target folder a route leads to ("" for any other index).
    static std::u16string TargetFolder(int32_t routeIndex);
    // Finishes or undoes an update that an earlier run left interrupted in
    // the target folder of either route; runs before the window shows.
    static void FinishInterruptedUpdates();

    // Called after each file moved into the target (tests stop the process there).
    void SetOnFileMoved(std::function<void(int32_t)> hook) { FOnFileMoved = std::move(hook); }

private:
    void CreateArchiver();
    // Extraction into the staging folder and the move; returns the outcome.
    TUpdateOutcome Update(const std::u16string& targetFolder);
    void Report(TUpdateOutcome outcome);

    IUpdateView& FView;
    std::unique_ptr<TUpdateArchiver> FArchiver;
    bool FRunning = false;
    bool FStopRequested = false;
    TUpdateOutcome FOutcome = uoNone;
    std::u16string FFailure; // the exception's message of uoFailed
    std::function<void(int32_t)> FOnFileMoved;
};

} // namespace za
