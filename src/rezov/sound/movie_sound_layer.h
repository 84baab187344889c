// The movie area's sound table filled from the sound layer.
#pragma once

void InstallMovieSoundCalls();
