// make-demo-game <folder>: writes the project's demo game into folder, which
// then holds Data/ beside where the player is started.
#include <cstdio>

#include "support/demo_game_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-game <folder>\n");
        return 2;
    }
    if (!WriteDemoGame(argv[1])) {
        std::fprintf(stderr, "make-demo-game: cannot write the game into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
