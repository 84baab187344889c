// Installs the game's sound front as the map's sound services.
#pragma once

void InstallMapSound();
