// make-demo-game [--talk-at-start] <folder>: writes the project's demo game
// into folder, which then holds Data/ beside where the player is started.
// --talk-at-start adds a common event that talks as soon as the game starts.
#include <cstdio>
#include <cstring>

#include "support/demo_game_writer.h"

int main(int argc, char **argv) {
    DemoGameOptions options;
    int next = 1;
    if (argc == 3 && std::strcmp(argv[1], "--talk-at-start") == 0) {
        options.talkAtStart = true;
        next = 2;
    }
    if (argc != next + 1) {
        std::fprintf(stderr, "usage: make-demo-game [--talk-at-start] <folder>\n");
        return 2;
    }
    if (!WriteDemoGame(argv[next], options)) {
        std::fprintf(stderr, "make-demo-game: cannot write the game into %s\n", argv[next]);
        return 1;
    }
    return 0;
}
