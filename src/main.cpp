// vesk-player: runs a game made with the construction kit.
#include <cstdio>

#include "game/shell/layer_setup.h"
#include "game/shell/path_helpers.h"

int main(int argc, char **argv) {
    // The executable's folder comes from the path the program was started by.
    SetExeFolderFromArgv0(argc > 0 ? argv[0] : nullptr);
    // The layer's areas are wired together before anything starts it.
    InstallLayers();
    std::fprintf(stderr, "vesk-player: game support is not built yet; nothing to play.\n");
    return 0;
}
