// A test fake of the interpreter's services: started map events to hand out,
// route and scroll waits to hold, a string input to answer, and a log of the
// calls that act on the map.
#pragma once

#include <string>
#include <vector>

#include "game/interpreter/interpreter_services.h"
#include "support/neutral_services.h"

// Provides a fake of the interpreter services that tests drive through public fields. Started map
// events are queued in `started` and handed out one at a time, oldest first. Route, scroll,
// escape, debug window and string input queries answer from flags and values the test sets. Calls
// that act on the map, such as a refresh, a page list, a start request or an erase, are recorded
// as text lines in `calls`. The object installs itself on construction and restores the neutral
// services on destruction.
class FakeInterpreterServices : public NeutralInterpreterServices {
public:
    FakeInterpreterServices() { SetInterpreterServices(this); }
    ~FakeInterpreterServices() override { InstallNeutralInterpreterServices(); }
    FakeInterpreterServices(const FakeInterpreterServices &) = delete;
    FakeInterpreterServices &operator=(const FakeInterpreterServices &) = delete;

    struct StartedEvent {
        int32_t id = 0;
        std::vector<EventCommand> commands;
    };
    std::vector<StartedEvent> started;
    bool routesRunning = false;
    bool scrolling = false;
    int32_t inputState = 0;
    std::string inputText;
    bool escape = false;
    int32_t debugWindowState = 0;
    // The map event whose pages a page call can run.
    int32_t pageEvent = -99;
    std::vector<std::vector<EventCommand>> pages;
    size_t currentPage = 0;
    std::vector<std::string> calls;

    void SetMapRefreshNeeded() override { refreshNeeded = true; }
    // Logs "RefreshMap" only when SetMapRefreshNeeded ran since the last refresh, so two requests
    // followed by two refreshes log one line.
    void RefreshMapIfNeeded() override {
        if (refreshNeeded) {
            calls.push_back("RefreshMap");
            refreshNeeded = false;
        }
    }
    // Hands out events first-in first-out and removes each one, so a queue of two answers true
    // twice and then false.
    bool TakeStartedMapEvent(int32_t *id, std::vector<EventCommand> *commands) override {
        if (started.empty()) {
            return false;
        }
        *id = started.front().id;
        *commands = started.front().commands;
        started.erase(started.begin());
        return true;
    }
    void RestoreMapEventFacing(int32_t id) override { calls.push_back("RestoreFacing " + std::to_string(id)); }
    // Every call is logged, even one that fails. A negative page selects currentPage, so with
    // pageEvent 5, asking for event 5 page -1 copies pages[currentPage]. Any other event id, or a
    // page number at or past pages.size(), returns false.
    bool MapEventPageList(int32_t id, int32_t page, bool refresh, std::vector<EventCommand> *commands) override {
        calls.push_back("PageList " + std::to_string(id) + " " + std::to_string(page) + (refresh ? " refresh" : ""));
        if (id != pageEvent || page >= static_cast<int32_t>(pages.size())) {
            return false;
        }
        *commands = pages[static_cast<size_t>(page < 0 ? currentPage : page)];
        return true;
    }
    void RequestMapEventStart(int32_t id) override { calls.push_back("RequestStart " + std::to_string(id)); }
    bool EraseMapEvent(int32_t id, int32_t frames) override {
        calls.push_back("Erase " + std::to_string(id) + " " + std::to_string(frames));
        return true;
    }
    void CaptureHeldScreen() override { calls.push_back("CaptureHeldScreen"); }
    // The character is ignored; one flag answers for every character and for the any-route query
    // alike.
    bool ForcedRouteRunning(VariableCharacter *) override { return routesRunning; }
    bool AnyForcedRouteRunning() override { return routesRunning; }
    bool MapScrolling() override { return scrolling; }
    int32_t DebugWindowState() override { return debugWindowState; }
    bool EscapePressed() override { return escape; }
    int32_t StringInputState(int32_t) override { return inputState; }
    std::string StringInputText(int32_t) override { return inputText; }
    void DeleteStringInput(int32_t handle) override { calls.push_back("DeleteInput " + std::to_string(handle)); }

    // Public so a test can set or check the pending refresh directly.
    bool refreshNeeded = false;
};
