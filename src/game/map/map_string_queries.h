// The string command's queries about the current map, its events and tiles.
#pragma once

// Installs them into the string command's query hooks.
void InstallMapStringQueries();
