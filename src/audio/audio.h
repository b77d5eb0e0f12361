// Sound effects and music: one mixer on one SDL device stream.
//
// Usage: audio_open once SDL and the pack are up (it loads the sound bank; 0
// means no sound, and every other call is then harmless), audio_reload_bank
// after a new pack replaced the old one, apply_audio_settings whenever the
// save record's sound options change, then sfx_trigger / audio_play_key for
// effects and music_select once a frame with the music the scene wants (""
// for silence; the same key again changes nothing). audio_pause_device(1)
// while the window is minimised, unfocused or in the background, (0) when it
// is back.
// audio_close frees everything. audio_test_run is "--audiotest" on its own.
//
// Threads: all calls come from the main thread; the mixer runs on SDL's
// audio thread and sees voices and music only under the stream's lock, and
// the gains as atomics. Sounds and music are read from the loaded pack
// (data); the module owns the decoded PCM.
#pragma once

#ifndef KBL_LAYER_AUDIO
#error "audio/audio.h: this library may not use src/audio/ (the layer rules are in CMakeLists.txt)"
#endif

int audio_open();
// Closes the device and frees the bank and the music; audio_open may follow.
void audio_close();
int audio_is_open();
void audio_pause_device(int pause);
// 1 while the device is paused (focus lost, minimised, in the background).
int audio_device_paused();
void sfx_trigger(int slot);
void audio_play_key(const char *key);
void music_select(const char *key);
void audio_reload_bank();
void apply_audio_settings();
int audio_test_run();
