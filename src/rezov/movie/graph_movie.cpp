/*
 * Finds the movie that a Graph's image shows and passes each movie call on to it through Forward.
 * A missing Graph or image gives -1, and an image with no movie gives 0 without making any call.
 */
#include "rezov/movie/graph_movie.h"

#include "rezov/graphics/graph_handle.h"
#include "rezov/movie/movie_handle.h"

namespace {

// The Graph's movie handle: -1 when none, -2 for a bad Graph.
DxHandleValue MovieOfGraph(DxHandleValue graph) {
    // A Graph without an image counts as bad. -2 is used for that case so it stays apart from the
    // image's own -1, which means no movie.
    GraphHandleData *data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr) {
        return -2;
    }
    return data->image->movie;
}

template <typename Call> int Forward(DxHandleValue graph, Call call) {
    const DxHandleValue movie = MovieOfGraph(graph);
    if (movie == -2) {
        return -1;
    }
    // Here -2 has already become -1, so a real movie handle is never mistaken for one of these
    // markers.
    return movie == -1 ? 0 : call(movie);
}

} // namespace

int PlayGraphMovie(DxHandleValue graph) {
    // Plays with type 1 and resumeOnly 0, so a stopped movie always starts. PauseGraphMovie passes
    // keepPlaying 0, so ResumeAllMovies will not restart that movie later.
    return Forward(graph, [](DxHandleValue m) { return PlayMovieHandle(m, 1, 0); });
}

int PauseGraphMovie(DxHandleValue graph) {
    return Forward(graph, [](DxHandleValue m) { return PauseMovieHandle(m, 0); });
}

int SeekGraphMovie(DxHandleValue graph, int milliseconds) {
    return Forward(graph, [milliseconds](DxHandleValue m) { return SeekMovieHandleMs(m, milliseconds); });
}

int SetGraphMovieSpeed(DxHandleValue graph, double speed) {
    return Forward(graph, [speed](DxHandleValue m) { return SetMovieHandleRate(m, speed); });
}

int GetGraphMovieState(DxHandleValue graph) {
    // The plain movie functions already take one handle and return int, so they are passed
    // directly with no lambda.
    return Forward(graph, GetMovieHandleState);
}

int SetGraphMovieVolume(int volume, DxHandleValue graph) {
    return Forward(graph, [volume](DxHandleValue m) { return SetMovieHandleVolume(m, volume); });
}

int GetGraphMovieFrameCount(DxHandleValue graph) {
    return Forward(graph, GetMovieFrameCount);
}

int TellGraphMovie(DxHandleValue graph) {
    return Forward(graph, GetMovieHandlePositionMs);
}

int GetGraphMovieFrameTime(DxHandleValue graph) {
    return Forward(graph, GetMovieFrameTimeUs);
}
