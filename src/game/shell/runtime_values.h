// Runtime values of the game shell that the game areas read. The shell's
// start-up and frame loop fill them; until then they hold their defaults.
#pragma once

#include <cstdint>
#include <string>

// The program's own version as major * 100 + minor / 10. There is no version
// resource to read it from, so it is a build constant, set above the authoring
// versions whose data this player reads (so their data never looks newer).
constexpr int32_t kRuntimeVersion = 399;
extern int32_t RuntimeVersion;

// Scene index of the runtime state: 1 map scene, 0 restart to the title, -1
// quit. 0 until the map scene first runs.
extern int32_t SceneIndex;
// Set while a restart to the title is pending.
extern bool RestartPending;

// The data folder relative to the executable's folder ("Data/" unless the
// command line names another), and the executable's folder followed by it.
extern std::string DataFolder;
extern std::string GameFolder;
