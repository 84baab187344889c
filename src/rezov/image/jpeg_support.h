// What the JPEG decoder and writer share: libjpeg's error manager with an
// exit that long-jumps back to the caller, and its messages sent to the
// layer's log instead of standard error.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Fills the standard error manager and replaces its exit and message output.
void InstallJpegErrorExit(JpegErrorExit *exit);
void JpegMessageToLog(j_common_ptr cinfo);
void JpegExitByJump(j_common_ptr cinfo);
