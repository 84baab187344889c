// One message-pump pass per frame: an idle pass, and a pass that translates
// and dispatches a burst of typed characters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sdl_window.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

namespace {

// Character sink that drops every typed character and returns 0, so dispatched characters go no
// further.
int IgnoreChar(char16_t) {
    return 0;
}

bool StartHeadless() {
    // The offscreen driver is set without overwriting (third argument 0), so a driver already
    // chosen in the environment wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-pump-bench";
    std::filesystem::create_directories(folder);
    // XDG_RUNTIME_DIR is always overwritten, with the folder created just above.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    InputLayer.PutCharInput = IgnoreChar;
    return InitLibrary() == 0;
}

void BM_IdlePumpPass(benchmark::State &state) {
    if (!StartHeadless()) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProcessWindowMessages());
    }
    EndLibrary();
}
BENCHMARK(BM_IdlePumpPass);

void BM_PumpPassWithTypedCharacters(benchmark::State &state) {
    if (!StartHeadless()) {
        state.SkipWithError("the library did not start");
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Letters cycle through a to z: i = 27 posts 'b'.
            PostPlatformMessage(GetMainWindowHandle(), WM_CHAR, 'a' + i % 26, 0);
        }
        benchmark::DoNotOptimize(ProcessWindowMessages());
    }
    // One item per posted character, 64 per pass with the registered argument.
    state.SetItemsProcessed(state.iterations() * count);
    EndLibrary();
}
BENCHMARK(BM_PumpPassWithTypedCharacters)->Arg(64);

} // namespace
