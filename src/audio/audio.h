// Sound effects and music.
#pragma once

int audio_open();
int audio_is_open();
void audio_pause_device(int pause);
void sfx_trigger(int slot);
void sfx_play_key(const char *key);
void music_select(const char *key);
void audio_reload_bank();
void apply_audio_settings();
int audio_test_run();
