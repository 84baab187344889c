#include "game/shell/runtime_values.h"

int32_t RuntimeVersion = kRuntimeVersion;
int32_t SceneIndex = 0;
bool RestartPending = false;
std::string DataFolder = "Data/";
std::string GameFolder = "Data/";
