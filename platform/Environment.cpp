/*
 * Reads environment variables through UTF-8 and lets the program catch the first SIGINT or
 * SIGTERM. A scope records the first such signal and at once restores the previous handlers, so a
 * second signal acts as it would without the scope; StopRequest turns the record into an exit
 * status.
 */
#include "platform/Environment.h"

#include "platform/Path.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace za {

std::u16string GetEnvironmentVariable(const std::u16string& name) {
    if (name.empty()) {
        return {};
    }
    const char* value = std::getenv(ToUtf8(name).c_str());
    return value == nullptr ? std::u16string() : FromUtf8(value);
}

std::u16string GetWindowsDirectory() {
    return GetEnvironmentVariable(u"WINDIR");
}

// ---------------------------------------------------------------- stop requests

namespace {

// The signal of the first request (0: none).
std::atomic<int> gStopSignal{0};
// Storing into the atomic from a signal handler is only permitted when it is lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

struct TStopSignal {
    int sig;
    struct sigaction old;
    bool caught;
};
TStopSignal gStopSignals[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}};

void RestoreStopSignals() {
    for (const TStopSignal& s : gStopSignals) {
        if (s.caught) {
            sigaction(s.sig, &s.old, nullptr); // async-signal-safe
        }
    }
}

// Runs with both signals blocked, so the two cannot interleave while the old handlers are
// restored.
extern "C" void OnStopSignal(int sig) {
    gStopSignal.store(sig);
    RestoreStopSignals();
}

} // namespace

TStopRequestScope::TStopRequestScope() {
    gStopSignal.store(0);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (const TStopSignal& s : gStopSignals) {
        sigaddset(&sa.sa_mask, s.sig); // one handler at a time
    }
    sa.sa_flags = SA_RESTART;
    for (TStopSignal& s : gStopSignals) {
        // A signal whose handler cannot be queried, or that is ignored, is left untouched.
        s.caught = sigaction(s.sig, nullptr, &s.old) == 0 && s.old.sa_handler != SIG_IGN;
    }
    for (const TStopSignal& s : gStopSignals) {
        if (s.caught) {
            sigaction(s.sig, &sa, nullptr);
        }
    }
}

TStopRequestScope::~TStopRequestScope() {
    if (gStopSignal.load() == 0) {
        RestoreStopSignals(); // after a request the handler has done it
    }
}

int StopRequest() {
    const int sig = gStopSignal.load();
    // SIGINT gives 128 + 2 = 130 and SIGTERM gives 128 + 15 = 143, following the shell's
    // convention.
    return sig == 0 ? 0 : 128 + sig;
}

} // namespace za
