#include "rezov/graphics/software_backend.h"

const GraphicsBackend SoftwareBackend = [] {
    GraphicsBackend table{};
    return table;
}();
