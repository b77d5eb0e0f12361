// What only the audio library's own code and its tests share: the mixer's
// records and the hooks through which the tests look at the bank, the voices
// and the music cache and run the mixer without a device. Like the public
// calls, these belong to the main thread.
#pragma once
#if !defined(KBL_INSIDE_AUDIO) && !defined(KBL_INSIDE_TESTS)
#error "audio/audio_internal.h: other libraries may not use src/audio/ internal headers"
#endif

#include "audio/audio.h"

#include <cstddef>
#include <cstdint>

#define AUDIO_RATE 44100
#define AUDIO_SLOTS 32
#define AUDIO_VOICES 16
#define AUDIO_MUSIC_CACHE 4

// Sound effect PCM in the output format (16-bit stereo, 44100 Hz); empty when data is null.
struct SoundSlot {
    int16_t *data;
    uint32_t size;  // bytes
};

struct Voice {
    int slot;       // 0 when free (slot 0 never holds a sound)
    uint32_t pos;   // bytes into the slot's data
};

struct MusicEntry {
    char key[32];
    uint8_t *ogg;       // encoded data (Ogg music)
    uint32_t ogg_size;
    int16_t *pcm;       // converted PCM (WAV music)
    uint32_t pcm_frames;
    int pinned;
};

// Loads every effect of the slot table from the loaded pack.
void audio_bank_load();
// Stops the music and forgets the music cache (a new pack is coming in).
void audio_music_reset();

// Converts 16-bit PCM of 1 or 2 channels at `rate` to the output format
// (AUDIO_RATE, stereo); a new heap block, or null.
int16_t *audio_resample(const int16_t *in, int frames, int channels, int rate, uint32_t *out_frames);
// Slot of an effect's key ("jump"), or -1.
int audio_slot_of_key(const char *key);
// The mixer's work for `frames` stereo frames: the device's callback calls it
// under the stream's lock; the tests call it without a device.
void audio_mix(int16_t *out, int frames);

// ---------------------------------------------------------------- test hooks

const char *audio_current_music();
const SoundSlot *audio_slot(int slot);
int audio_busy_voices();
const MusicEntry *audio_cache_entry(int i);
