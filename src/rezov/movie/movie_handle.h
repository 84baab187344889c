// "Movie" handles: a playing video whose current picture a Graph shows.
// Ogg Theora plays through the Theora decoder with its audio as a sound of
// the movie's own; other files go to the platform players.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/image/base_image.h"
#include "rezov/movie/theora_decoder.h"

constexpr int kMovieHandleMaximum = 100;
constexpr int kMoviePathUnits = 1536;

struct MovieOpenSettings {
    int32_t rightHalfAlpha;    // the right half of each frame is the alpha of the left half
    int32_t keepFrameAlpha;    // 32-bit platform frames keep their alpha byte
    int32_t cpuConversionOnly; // Theora makes no Y/UV graphs
};

struct MovieHandle;
using MovieFrameCallback = int (*)(MovieHandle *movie, int userValue);
struct PlatformMovie;
class D_IFilterGraph2;
class D_IMediaControl;
class D_IMediaSeeking;
class D_IBasicAudio;
class D_CMovieRender;

struct MovieHandle {
    HandleHeader header;
    DxHandleValue graphHandle;
    int32_t playType;
    int32_t isTheora;
    TheoraDecoder *decoder;
    int64_t lastClockUs;
    int64_t movieTimeUs;
    int32_t totalMs;
    int32_t frameCount;
    uintptr_t sourceStream;
    int32_t sourceIsMemory;
    void *memoryCopy; // the movie's own copy of a memory image
    double fps;
    int32_t audioLonger;
    int32_t frameShown;
    DxHandleValue audioHandle;
    int32_t audioBaseFrequency;
    int64_t audioLengthMs;
    double rate;
    int32_t volume;
    int64_t lastFrameChangeUs;
    int64_t durationHns;
    int32_t width, height;
    MovieOpenSettings settings;
    int32_t playing;
    int32_t stopped;
    int32_t callbackRan;
    BaseImage frameImage;
    int32_t framePixelsBorrowed;
    int32_t newFrame;
    BaseImage *currentFrameImage;
    DxHandleValue lumaGraph, chromaGraph;
    MovieFrameCallback frameCallback;
    int32_t callbackUserValue;
    int32_t shownFrame;      // the frame the callback last delivered, -1 none
    PlatformMovie *platform; // the platform player's state, null for Theora
    // The filter-graph player: non-null graphBuilder marks a graph movie.
    D_IFilterGraph2 *graphBuilder;
    D_IMediaControl *mediaControl;
    D_IMediaSeeking *mediaSeeking;
    D_IBasicAudio *basicAudio;
    D_CMovieRender *movieRenderer; // owned by the movie, deleted at close
    int64_t frameTimeHns;
    int32_t platformFrameCount;
    int32_t tempFileMade;
    char16_t path[kMoviePathUnits];
};

// Fills the window layer's movie services with this area's calls.
void InstallMovieLayer();

int InitMovieSystem();
int TerminateMovieSystem();
// The options every new handle copies (all 0 in this system).
int GetMovieOpenSettings(MovieOpenSettings *settings);

DxHandleValue OpenMovie(DxHandleValue graphHandle, const MovieOpenSettings *settings, const char16_t *fileName,
                        const void *memoryImage, int64_t memorySize, int *outWidth, int *outHeight, int async);
int PlayMovieHandle(DxHandleValue handle, int playType, int resumeOnly);
int PauseMovieHandle(DxHandleValue handle, int keepPlaying);
int SeekMovieHandleMs(DxHandleValue handle, int milliseconds);
// A rate of 0 or below is refused (-1) and the old rate kept.
int SetMovieHandleRate(DxHandleValue handle, double rate);
int GetMovieHandleState(DxHandleValue handle);
int GetMovieFrameCount(DxHandleValue handle);
int GetMovieHandlePositionMs(DxHandleValue handle);
int GetMovieFrameTimeUs(DxHandleValue handle);
MovieHandle *GetMovieHandleData(DxHandleValue handle);
int FlagMovieSurfaceLost(DxHandleValue handle);
int UpdateMovieFrame(DxHandleValue handle);
int SetMovieFrameCallback(DxHandleValue handle, int userValue);
int PauseAllMovies();
int ResumeAllMovies();
int SetMovieHandleVolume(DxHandleValue handle, int volume);

// The frame callback the graph layer gets: delivers the current picture to
// the Graph whose handle is the user value.
int UpdateMovieGraphFrameCallback(MovieHandle *movie, int graph);

// The time frame of a movie time: us x trunc(fps x 65536) / 65,536,000,000,
// the product in 128 bits; the low 32 bits.
int32_t MovieFrameAtTime(int64_t microseconds, double fps);
// elapsed x trunc(rate x 65536) / 65536, or elapsed itself for rates within
// 1e-9 of 1.
int64_t ScaleMovieTime(int64_t elapsed, double rate);
