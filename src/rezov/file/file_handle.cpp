/*
 * Manages "File" handles that read either through a stream or through a loaded image, either at
 * once or through the async load queue. OpenFileHandle adds a handle and either opens its stream
 * directly or packs the full path into a request whose worker, OpenRequestBody, opens it later;
 * ReadFileHandle likewise reads at once or queues ReadRequestBody. Each worker waits for the
 * handle's load to begin, stores its result on the handle and then ends the load, marking a failed
 * open for deletion. FileHandleTerm and FileHandleDump are the handle type's hooks, and
 * InitFileAccess must register the type before handles are added, which OpenFileHandle does on
 * demand.
 */
#include "rezov/file/file_handle.h"

#include <cstring>
#include <string>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/base/wide_path.h"
#include "rezov/file/full_path.h"

namespace {

// Set to 1 between InitFileAccess and TermFileAccess; a second start, or a stop without a start,
// returns -1.
int fileAccessStarted = 0;

FileHandleData *FileDataOf(DxHandleValue handle) {
    return reinterpret_cast<FileHandleData *>(GetHandleData(handle));
}

// The result is stored on the handle before EndHandleAsyncLoad runs, so it is in place when the
// load is seen as ended.
void FinishHandleLoad(DxHandleValue handle, int result, bool deleteHandle) {
    if (FileHandleData *file = FileDataOf(handle)) {
        file->header.asyncLoadResult = result;
        if (deleteHandle) {
            // Freed by the main thread once the load has ended.
            file->header.deleteAfterLoad = 1;
        }
    }
    EndHandleAsyncLoad(handle);
}

void OpenRequestBody(AsyncLoadRequest *request) {
    int position = 0;
    DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const char16_t *path = UnpackAsyncWideString(request->parameters, &position);
    int asyncRead = UnpackAsyncInt(request->parameters, &position);
    // When the wait fails, the request ends here with no result stored and the load left as it is.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    // fromWorker is 1 because the pending load being waited on is this worker itself. A null path
    // opens the empty string.
    int result = OpenFileHandleBody(handle, path != nullptr ? path : u"", asyncRead, 1);
    FinishHandleLoad(handle, result, result < 0);
}

int64_t ReadFileHandleBody(FileHandleData *file, void *destination, size_t bytes) {
    if (file->access.read == nullptr) {
        return -1; // the open did not succeed
    }
    return file->access.read(destination, 1, bytes, file->data);
}

void ReadRequestBody(AsyncLoadRequest *request) {
    int position = 0;
    DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    auto *destination =
        reinterpret_cast<void *>(static_cast<uintptr_t>(UnpackAsyncInt64(request->parameters, &position)));
    auto bytes = static_cast<size_t>(UnpackAsyncInt64(request->parameters, &position));
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    FileHandleData *file = FileDataOf(handle);
    int64_t result = file != nullptr ? ReadFileHandleBody(file, destination, bytes) : -1;
    FinishHandleLoad(handle, static_cast<int>(result), false);
}

// Enters a request packed by pack (called twice: to measure, then to write)
// and records it on the handle. 0, or -1 when it could not be entered.
template <typename Pack> int EnterRequest(DxHandleValue handle, AsyncLoadBody body, Pack pack) {
    // The first call, with a null block, only measures the size; a false from pack, such as a
    // string that cannot be packed, stops before anything is allocated.
    int size = 0;
    if (!pack(nullptr, &size)) {
        return -1;
    }
    AsyncLoadRequest *request = AllocAsyncLoadRequest(size);
    if (request == nullptr) {
        return -1;
    }
    request->body = body;
    int position = 0;
    pack(request->parameters, &position);
    // A request the queue refuses is freed here, so the caller only has to delete the handle.
    if (AddAsyncLoadRequest(request) != 0) {
        FreeAsyncLoadRequest(request);
        return -1;
    }
    // Ties the request's slot to the handle, so later checks of the handle wait for it.
    BeginHandleAsyncLoad(handle, request->slot);
    return 0;
}

int FileHandleTerm(HandleHeader *block) {
    auto *file = reinterpret_cast<FileHandleData *>(block);
    // Stream handles close their stream. Other kinds close through their accessor and free the
    // image only when releaseImage is set; otherwise the image is left to its owner.
    if (file->kind == kFileHandleStream) {
        if (file->stream != 0) {
            StreamClose(file->stream);
            file->stream = 0;
        }
    } else if (file->image != nullptr) {
        if (file->access.close != nullptr) {
            file->access.close(file->data);
        }
        if (file->releaseImage) {
            DXFREE(file->image);
        }
        file->image = nullptr;
    }
    return 0;
}

int FileHandleDump(HandleHeader *block) {
    auto *file = reinterpret_cast<FileHandleData *>(block);
    // The size is the image size for a whole-file handle. A stream's size is found by seeking to
    // the end and back to the saved position, so the dump does not move the read position.
    int64_t size = file->kind == kFileHandleWholeFile ? file->imageSize : 0;
    int64_t position = 0;
    if (file->access.tell != nullptr) {
        position = file->access.tell(file->data);
        if (file->kind == kFileHandleStream) {
            file->access.seek(file->data, 0, kSeekEnd);
            size = file->access.tell(file->data);
            file->access.seek(file->data, position, kSeekStart);
        }
    }
    const char16_t *format = file->kind == kFileHandleStream
                                 ? u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld"
                                 : u"Handle:0x%08x Type:FullyLoad FileSize:%lld CurrentPos:%lld";
    PrintLogUtf16(format, block->handle, static_cast<long long>(size), static_cast<long long>(position));
    return 0;
}

} // namespace

int InitFileAccess() {
    if (fileAccessStarted) {
        return -1;
    }
    WriteLogUtf8("ファイルアクセス処理の初期化...");
    if (InitHandleType(kHandleTypeFile, sizeof(FileHandleData), kFileHandleMaximum, nullptr, FileHandleTerm,
                       FileHandleDump, u"File") != 0) {
        WriteLogUtf8("失敗\n");
        return -1;
    }
    WriteLogUtf8("成功\n");
    fileAccessStarted = 1;
    return 0;
}

int TermFileAccess() {
    if (!fileAccessStarted) {
        return -1;
    }
    TermHandleType(kHandleTypeFile);
    fileAccessStarted = 0;
    return 0;
}

int OpenFileHandleBody(DxHandleValue handle, const char16_t *path, int asyncRead, int fromWorker) {
    // The worker path checks without waiting; the direct path waits for any pending load on the
    // handle.
    FileHandleData *file = reinterpret_cast<FileHandleData *>(fromWorker ? CheckHandleNoWait(kHandleTypeFile, handle)
                                                                         : CheckHandle(kHandleTypeFile, handle));
    if (file == nullptr) {
        return -1;
    }
    // Only stream handles open a stream here; other kinds report success without opening anything.
    if (file->kind != kFileHandleStream) {
        return 0;
    }
    // Any nonzero asyncRead is passed to StreamOpen as 1.
    StreamHandle stream = StreamOpen(path, asyncRead != 0 ? 1 : 0);
    if (stream == 0) {
        return -1;
    }
    // The stream accessors are copied into the handle with data set to the stream, so reads, dumps
    // and term go through them.
    file->access = *GetFileStreamFunctions();
    file->stream = stream;
    file->data = stream;
    return 0;
}

DxHandleValue OpenFileHandle(const char16_t *path, int async) {
    if (!fileAccessStarted) {
        InitFileAccess();
    }
    DxHandleValue handle = AddHandle(kHandleTypeFile, 0, -1);
    // A negative value from AddHandle is reported as 0, this function's failure value.
    if (handle < 0) {
        return 0;
    }
    FileDataOf(handle)->kind = kFileHandleStream;
    if (!async) {
        if (OpenFileHandleBody(handle, path, 0, 0) == 0) {
            return handle;
        }
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    // The worker runs later, when the current directory may have changed.
    std::u16string full(std::char_traits<char16_t>::length(path) + 1536 + 2, u'\0');
    ConvertToFullPath(path, full.data(), full.size() * sizeof(char16_t), nullptr);
    const char16_t *fullPath = full.c_str();
    // EnterRequest calls this twice, once to measure and once to write, so it must pack the same
    // fields both times; the final 0 is the asyncRead value that the worker unpacks.
    auto pack = [handle, fullPath](void *block, int *position) {
        PackAsyncInt(block, position, handle);
        if (PackAsyncWideString(block, position, fullPath) < 0) {
            return false;
        }
        PackAsyncInt(block, position, 0);
        return true;
    };
    if (EnterRequest(handle, OpenRequestBody, pack) != 0) {
        DeleteHandle(handle, 0, 0);
        return 0;
    }
    return handle;
}

int64_t ReadFileHandle(DxHandleValue handle, void *destination, size_t bytes, int async) {
    // Waits for a pending open or read of the handle first.
    auto *file = reinterpret_cast<FileHandleData *>(CheckHandle(kHandleTypeFile, handle));
    // A handle whose asynchronous open failed is only waiting to be freed.
    if (file == nullptr || file->header.deleteAfterLoad) {
        return -1;
    }
    // The direct path returns the read's byte count. The queued path returns 0 once the request is
    // entered, and the count later lands on the handle as its load result.
    if (!async) {
        return ReadFileHandleBody(file, destination, bytes);
    }
    auto pack = [handle, destination, bytes](void *block, int *position) {
        PackAsyncInt(block, position, handle);
        PackAsyncInt64(block, position, static_cast<int64_t>(reinterpret_cast<uintptr_t>(destination)));
        PackAsyncInt64(block, position, static_cast<int64_t>(bytes));
        return true;
    };
    return EnterRequest(handle, ReadRequestBody, pack) == 0 ? 0 : -1;
}

DxHandleValue OpenFileForRead(const void *path) {
    WidePath wide(path);
    // WidePath gives null when the path cannot be converted; that is reported as -1 here, while
    // OpenFileHandle reports its own failures as 0.
    if (wide.get() == nullptr) {
        return -1;
    }
    return OpenFileHandle(wide.get(), GetAsyncLoadFlag());
}

int64_t GetFileSizeByName(const void *path) {
    WidePath wide(path);
    if (wide.get() == nullptr) {
        return -1;
    }
    StreamHandle stream = StreamOpen(wide.get(), 0);
    if (stream == 0) {
        return -1;
    }
    // The size comes from seeking to the end, so a stream is opened only for this and closed
    // again.
    StreamSeek(stream, 0, kSeekEnd);
    int64_t size = StreamTell(stream);
    StreamClose(stream);
    return size;
}

int CloseFileHandle(DxHandleValue handle) {
    // Only "File" handles: another type's handle is never deleted here.
    if (handle < 0 || HandleTypeOf(handle) != kHandleTypeFile) {
        return -1;
    }
    return DeleteHandle(handle, GetAsyncLoadFlag() ? 1 : 0, 0);
}

int64_t ReadFileData(void *destination, size_t bytes, DxHandleValue handle) {
    return ReadFileHandle(handle, destination, bytes, GetAsyncLoadFlag());
}

FindHandle FindFirstFileByName(const void *pattern, FindFileDataNarrow *out) {
    WidePath wide(pattern);
    if (wide.get() == nullptr) {
        return -1;
    }
    FindFileData found;
    // Without out the search runs with no result record, and nothing is converted.
    FindHandle find = StreamFindFirst(wide.get(), out != nullptr ? &found : nullptr);
    if (find != -1 && out != nullptr) {
        // The name buffer is zeroed first, so the converted name is terminated even when the
        // conversion writes fewer bytes; the other fields are copied across unchanged.
        std::memset(out->name, 0, sizeof out->name);
        ConvertStringCharCode(found.name, -1, kCharCodeUtf16LE, out->name, sizeof out->name, CurrentCharCodeFormat);
        out->directory = found.directory;
        out->size = found.size;
        out->creationTime = found.creationTime;
        out->lastWriteTime = found.lastWriteTime;
    }
    return find;
}

int FindCloseFile(FindHandle find) {
    return StreamFindClose(find);
}
