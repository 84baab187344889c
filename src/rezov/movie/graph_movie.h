// Control of the movie a Graph shows, through the Graph handle alone.
#pragma once

#include "rezov/base/handle.h"

// Each: -1 for a bad Graph, 0 (and nothing done) when it shows no movie,
// else the movie call's own result.
int PlayGraphMovie(DxHandleValue graph);
int PauseGraphMovie(DxHandleValue graph);
int SeekGraphMovie(DxHandleValue graph, int milliseconds);
int SetGraphMovieSpeed(DxHandleValue graph, double speed);
int GetGraphMovieState(DxHandleValue graph);
int SetGraphMovieVolume(int volume, DxHandleValue graph);
int GetGraphMovieFrameCount(DxHandleValue graph);
int TellGraphMovie(DxHandleValue graph);
int GetGraphMovieFrameTime(DxHandleValue graph);
