// Internal to the platform layer: the terminal the terminal dialogs ask on
// (the controlling terminal on POSIX, the process's console on Windows).
#pragma once

#include <memory>
#include <string>

namespace za::detail {

class TTerminal {
public:
    // Opens the terminal for the life of one question.
    TTerminal();
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    // Whether there is a terminal to ask on.
    bool Ok() const;
    // Writes text; each "\n" ends a line the system's way.
    void Put(const std::u16string& text) const;
    // One line typed, without its end (at most 4,096 characters of it are
    // kept); false at the end of input.
    bool GetLine(std::u16string& line) const;
    // What is typed is not shown until ShowInput (for a password).
    void HideInput();
    void ShowInput();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace za::detail
