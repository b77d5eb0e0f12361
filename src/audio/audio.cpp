// Sound: the device stream, effects and music. Interim version: the mixer,
// the sound bank and the music streams come with the sound work; until then
// the game runs silent and every call is harmless.
#include "audio/audio.h"

#include "app/app.h"

#include <SDL3/SDL.h>
#include <cstdio>

static const char *s_music_key = "";

int audio_open() {
    SDL_Log("audio: sound output is not available in this build");
    return 0;
}

int audio_is_open() { return 0; }
void audio_pause_device(int) {}
void sfx_trigger(int) {}
void sfx_play_key(const char *) {}

void music_select(const char *key) { s_music_key = key ? key : ""; }

void audio_reload_bank() {}
void apply_audio_settings() {}

int audio_test_run() {
    audio_open();
    printf("audiotest dev=%u sfx loaded=%d music=%s vb=%p\n", 0u, 0, s_music_key, (void *)nullptr);
    return 0;
}
