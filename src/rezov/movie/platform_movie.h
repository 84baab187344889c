// The platform movie players behind files the Theora decoder refuses: the
// media-framework player over a source reader, then the filter-graph player.
#pragma once

#include <cstdint>

struct MovieHandle;

int OpenPlatformMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int async);
int ClosePlatformMovie(MovieHandle *movie);
int PlayPlatformMovie(MovieHandle *movie, int playType);
int PausePlatformMovie(MovieHandle *movie);
int SeekPlatformMovieMs(MovieHandle *movie, int milliseconds);
int SeekPlatformMovieFrame(MovieHandle *movie, int frame);
int SetPlatformMovieRate(MovieHandle *movie, double rate);
int GetPlatformMovieState(MovieHandle *movie);
int SetPlatformMovieVolume(MovieHandle *movie, int volume);
int GetPlatformMoviePositionMs(MovieHandle *movie);
int GetPlatformFrameTimeUs(MovieHandle *movie);
int GetPlatformFrameCount(MovieHandle *movie);
int UpdatePlatformMovieFrame(MovieHandle *movie);
int ShutdownMediaFoundation();
int OpenMediaFoundationMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int async);
int OpenDirectShowMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int async);
// Converts the target frame (XRGB and/or the Y and U,V graphs) when missing. 0 or -1.
int DecodeMediaFoundationFrame(MovieHandle *movie, int wantRgb, int wantYuvGraphs, int async);
int AdvanceMediaFoundationFrames(MovieHandle *movie, int count);
