// Sound effects and music: one mixer on one SDL device stream.
//
// Usage: audio_open once SDL and the pack are up (it loads the sound bank; 0
// means no sound, and every other call is then harmless), audio_reload_bank
// after a new pack replaced the old one, apply_audio_settings whenever the save record's sound
// options change, then sfx_trigger / sfx_play_key for effects and music_select
// once a frame with the music the scene wants ("" for silence; the same key
// again changes nothing). audio_close frees everything. All calls come from
// the main thread; the mixer runs on SDL's audio thread and sees voices and
// music only under the stream's lock, and the gains as atomics. Sounds and
// music are read from the loaded pack (data); the module owns the decoded PCM.
#pragma once

#ifndef KBL_LAYER_AUDIO
#error "audio/audio.h: this library may not use src/audio/ (the layer rules are in CMakeLists.txt)"
#endif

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

int audio_open();
// Closes the device and frees the bank and the music; audio_open may follow.
void audio_close();
int audio_is_open();
void audio_pause_device(int pause);
// 1 while the device is paused (focus lost, minimised, in the background).
int audio_device_paused();
void sound_bank_load();
void sfx_trigger(int slot);
void sfx_play_key(const char *key);
void music_select(const char *key);
// Stops the music and forgets the music cache (a new pack is coming in).
void music_reset();
void audio_reload_bank();
void apply_audio_settings();
int audio_test_run();

// Decodes a whole sound file image; null when unusable. Exposed for tests.
int16_t *audio_resample(const int16_t *in, int frames, int channels, int rate, uint32_t *out_frames);
int audio_slot_of_key(const char *key);
// The mixer's work for `frames` stereo frames, without a device. Exposed for tests.
void audio_mix(int16_t *out, int frames);
const char *audio_current_music();
const SoundSlot *audio_slot(int slot);
int audio_busy_voices();
const MusicEntry *audio_cache_entry(int i);
