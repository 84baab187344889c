// "Movie" handles: the open order, the play state and the frame clock of
// Theora movies, and the link that lets the graph loader open movies.
#include "rezov/movie/movie_handle.h"

#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/base/clock.h"
#include "rezov/base/float_to_int.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/media/movie_sound.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/platform_movie.h"
#include "rezov/window/layer_services.h"

namespace {

// Guards start and stop against being repeated, and makes ForEachMovie refuse to act before start.
bool movieSystemStarted = false;
// Value-initialised here and copied into each movie that OpenMovie opens without its own settings.
MovieOpenSettings globalOpenSettings{};

// x * multiplier / divisor with the product in 128 bits; the low 64 bits.
uint64_t MulDiv128(uint64_t x, uint64_t multiplier, uint64_t divisor) {
    uint32_t product[4];
    MulU64To128(x, multiplier, product);
    uint64_t quotient = 0;
    DivU128ByU64(product, divisor, &quotient);
    return quotient;
}

// -1 marks no graph, no sound and no frame shown yet. The release and the frame callback test for
// these values.
int InitMovieHandleData(HandleHeader *block) {
    auto *movie = reinterpret_cast<MovieHandle *>(block);
    movie->lumaGraph = movie->chromaGraph = -1;
    movie->audioHandle = -1;
    movie->shownFrame = -1;
    return 0;
}

void CloseSourceStream(MovieHandle *movie) {
    // 0 means no stream. The field is reset, so a second call does nothing, for example a failed
    // open followed by the handle's release.
    if (movie->sourceStream != 0) {
        if (movie->sourceIsMemory) {
            DeleteMemoryStream(reinterpret_cast<MemoryStream *>(movie->sourceStream));
        } else {
            StreamClose(movie->sourceStream);
        }
        movie->sourceStream = 0;
    }
}

int ReleaseMovieHandleData(HandleHeader *block) {
    auto *movie = reinterpret_cast<MovieHandle *>(block);
    if (movie->lumaGraph >= 0) {
        // Graphs are deleted only when valid, then marked -1 so a second release does nothing.
        DeleteHandle(movie->lumaGraph, 0, 0);
    }
    if (movie->chromaGraph >= 0) {
        DeleteHandle(movie->chromaGraph, 0, 0);
    }
    movie->lumaGraph = movie->chromaGraph = -1;
    ClosePlatformMovie(movie);
    if (movie->isTheora) {
        CloseTheoraDecoder(movie->decoder);
    }
    // The decoder reads the stream to its end: close it only afterwards.
    CloseSourceStream(movie);
    if (movie->audioHandle != -1) {
        MovieSoundDelete(movie->audioHandle);
    }
    // The memory copy is freed after the decoder and the memory stream, because both read from it.
    DXFREE(movie->memoryCopy);
    movie->memoryCopy = nullptr;
    movie->audioHandle = -1;
    movie->decoder = nullptr;
    movie->isTheora = 0;
    // Pixels owned by someone else are only unlinked here, never freed.
    if (movie->frameImage.pixels != nullptr && !movie->framePixelsBorrowed) {
        DXFREE(movie->frameImage.pixels);
    }
    movie->frameImage.pixels = nullptr;
    movie->currentFrameImage = nullptr;
    return 0;
}

MovieHandle *CheckMovie(DxHandleValue handle) {
    return reinterpret_cast<MovieHandle *>(CheckHandle(kHandleTypeMovie, handle));
}

// Opens the movie's sound from the same source; -1 when it has none.
void OpenTheoraAudio(MovieHandle *movie, const char16_t *fileName, int64_t memorySize, int async) {
    MovieSoundLoad load{};
    // A memory source loads the sound from the movie's own copy, which OpenTheoraMovie made before
    // this call.
    load.skipMask = kMovieSoundOnlyVorbis;
    load.ownVorbisReader = 1;
    if (fileName != nullptr) {
        load.createType = kMovieSoundStreamed;
        movie->audioHandle = MovieSoundLoadFile(fileName, load, async);
    } else {
        load.createType = kMovieSoundCompressed;
        movie->audioHandle = MovieSoundLoadMemory(movie->memoryCopy, memorySize, load, async);
    }
    // Any failure becomes -1, the value that the play, seek and update code compare against.
    if (movie->audioHandle < 0) {
        movie->audioHandle = -1;
        return;
    }
    movie->audioLengthMs = MovieSoundGetLengthMs(movie->audioHandle);
    movie->audioBaseFrequency = MovieSoundGetFrequency(movie->audioHandle);
}

// Opens the source as a Theora movie: true when the decoder accepts it.
bool OpenTheoraMovie(MovieHandle *movie, const char16_t *fileName, const void *memoryImage, int64_t memorySize,
                     int *outWidth, int *outHeight, int async) {
    const StreamAccessFunctions *functions = nullptr;
    if (fileName != nullptr) {
        movie->sourceStream = StreamOpen(fileName, 0);
        movie->sourceIsMemory = 0;
        functions = GetFileStreamFunctions();
    } else {
        // An empty or missing memory image fails before anything is allocated.
        if (memoryImage == nullptr || memorySize <= 0) {
            return false;
        }
        // The decode thread reads the image for the movie's whole life: keep a copy.
        movie->memoryCopy = DXALLOC(static_cast<size_t>(memorySize));
        if (movie->memoryCopy == nullptr) {
            return false;
        }
        std::memcpy(movie->memoryCopy, memoryImage, static_cast<size_t>(memorySize));
        movie->sourceStream =
            reinterpret_cast<uintptr_t>(CreateMemoryStream(movie->memoryCopy, static_cast<uint64_t>(memorySize)));
        movie->sourceIsMemory = 1;
        functions = GetMemStreamFunctions();
    }
    // Covers both a file that did not open and a memory stream that was not created.
    if (movie->sourceStream == 0) {
        return false;
    }
    movie->decoder = OpenTheoraDecoder(functions, movie->sourceStream, movie->settings.cpuConversionOnly, async);
    if (movie->decoder == nullptr) {
        return false;
    }
    TheoraInfo info{};
    GetTheoraInfo(movie->decoder, &info);
    movie->width = info.width;
    movie->height = info.height;
    if (outWidth != nullptr) {
        *outWidth = info.width;
    }
    if (outHeight != nullptr) {
        *outHeight = info.height;
    }
    movie->frameCount = info.frameCount;
    movie->fps = info.fps;
    // Example: 300 frames at 30 fps give 10,000 ms.
    movie->totalMs = SaturateToInt((1000.0 / info.fps) * info.frameCount);
    OpenTheoraAudio(movie, fileName, memorySize, async);
    movie->rate = 1.0;
    movie->isTheora = 1;
    // When the sound outlasts the picture, it follows the movie's play type on its own. Otherwise
    // it plays once and UpdateMovieFrame restarts it whenever the picture wraps.
    movie->audioLonger = movie->audioLengthMs > movie->totalMs ? 1 : 0;
    movie->currentFrameImage = GetTheoraFrameImage(movie->decoder);
    return true;
}

// Example: frame 50 at 25 fps starts at 2,000,000 µs.
int64_t FrameStartUs(const MovieHandle *movie, int frame) {
    return SaturateToInt64((1000000.0 / movie->fps) * frame);
}

// The link the graph loader opens movies through.
DxHandleValue OpenGraphMovie(const char16_t *fileName, const void *memImage, int64_t memImageSize, int *width,
                             int *height) {
    // Opens the movie synchronously with the global settings. For right-half-alpha movies the
    // reported width is halved, because the right half holds alpha.
    const DxHandleValue movie = OpenMovie(-1, nullptr, fileName, memImage, memImageSize, width, height, 0);
    MovieHandle *data = movie >= 0 ? GetMovieHandleData(movie) : nullptr;
    if (data != nullptr && data->settings.rightHalfAlpha && width != nullptr) {
        *width /= 2;
    }
    return movie;
}

// Set as the graph loader's link by InitMovieSystem and removed by TerminateMovieSystem.
const GraphMovieLink kGraphMovieLink = {OpenGraphMovie, SetMovieFrameCallback, UpdateMovieFrame};

} // namespace

int32_t MovieFrameAtTime(int64_t microseconds, double fps) {
    // fps becomes 16.16 fixed point, so the divisor is 65536 times one million. Example: 2,000,000
    // µs at 25 fps gives factor 1,638,400, and 3,276,800,000,000 / 65,536,000,000 = frame 50.
    const int64_t factor = static_cast<int64_t>(fps * 65536.0);
    return static_cast<int32_t>(
        MulDiv128(static_cast<uint64_t>(microseconds), static_cast<uint64_t>(factor), 65536000000ULL));
}

int64_t ScaleMovieTime(int64_t elapsed, double rate) {
    // Rates this close to 1 pass the time through unchanged. Otherwise the rate is scaled in
    // 16.16: 1,000,000 µs at rate 1.5 uses factor 98,304 and gives 1,500,000 µs.
    if (rate >= 0.999999999 && rate <= 1.0000000001) {
        return elapsed;
    }
    const int64_t factor = static_cast<int64_t>(rate * 65536.0);
    return static_cast<int64_t>(MulDiv128(static_cast<uint64_t>(elapsed), static_cast<uint64_t>(factor), 65536));
}

int InitMovieSystem() {
    if (movieSystemStarted) {
        return -1;
    }
    // The link is installed and the flag set only after the handle type exists.
    if (InitHandleType(kHandleTypeMovie, sizeof(MovieHandle), kMovieHandleMaximum, InitMovieHandleData,
                       ReleaseMovieHandleData, nullptr, u"Movie") < 0) {
        return -1;
    }
    SetGraphMovieLink(&kGraphMovieLink);
    movieSystemStarted = true;
    return 0;
}

int TerminateMovieSystem() {
    // When the media framework fails to shut down, nothing is undone and the system stays started.
    if (!movieSystemStarted || ShutdownMediaFoundation() < 0) {
        return -1;
    }
    SetGraphMovieLink(nullptr);
    TermHandleType(kHandleTypeMovie);
    movieSystemStarted = false;
    return 0;
}

int GetMovieOpenSettings(MovieOpenSettings *settings) {
    *settings = globalOpenSettings;
    return 0;
}

DxHandleValue OpenMovie(DxHandleValue graphHandle, const MovieOpenSettings *settings, const char16_t *fileName,
                        const void *memoryImage, int64_t memorySize, int *outWidth, int *outHeight, int async) {
    const DxHandleValue handle = AddHandle(kHandleTypeMovie, async, -1);
    if (handle == -1) {
        return -1;
    }
    // The no-wait check is used because an async handle is still marked as loading here.
    auto *movie = reinterpret_cast<MovieHandle *>(CheckHandleNoWait(kHandleTypeMovie, handle));
    movie->graphHandle = graphHandle;
    if (settings != nullptr) {
        movie->settings = *settings;
    } else {
        GetMovieOpenSettings(&movie->settings);
    }
    // Theora is tried first. Only a file that Theora refuses goes on to the platform player. A
    // memory image that Theora refuses fails.
    bool opened = OpenTheoraMovie(movie, fileName, memoryImage, memorySize, outWidth, outHeight, async);
    if (!opened) {
        movie->frameShown = 0;
        if (movie->decoder == nullptr) {
            // The stream opened for the Theora attempt is closed before the platform player takes
            // over the file.
            CloseSourceStream(movie);
        }
        if (fileName == nullptr) {
            WriteLogUtf16(u"ムービーファイルオープン処理時に失敗しました");
        } else if (OpenPlatformMovie(movie, fileName, outWidth, outHeight, async) < 0) {
            WriteLogUtf16(u"ムービーファイルオープン処理時にエラーが発生しました");
        } else {
            movie->width = movie->frameImage.width;
            movie->height = movie->frameImage.height;
            movie->currentFrameImage = &movie->frameImage;
            opened = true;
        }
    }
    // The async load is ended whether or not the open succeeded, before any failure deletes the
    // handle.
    if (async) {
        EndHandleAsyncLoad(handle);
    }
    if (!opened) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    // Every opened movie starts stopped, with play type 1 and volume 10000.
    movie->newFrame = 0;
    movie->stopped = 1;
    movie->playing = 0;
    movie->playType = 1;
    movie->volume = 10000;
    return handle;
}

MovieHandle *GetMovieHandleData(DxHandleValue handle) {
    return CheckMovie(handle);
}

int PlayMovieHandle(DxHandleValue handle, int playType, int resumeOnly) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    if (playType == -1) {
        // -1 repeats the movie's last play type. Bit 2 of the type makes UpdateMovieFrame loop the
        // picture.
        playType = movie->playType;
    }
    if (playType == 0) {
        playType = 1; // a movie never plays in the waiting mode
    }
    // Only a stopped movie starts. With resumeOnly 1, only a movie that was paused with playing
    // kept set will start, which is how ResumeAllMovies follows PauseAllMovies.
    if (!movie->stopped || (resumeOnly == 1 && !movie->playing)) {
        return 0;
    }
    movie->newFrame = 0;
    movie->stopped = 0;
    movie->playType = playType;
    movie->playing = 1;
    if (movie->isTheora) {
        // The clock restarts at the start of the decoder's current frame, so the time spent paused
        // is never counted.
        movie->lastClockUs = GetMicrosecondCount();
        movie->movieTimeUs = FrameStartUs(movie, GetTheoraTimeFrame(movie->decoder));
        // The sound takes the play type only when it is longer than the picture. Otherwise it
        // plays once.
        MovieSoundPlay(movie->audioHandle, movie->audioLonger ? playType : 1, 0);
    } else {
        PlayPlatformMovie(movie, playType);
    }
    return 0;
}

int PauseMovieHandle(DxHandleValue handle, int keepPlaying) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    // Pausing a stopped movie does nothing. When the platform pause fails, the state is left as it
    // was and 0 is still returned.
    if (movie->stopped) {
        return 0;
    }
    if (movie->isTheora) {
        MovieSoundStop(movie->audioHandle);
        UpdateMovieFrame(handle); // the frame catches up before the clock stops
    } else if (PausePlatformMovie(movie) < 0) {
        return 0;
    }
    movie->stopped = 1;
    // With keepPlaying, the movie stays marked as playing so a resume-only play picks it up.
    if (!keepPlaying) {
        movie->playing = 0;
    }
    return 0;
}

int SeekMovieHandleMs(DxHandleValue handle, int milliseconds) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    movie->newFrame = 0;
    if (!movie->isTheora) {
        return SeekPlatformMovieMs(movie, milliseconds) < 0 ? -1 : 0;
    }
    // A time at or past the movie's length is refused.
    if (milliseconds >= movie->totalMs) {
        return -1;
    }
    SeekTheoraTimeUs(movie->decoder, static_cast<int64_t>(milliseconds) * 1000);
    // The movie clock snaps to the start of the frame the decoder landed on, which is not always
    // the exact time asked for.
    movie->movieTimeUs = FrameStartUs(movie, GetTheoraTimeFrame(movie->decoder));
    // The sound is stopped and restarted only while playing. Its position is set in either case,
    // so a later play starts at the new place.
    if (movie->playing) {
        MovieSoundStop(movie->audioHandle);
    }
    MovieSoundSetPositionMs(movie->audioHandle, milliseconds);
    if (movie->playing) {
        MovieSoundPlay(movie->audioHandle, 1, 0);
    }
    return 0;
}

int SetMovieHandleRate(DxHandleValue handle, double rate) {
    MovieHandle *movie = CheckMovie(handle);
    // This test rejects zero, negative rates and NaN.
    if (movie == nullptr || !(rate > 0.0)) {
        return -1;
    }
    if (!movie->isTheora) {
        SetPlatformMovieRate(movie, rate);
        return 0;
    }
    movie->rate = rate;
    if (movie->audioHandle != -1) {
        // A Theora rate also shifts the sound's frequency from its base. Example: 44,100 at rate
        // 1.5 becomes 66,150.
        MovieSoundSetFrequency(static_cast<int>(movie->audioBaseFrequency * rate), movie->audioHandle);
    }
    return 0;
}

int GetMovieHandleState(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    // For Theora movies the state is the playing flag: 1 while playing, 0 otherwise.
    return movie->isTheora ? movie->playing : GetPlatformMovieState(movie);
}

int GetMovieFrameCount(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    return movie->isTheora ? movie->frameCount : GetPlatformFrameCount(movie);
}

int GetMovieHandlePositionMs(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    if (!movie->isTheora) {
        return GetPlatformMoviePositionMs(movie);
    }
    // The decoder is brought up to date first. Example: frame 50 at 25 fps gives 2,000 ms.
    UpdateMovieFrame(handle);
    return SaturateToInt(static_cast<double>(static_cast<int64_t>(GetTheoraTimeFrame(movie->decoder)) * 1000) /
                         movie->fps);
}

int GetMovieFrameTimeUs(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    // Example: 25 fps gives 40,000 µs per frame.
    return movie->isTheora ? SaturateToInt(1000000.0 / movie->fps) : GetPlatformFrameTimeUs(movie);
}

int FlagMovieSurfaceLost(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    if (movie->isTheora) {
        FlagTheoraSurfaceLost(movie->decoder);
    }
    // The graph's texture was made anew: the next update delivers the frame again.
    movie->frameShown = 0;
    return 0;
}

int UpdateMovieFrame(DxHandleValue handle) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    if (!movie->isTheora) {
        UpdatePlatformMovieFrame(movie);
        return 0;
    }
    TheoraInfo info{};
    GetTheoraInfo(movie->decoder, &info);
    const int n = info.frameCount;
    if (!movie->stopped) {
        const int64_t now = GetMicrosecondCount();
        // The wall time since the last update, scaled by the rate, moves the movie clock. The
        // target frame is derived from that clock.
        movie->movieTimeUs += ScaleMovieTime(now - movie->lastClockUs, movie->rate);
        movie->lastClockUs = now;
        // Passing through uint32_t keeps the frame number from being negative.
        int64_t frame = static_cast<uint32_t>(MovieFrameAtTime(movie->movieTimeUs, movie->fps));
        const bool loop = (movie->playType & 2) != 0;
        if (frame >= n) {
            // Past the end, a looping movie wraps and any other movie holds its last frame.
            // Example: n = 100 and frame 130 gives 30 when looping, 99 otherwise.
            frame = loop ? frame % n : n - 1;
        }
        const int current = GetTheoraTimeFrame(movie->decoder);
        if (frame != current) {
            movie->newFrame = 1;
            if (frame > current) {
                AdvanceTheoraFrames(movie->decoder, static_cast<int>(frame - current));
            } else {
                // A smaller target means the picture wrapped. The decoder runs forward through the
                // end: current 95, target 3 and n = 100 advance 8 frames.
                AdvanceTheoraFrames(movie->decoder, static_cast<int>(n - current + frame));
                if (!movie->audioLonger) {
                    MovieSoundPlay(movie->audioHandle, 1, 1);
                }
            }
            movie->lastFrameChangeUs = now;
        } else if (frame == n - 1 && !loop &&
                   (movie->audioHandle == -1 || MovieSoundIsPlaying(movie->audioHandle) != 1)) {
            movie->playing = 0;
            movie->stopped = 1;
        }
    }
    // The callback runs on every update, stopped or not. The Graph callback itself skips frames it
    // has already shown.
    if (movie->frameCallback != nullptr) {
        movie->frameCallback(movie, movie->callbackUserValue);
        movie->callbackRan = 1;
    }
    return 0;
}

int SetMovieFrameCallback(DxHandleValue handle, int userValue) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    movie->callbackUserValue = userValue;
    // The user value is the Graph handle that UpdateMovieGraphFrameCallback receives as its graph.
    movie->frameCallback = UpdateMovieGraphFrameCallback;
    return 0;
}

namespace {

int ForEachMovie(int (*action)(DxHandleValue)) {
    if (!movieSystemStarted) {
        return -1;
    }
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeMovie);
    // Visits every filled slot between the lowest and highest slot in use. The results of the
    // action are ignored.
    for (int slot = table->lowestSlot; slot <= table->highestSlot; slot++) {
        HandleHeader *block = table->slots != nullptr ? table->slots[slot] : nullptr;
        if (block != nullptr) {
            action(block->handle);
        }
    }
    return 0;
}

} // namespace

int PauseAllMovies() {
    // Pauses with keepPlaying 1, so ResumeAllMovies restarts exactly the movies that were playing.
    return ForEachMovie([](DxHandleValue h) { return PauseMovieHandle(h, 1); });
}

int ResumeAllMovies() {
    return ForEachMovie([](DxHandleValue h) { return PlayMovieHandle(h, -1, 1); });
}

int SetMovieHandleVolume(DxHandleValue handle, int volume) {
    MovieHandle *movie = CheckMovie(handle);
    if (movie == nullptr) {
        return -1;
    }
    // A Theora volume is always stored. A platform volume is stored only when the player accepts
    // it. Either way the result is 0.
    if (movie->isTheora) {
        MovieSoundSetVolumeLevel(volume, movie->audioHandle);
        movie->volume = volume;
    } else if (SetPlatformMovieVolume(movie, volume) >= 0) {
        movie->volume = volume;
    }
    return 0;
}

namespace {

// Direct3D 9: a Theora frame for a texture graph goes through a device
// surface of the movie that the back end copies into the graph. false when
// the back end makes no surface or the copy fails (the RGB image serves then).
bool ShowTheoraFrameThroughSurface(MovieHandle *movie, int graph) {
    // Right-half-alpha frames must take the RGB path, where the alpha half is split off.
    if (movie->settings.rightHalfAlpha) {
        return false;
    }
    GraphHandleData *data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr || !data->image->format.texture ||
        AttachTheoraDeviceSurface(movie->decoder, movie->width, movie->height) < 0) {
        return false;
    }
    UpdateTheoraFrameImage(movie->decoder, 0, 0, 1, 0);
    // The surface path is used only once the decoder reports a ready surface. Otherwise the caller
    // falls back to the RGB image.
    if (!movie->decoder->surfaceReady || GetTheoraDeviceSurface(movie->decoder) == nullptr) {
        return false;
    }
    MovieFrame picture{};
    picture.width = movie->width;
    picture.height = movie->height;
    picture.surfaceMovie = movie;
    return UpdateMovieGraphFrame(&picture, graph) == 0;
}

} // namespace

int UpdateMovieGraphFrameCallback(MovieHandle *movie, int graph) {
    int frame = -1;
    if (movie->isTheora) {
        frame = GetTheoraTimeFrame(movie->decoder);
        // A Theora picture goes to the Graph once per frame; a platform
        // picture whenever the player calls.
        if (movie->frameShown && frame == movie->shownFrame) {
            return 0;
        }
        if (ShowTheoraFrameThroughSurface(movie, graph)) {
            movie->frameShown = 1;
            movie->shownFrame = frame;
            return 0;
        }
        // The fallback reads the decoder's current RGB image.
        movie->currentFrameImage = GetTheoraFrameImage(movie->decoder);
    }
    if (movie->currentFrameImage == nullptr || movie->currentFrameImage->pixels == nullptr) {
        return -1;
    }
    MovieFrame picture{};
    picture.image = movie->currentFrameImage;
    // The Graph gets only the left, visible half: a 640-wide right-half-alpha frame is sent as 320
    // wide.
    picture.width = movie->settings.rightHalfAlpha ? movie->width / 2 : movie->width;
    picture.height = movie->height;
    picture.alphaHalf = movie->settings.rightHalfAlpha;
    if (UpdateMovieGraphFrame(&picture, graph) < 0) {
        return -1;
    }
    movie->frameShown = 1;
    // For platform movies the value stays at -1, so every call sends the picture again.
    movie->shownFrame = frame;
    return 0;
}

void InstallMovieLayer() {
    MovieLayer.InitMovieSystem = InitMovieSystem;
    MovieLayer.TerminateMovieSystem = TerminateMovieSystem;
    MovieLayer.PauseAllMovies = PauseAllMovies;
    MovieLayer.ResumeAllMovies = ResumeAllMovies;
    // Movies that the Theora decoder refuses play through the platform's
    // media framework.
    SetMediaFoundationPlatform(PlatformMediaFoundation());
}
