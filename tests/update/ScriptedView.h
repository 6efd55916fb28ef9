// A view of the Update command for tests: it records what the command shows,
// in order, and runs a hook each time the command lets the window process
// its messages (where a real window would take a close request).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/update/UpdateView.h"

namespace za::test {

class TScriptedView : public IUpdateView {
public:
    int32_t Route = 0;
    // Every call but the status line, progress and messages processing:
    // "begin", "route off", "layout", "end", "message: <text>", "error: <text>".
    std::vector<std::u16string> Steps;
    std::vector<std::u16string> StatusLines;
    std::vector<int32_t> Positions;
    std::function<void()> OnProcessMessages;

    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> boxes;
        for (const std::u16string& step : Steps) {
            if (step.rfind(u"message: ", 0) == 0 || step.rfind(u"error: ", 0) == 0) {
                boxes.push_back(step);
            }
        }
        return boxes;
    }

    int32_t RouteIndex() override { return Route; }
    void BeginWork() override { Steps.push_back(u"begin"); }
    void DisableRouteChoice() override { Steps.push_back(u"route off"); }
    void ShowStatus(const std::u16string& text) override { StatusLines.push_back(text); }
    void ShowProgress(int32_t position) override { Positions.push_back(position); }
    void ProcessMessages() override {
        if (OnProcessMessages) {
            OnProcessMessages();
        }
    }
    void FinishLayout() override { Steps.push_back(u"layout"); }
    void EndWork() override { Steps.push_back(u"end"); }
    void ShowMessage(const std::u16string& text) override { Steps.push_back(u"message: " + text); }
    void ShowError(const std::u16string& text) override { Steps.push_back(u"error: " + text); }
};

} // namespace za::test
