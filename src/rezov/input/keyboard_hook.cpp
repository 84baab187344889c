/*
 * Reports that no keyboard hook exists: enabling logs a message and returns 0, disabling clears
 * the handle and returns 1.
 */
#include "rezov/input/keyboard_hook.h"

#include "rezov/base/log.h"

extern "C" int SetMSGHookDll(void * /*window*/, void **hook, int enable) {
    if (enable != 0) {
        WriteLogUtf16(u"キーボードフックはこのシステムでは使用できません\n");
        if (hook != nullptr) {
            *hook = nullptr;
        }
        return 0;
    }
    if (hook == nullptr) {
        return 0;
    }
    *hook = nullptr;
    return 1;
}
