/*
 * Captures the current draw screen into a temporary drawable graph and writes it as PNG to path
 * plus ".tmp". Only after a successful write is that file renamed over path. The graph is deleted
 * whether or not the capture succeeded. Any failure removes the temporary file and returns false,
 * so a half-written file never takes the final name.
 */
#include "game/scene/screenshot_file.h"

#include <filesystem>
#include <system_error>

#include "rezov/file/path_resolve.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/screen_capture.h"

bool SaveScreenshotFile(const std::string &path, int32_t width, int32_t height) {
    const DxHandleValue graph = CreateDrawableGraph(width, height, 0);
    if (graph == -1) {
        return false;
    }
    const std::string temporary = path + ".tmp";
    bool written = false;
    if (CaptureDrawScreenToGraph(width, height, graph) == 0) {
        written = SaveGraphPngW(graph, width, height, Utf8ToUtf16(temporary).c_str()) == 0;
    }
    DeleteGraph(graph);
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, path, error);
        written = !error;
    }
    if (!written) {
        std::filesystem::remove(temporary, error);
    }
    return written;
}
