// vesk-player: runs a game made with the construction kit.
#include <cstdlib>
#include <string>

#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/shell/path_helpers.h"
#include "game/shell/program_restart.h"
#include "game/shell/runtime_values.h"
#include "platform/message_box.h"

int main(int argc, char **argv) {
    // The executable's folder comes from the path the program was started by.
    SetExeFolderFromArgv0(argc > 0 ? argv[0] : nullptr);
    InstallGameAreas();
    SetRestartArguments(argc > 0 ? argv[0] : "vesk-player",
                        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // Bounded runs (tests, benchmarks) end after a number of frames. Nothing
    // but an answer ends a modal box, so in such a run boxes print instead.
    if (const char *limit = std::getenv("VESK_FRAME_LIMIT")) {
        FrameLimit = std::strtoll(limit, nullptr, 10);
    }
    SetPlatformMessageBoxesMayWait(FrameLimit <= 0);
    // The command line as one text, as the game's start reads it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    const int result = GameMain(commandLine.c_str());
    if (result == kGameMainAbort) {
        return kExitStartFailed;
    }
    ExitGame(result == kGameMainFailed ? kExitStartFailed : kExitNormal);
}
