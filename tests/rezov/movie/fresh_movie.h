// A movie handle in its unopened state: no graphs and no sound attached.
#pragma once

#include "rezov/movie/movie_handle.h"

namespace movie_test {

inline MovieHandle FreshMovie() {
    MovieHandle movie{};
    movie.lumaGraph = movie.chromaGraph = -1;
    movie.audioHandle = -1;
    return movie;
}

} // namespace movie_test
