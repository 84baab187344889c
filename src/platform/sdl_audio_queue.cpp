/*
 * Wraps a second SDL playback device in push mode: with no callback, SDL plays whatever
 * SdlAudioQueuePut appends. Each open takes its own reference on SDL's audio subsystem and each
 * close releases it, so the subsystem stays up while any queue or other user holds it.
 * SdlAudioQueueFrames turns SDL's queued byte count back into frames.
 */
#include "platform/sdl_audio_queue.h"

#include <SDL.h>

struct SdlAudioQueue {
    SDL_AudioDeviceID device;
    uint32_t frameBytes;
};

SdlAudioQueue *SdlAudioQueueOpen(int channels, int rate) {
    // Channel counts above 8 are refused before SDL sees them.
    if (channels <= 0 || channels > 8 || rate <= 0) {
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    wanted.callback = nullptr; // queued
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        // Balances the SDL_InitSubSystem above, so a failed open leaves the subsystem's reference
        // count unchanged.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Two bytes per channel for 16-bit samples; no change flags were passed, so SDL converts to
    // exactly this format.
    auto *queue = new SdlAudioQueue{device, static_cast<uint32_t>(channels) * 2};
    return queue;
}

void SdlAudioQueueClose(SdlAudioQueue *queue) {
    if (queue == nullptr) {
        return;
    }
    SDL_CloseAudioDevice(queue->device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete queue;
}

int SdlAudioQueuePut(SdlAudioQueue *queue, const int16_t *samples, uint32_t frames) {
    if (queue == nullptr || samples == nullptr) {
        return -1;
    }
    // The byte count is frames times frame size; in stereo, 1024 frames are 4096 bytes.
    return SDL_QueueAudio(queue->device, samples, frames * queue->frameBytes) == 0 ? 0 : -1;
}

uint32_t SdlAudioQueueFrames(SdlAudioQueue *queue) {
    // Integer division drops any partial trailing frame.
    return queue != nullptr ? SDL_GetQueuedAudioSize(queue->device) / queue->frameBytes : 0;
}

void SdlAudioQueuePause(SdlAudioQueue *queue, int pause) {
    if (queue != nullptr) {
        SDL_PauseAudioDevice(queue->device, pause);
    }
}

void SdlAudioQueueClear(SdlAudioQueue *queue) {
    if (queue != nullptr) {
        SDL_ClearQueuedAudio(queue->device);
    }
}
