// vesk-player: runs a game made with the construction kit.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "vesk-player: game support is not built yet; nothing to play.\n");
    return 0;
}
