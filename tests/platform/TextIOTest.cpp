/*
 * Tests console text I/O and terminal dialogs on POSIX, running each case in a forked child so
 * that closing or redirecting standard handles, starting a new session or taking a pseudo-terminal
 * never touches the test process. InChild returns the child's exit code, which the tests compare
 * with the codes WriteLnStdout and ReadLnStdin return. The pty tests use forkpty: the parent reads
 * prompts from the master with WaitFor, types answers, then collects the status with ChildStatus.
 * On Windows only a skipped test is built.
 */
#ifndef _WIN32
#include "platform/TextIO.h"
#include "platform/Dialogs.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace za {
namespace {

// Runs body in a child process and returns its exit code (or -1 when it died).
template <typename Body> int InChild(Body body) {
    // Without this flush, text buffered in the parent would be copied into the child and could be
    // written twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips atexit handlers and gtest teardown in the child, so only the parent reports
        // results; only the low 8 bits of the returned int survive as the status.
        _exit(body());
    }
    int status = 0;
    // A child ended by a signal, for example SIGPIPE, gives -1, which no test expects.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(TextIOTest, WriteToClosedStdoutGives105) {
    EXPECT_EQ(InChild([] {
                  close(STDOUT_FILENO);
                  return WriteLnStdout(u"Exception: boom");
              }),
              105);
}

// Started with its standard handles closed, the program gets the null
// device on them before it opens anything else: a file opened afterwards
// does not become standard output.
TEST(TextIOTest, ClosedStandardHandlesAreKeptOpenOnTheNullDevice) {
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(closed);
        EXPECT_EQ(InChild([closed] {
                      close(closed);
                      // Must run before the open: open takes the lowest free descriptor, so
                      // otherwise /dev/zero would get the closed number, e.g. 1, and later >
                      // STDERR_FILENO would fail.
                      KeepStandardHandlesOpen();
                      const int later = open("/dev/zero", O_RDONLY);
                      struct stat handle {};
                      struct stat null {};
                      // The reopened descriptor counts as the null device when its st_rdev equals
                      // that of /dev/null.
                      const bool isNull = fstat(closed, &handle) == 0 &&
                                          stat("/dev/null", &null) == 0 &&
                                          handle.st_rdev == null.st_rdev;
                      return later > STDERR_FILENO && isNull ? 0 : 1;
                  }),
                  0);
    }
    // Open handles stay as they are.
    EXPECT_EQ(InChild([] {
                  // Unchanged access mode and status flags show that an already open descriptor is
                  // not replaced.
                  const int before = fcntl(STDOUT_FILENO, F_GETFL);
                  KeepStandardHandlesOpen();
                  return fcntl(STDOUT_FILENO, F_GETFL) == before ? 0 : 1;
              }),
              0);
}

TEST(TextIOTest, WriteToReadOnlyStdoutGives105) {
    EXPECT_EQ(InChild([] {
                  const int fd = open("/dev/null", O_RDONLY);
                  // Descriptor 1 is open but read-only, so the write fails with an error rather
                  // than on a closed handle.
                  dup2(fd, STDOUT_FILENO);
                  return WriteLnStdout(u"x");
              }),
              105);
}

TEST(TextIOTest, BrokenPipeGives105WithoutDying) {
    EXPECT_EQ(InChild([] {
                  int p[2];
                  if (pipe(p) != 0) {
                      return 99;
                  }
                  // Writing now raises SIGPIPE; if the child died of it InChild would give -1, so
                  // 105 shows the error is returned instead.
                  close(p[0]); // nobody reads
                  dup2(p[1], STDOUT_FILENO);
                  return WriteLnStdout(u"Exception: boom");
              }),
              105);
}

TEST(TextIOTest, WritesLineAndReadsLine) {
    int out[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    // Written and closed before the fork, the child sees "typed line\n", then "more" without a
    // newline, then end of file; 15 bytes fit in the pipe buffer, so this does not block.
    ASSERT_EQ(write(in[1], "typed line\nmore", 15), 15);
    close(in[1]);
    const int code = InChild([&] {
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        const int w = WriteLnStdout(u"Exception: Привет");
        const int r1 = ReadLnStdin(); // the line
        const int r2 = ReadLnStdin(); // "more" up to the end
        const int r3 = ReadLnStdin(); // end of input: at once
        // Packs the four results as decimal digits, so each nonzero digit shows which call failed;
        // all zeros give 0.
        return w * 1000 + r1 * 100 + r2 * 10 + r3;
    });
    // The child has already exited, so its whole output is in the pipe and one 64-byte read gets
    // it.
    close(out[1]);
    close(in[0]);
    EXPECT_EQ(code, 0);
    char buf[64] = {};
    const ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    // The UTF-16 text arrives as UTF-8 followed by a single "\n".
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Exception: Привет\n");
}

TEST(TextIOTest, ClosedStdinReturnsAtOnce) {
    EXPECT_EQ(InChild([] {
                  close(STDIN_FILENO);
                  // Unlike end of input on an open pipe, which gave 0 above, a closed descriptor 0
                  // gives 104.
                  return ReadLnStdin();
              }),
              104);
}

TEST(TerminalDialogsTest, NoTerminalMeansClosedBoxes) {
    EXPECT_EQ(InChild([] {
                  // After setsid the child leads a new session with no controlling terminal, so
                  // both dialogs must return closed and leave value as it was.
                  setsid(); // no controlling terminal from here on
                  TTerminalDialogs t;
                  std::u16string value = u"v";
                  const bool pw = t.PasswordDialog(u"c", u"p", value);
                  const TModalResult r = t.MessageDlg(u"q", mtConfirmation, mbOKCancel);
                  return (r == mrClosed && !pw && value == u"v") ? 0 : 1;
              }),
              0);
}

} // namespace
} // namespace za

namespace za {
namespace {

// Reads from the pty master until the text appears (or a few seconds pass).
bool WaitFor(int master, std::string& seen, const std::string& text, int rounds = 300) {
    // Stops as soon as text is in seen, including text left there by an earlier call; each round
    // polls up to 20 ms, so 300 rounds wait about six seconds at most.
    for (int i = 0; i < rounds && seen.find(text) == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            // An error or end of file, as when the child has closed its side of the pty, ends the
            // wait.
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<size_t>(n));
        }
    }
    return seen.find(text) != std::string::npos;
}

// A child process whose controlling terminal is a new pty (0 in the child).
pid_t ForkOnPty(int& master) {
    fflush(nullptr);
    // forkpty makes the new pty the child's controlling terminal and standard handles, sets master
    // in the parent and returns -1 on failure.
    return forkpty(&master, nullptr, nullptr, nullptr);
}

// The exit status of the child on the pty, draining its output into seen
// and closing the master; a child stuck on the terminal for a few seconds is
// killed (-1).
int ChildStatus(pid_t pid, int master, std::string& seen) {
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done == 0 && std::chrono::steady_clock::now() < deadline) {
        // A single round drains up to 20 ms of pending output into seen, so a child writing to the
        // terminal does not block while the parent waits for it.
        WaitFor(master, seen, "\x01", 1);
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // After five seconds the child is killed and reaped, so no zombie remains and the status
    // reports the signal, giving -1.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "terminal dialog did not finish; output: " << seen;
    }
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalDialogsTest, AnswersOnTheTerminalAndHidesThePassword) {
    int master = -1;
    const pid_t pid = ForkOnPty(master);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TTerminalDialogs t;
        const TModalResult r = t.MessageDlg(u"Overwrite file \"b\" with \"a\"", mtConfirmation,
                                            mbYesNoNoToAllYesToAll);
        std::u16string pw = u"";
        const bool ok = t.PasswordDialog(u"Password for \"x.txt\"", u"Enter password: ", pw);
        // The result and password are checked inside the child, since the parent sees only the
        // terminal.
        _exit(r == mrNoToAll && ok && pw == u"Секрет" ? 0 : 1);
    }
    std::string seen;
    EXPECT_TRUE(WaitFor(master, seen, "Yes to all (ya)? "));
    EXPECT_NE(seen.find("Overwrite file \"b\" with \"a\""), std::string::npos);
    // mbYesNoNoToAllYesToAll has no OK button, so its prompt must not appear.
    EXPECT_EQ(seen.find("OK (o)"), std::string::npos); // only the buttons of the set
    ASSERT_EQ(write(master, "what\n", 5), 5);          // not a button: asked again
    // Cleared so the next wait needs a newly printed prompt, not the one already seen.
    seen.clear();
    EXPECT_TRUE(WaitFor(master, seen, "Yes to all (ya)? "));
    // "NA" in upper case must give mrNoToAll, checked in the child.
    ASSERT_EQ(write(master, "NA\n", 3), 3);
    seen.clear();
    EXPECT_TRUE(WaitFor(master, seen, "Enter password: "));
    EXPECT_NE(seen.find("Password for \"x.txt\""), std::string::npos);
    const std::string secret = "Секрет\n";
    ASSERT_EQ(write(master, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
    EXPECT_EQ(ChildStatus(pid, master, seen), 0);
    // Echo is off while the password is typed, so it never comes back through the master.
    EXPECT_EQ(seen.find("Секрет"), std::string::npos) << "password echoed: " << seen;
}

// What the typed line does to the password dialog's value.
TEST(TerminalDialogsTest, PasswordLineRules) {
    struct Case {
        const char* what;
        std::u16string shown; // the value before the dialog opens
        std::string typed;
        bool ok;
        std::u16string value;
    };
    // "\x04" is the terminal's end-of-file character in canonical mode; 300 typed characters must
    // be cut to 255.
    const Case cases[] = {
        {"an empty line keeps the shown value", u"old", "\n", true, u"old"},
        {"an empty line gives an empty value when none is shown", u"", "\n", true, u""},
        {"escape cancels", u"old", "\x1b\n", false, u"old"},
        {"end of input cancels", u"old", "\x04", false, u"old"},
        {"at most 255 characters", u"", std::string(300, 'p') + "\n", true,
         std::u16string(255, u'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1;
        // Each case gets its own child and pty, so input left over from one case cannot reach the
        // next.
        const pid_t pid = ForkOnPty(master);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TTerminalDialogs t;
            std::u16string value = c.shown;
            const bool ok = t.PasswordDialog(u"Password", u"Enter password: ", value);
            _exit(ok == c.ok && value == c.value ? 0 : 1);
        }
        std::string seen;
        EXPECT_TRUE(WaitFor(master, seen, "Enter password: "));
        ASSERT_EQ(write(master, c.typed.data(), c.typed.size()),
                  static_cast<ssize_t>(c.typed.size()));
        EXPECT_EQ(ChildStatus(pid, master, seen), 0);
    }
}

} // namespace
} // namespace za

#else

#include <gtest/gtest.h>

TEST(TextIOTestPosix, OnlyOnPosix) {
    GTEST_SKIP() << "standard streams are tested through fork, pipes and a pseudo-terminal, which "
                    "only POSIX has";
}

#endif
