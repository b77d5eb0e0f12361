// Sound effects and music. Effects are decoded whole into memory at bank load
// and mixed on 16 voices; music streams from Ogg data in memory (or plays a
// converted WAV) in an endless loop. Everything is mixed in the callback of
// one SDL device stream; the main thread changes voices and music only while
// holding the stream's lock.
#include "audio/audio_internal.h"

#include "data/data.h"

#include <SDL3/SDL.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Slot index to asset key. A null entry is a slot with no sound. Slot 0 is always null, so a voice
// whose slot is 0 counts as idle.
static const char *const AUDIO_SLOT_KEYS[AUDIO_SLOTS] = {
    nullptr, "jump", "break", "zindle_jump", "eat01", "eat02", "eat03", "eat04", "eat05", "eat06", "eat07",
    "eat08", "eat_enemy", "eat_pow", "miss", "bound", "balloon", "candle", "hat", nullptr, nullptr, nullptr,
    nullptr, nullptr, "select", "decide", "cancel", "gameover", "hiscore", "eat_item", "st8_warning", nullptr,
};

// State shared by the main thread and the audio callback. The voices, decoder and pcm fields are
// read by the callback, so the main thread changes them only while holding the stream lock.
struct AudioState {
    SDL_AudioStream *stream;
    SDL_AudioDeviceID device;
    SoundSlot slots[AUDIO_SLOTS];
    Voice voices[AUDIO_VOICES];
    MusicEntry cache[AUDIO_MUSIC_CACHE];
    int cache_cursor;
    int current;            // cache index of the playing music, -1 none
    stb_vorbis *decoder;
    // Points into the PCM buffer of the playing cache entry and does not own it. It is null while
    // an Ogg track plays.
    const int16_t *pcm;
    uint32_t pcm_frames;
    // Frame index into pcm. The mixer wraps it to 0 at pcm_frames.
    uint32_t pcm_pos;
    // current_key is what is playing. last_key is the last key requested, even one that failed to
    // load, and music_select compares against it to skip repeats.
    char current_key[32];
    char last_key[32];
};

static AudioState s_audio = {nullptr, 0, {}, {}, {}, 0, -1, nullptr, nullptr, 0, 0, "", ""};

// Mixer inputs: plain values read by the audio thread without the lock.
static std::atomic<int> s_sfx_on{1};
// Starting values only: apply_audio_settings overwrites all four.
static std::atomic<float> s_sfx_gain{0.8f};
static std::atomic<int> s_music_on{1};
static std::atomic<float> s_music_gain{0.55f};

// Without a stream there is no callback, so these calls become no-ops and the caller runs
// unlocked.
static void audio_lock() {
    if (s_audio.stream) SDL_LockAudioStream(s_audio.stream);
}
static void audio_unlock() {
    if (s_audio.stream) SDL_UnlockAudioStream(s_audio.stream);
}

// Linear search. A null key or an unknown key gives -1, and null table entries never match.
int audio_slot_of_key(const char *key) {
    for (int i = 0; i < AUDIO_SLOTS; i++)
        if (AUDIO_SLOT_KEYS[i] && key && !strcmp(AUDIO_SLOT_KEYS[i], key)) return i;
    return -1;
}

// ---------------------------------------------------------------- loading

int16_t *audio_resample(const int16_t *in, int frames, int channels, int rate, uint32_t *out_frames) {
    // Accepts only mono or stereo input at 4000 Hz or more. The output is always stereo at
    // AUDIO_RATE.
    if (!in || frames < 1 || channels < 1 || channels > 2 || rate < 4000) return nullptr;
    // The output length is frames scaled by AUDIO_RATE / rate, truncated. A source at half of
    // AUDIO_RATE turns 1000 frames into 2000.
    double n_real = (double)frames * AUDIO_RATE / rate;
    // Keeps n * 4, the byte size the caller stores, below 2^32.
    if (n_real > 0x3FFFFFFF) return nullptr;
    uint32_t n = (uint32_t)n_real;
    // Allocates at least 4 bytes, so n == 0 still returns a pointer, with *out_frames set to 0.
    int16_t *out = (int16_t *)malloc((size_t)(n ? n : 1) * 4);
    if (!out) return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        // Linear interpolation between source frames k and k2, with k2 clamped at the last frame.
        // With a source at half of AUDIO_RATE, i = 3 gives p = 1.5, k = 1, k2 = 2 and t = 0.5, the
        // average of frames 1 and 2.
        double p = (double)i * rate / AUDIO_RATE;
        int k = (int)p;
        if (k >= frames) k = frames - 1;
        int k2 = k + 1 < frames ? k + 1 : k;
        double t = p - k;
        for (int c = 0; c < 2; c++) {
            // Mono input is copied into both output channels.
            int ch = channels == 2 ? c : 0;
            double a = in[k * channels + ch], b = in[k2 * channels + ch];
            out[i * 2 + c] = (int16_t)(a + (b - a) * t);
        }
    }
    *out_frames = n;
    return out;
}

// Ogg is tried only when the pack has entries. It is decoded whole and resampled. On any failure
// the WAV of the same key is tried, and it is accepted only if it is already in the output format;
// otherwise the slot stays empty.
static void audio_load_slot(int slot, const char *key) {
    char name[64];
    size_t size = 0;
    if (g_pack.entry_count > 0) {
        SDL_snprintf(name, sizeof name, "audio/%s.ogg", key);
        uint8_t *file = asset_read(name, &size);
        if (file) {
            int channels = 0, rate = 0;
            short *pcm = nullptr;
            // stb_vorbis takes an int length, so a file over INT_MAX bytes counts as a failed
            // decode.
            int frames = size <= 0x7FFFFFFF ? stb_vorbis_decode_memory(file, (int)size, &channels, &rate, &pcm) : -1;
            free(file);
            uint32_t n = 0;
            int16_t *res = frames >= 1 ? audio_resample(pcm, frames, channels, rate, &n) : nullptr;
            // The decoded buffer is freed whether or not resampling worked, since only the
            // resampled copy is kept.
            free(pcm);
            if (res) {
                s_audio.slots[slot].data = res;
                // The size is in bytes, 4 per stereo 16-bit frame.
                s_audio.slots[slot].size = n * 4;
                return;
            }
        }
    }
    SDL_snprintf(name, sizeof name, "audio/%s.wav", key);
    uint8_t *file = asset_read(name, &size);
    if (!file) return;
    SDL_AudioSpec fmt;
    Uint8 *buf = nullptr;
    Uint32 len = 0;
    // Passing true makes SDL close the memory stream. The file buffer itself is freed below.
    if (SDL_LoadWAV_IO(SDL_IOFromConstMem(file, size), true, &fmt, &buf, &len)) {
        if (fmt.freq == AUDIO_RATE && fmt.channels == 2 && fmt.format == SDL_AUDIO_S16LE && len >= 4) {
            int16_t *copy = (int16_t *)malloc(len);
            if (copy) {
                memcpy(copy, buf, len);
                s_audio.slots[slot].data = copy;
                // Rounded down to whole frames, so a voice's byte position always lands on a frame
                // boundary.
                s_audio.slots[slot].size = len & ~3u;
            }
        }
        SDL_free(buf);
    }
    free(file);
}

// Loads a music track by key into `e`; 1 on success.
static int music_load(const char *key, MusicEntry *e) {
    char name[64];
    size_t size = 0;
    // The entry is zeroed first, so a failed load leaves no pointers to free. Only the key is set.
    memset(e, 0, sizeof *e);
    SDL_strlcpy(e->key, key, sizeof e->key);
    SDL_snprintf(name, sizeof name, "audio/%s.ogg", key);
    uint8_t *ogg = asset_read(name, &size);
    // An Ogg file is kept compressed and decoded while playing. Files over INT_MAX bytes are
    // dropped because the decoder takes an int size.
    if (ogg && size <= 0x7FFFFFFF) {
        e->ogg = ogg;
        e->ogg_size = (uint32_t)size;
        return 1;
    }
    free(ogg);
    SDL_snprintf(name, sizeof name, "audio/%s.wav", key);
    uint8_t *wav = asset_read(name, &size);
    if (!wav) return 0;
    SDL_AudioSpec fmt, out_spec = {SDL_AUDIO_S16LE, 2, AUDIO_RATE};
    Uint8 *buf = nullptr, *conv = nullptr;
    Uint32 len = 0;
    int conv_len = 0;
    int ok = 0;
    if (SDL_LoadWAV_IO(SDL_IOFromConstMem(wav, size), true, &fmt, &buf, &len)) {
        // A WAV in any format is converted whole to the output spec, unlike effects, which must
        // already match it.
        if (SDL_ConvertAudioSamples(&fmt, buf, (int)len, &out_spec, &conv, &conv_len) && conv_len >= 4) {
            e->pcm = (int16_t *)malloc((size_t)conv_len);
            if (e->pcm) {
                memcpy(e->pcm, conv, (size_t)conv_len);
                // Four bytes per stereo 16-bit frame.
                e->pcm_frames = (uint32_t)conv_len / 4;
                ok = 1;
            }
        }
        SDL_free(conv);
        SDL_free(buf);
    }
    free(wav);
    return ok;
}

static void music_entry_free(MusicEntry *e) {
    free(e->ogg);
    free(e->pcm);
    // Clears the key too, so music_cache_find treats the entry as empty.
    memset(e, 0, sizeof *e);
}

// Puts a loaded entry into the cache (lock held); returns its index.
static int music_cache_put(const MusicEntry *e) {
    // Round robin from the cursor, taking the first entry that is neither playing nor pinned.
    int chosen = s_audio.cache_cursor;
    for (int i = 0; i < AUDIO_MUSIC_CACHE; i++) {
        int c = (s_audio.cache_cursor + i) % AUDIO_MUSIC_CACHE;
        if (c != s_audio.current && !s_audio.cache[c].pinned) {
            chosen = c;
            break;
        }
    }
    // The cursor moves past the chosen entry. For example, with cursor 2 and entry 2 pinned, entry
    // 3 is chosen and the next search starts at 4, modulo the cache size.
    s_audio.cache_cursor = (chosen + 1) % AUDIO_MUSIC_CACHE;
    music_entry_free(&s_audio.cache[chosen]);
    s_audio.cache[chosen] = *e;
    // Entries with these two keys are passed over by later puts.
    s_audio.cache[chosen].pinned = !strcmp(e->key, "bgm1") || !strcmp(e->key, "powertune");
    return chosen;
}

static int music_cache_find(const char *key) {
    for (int i = 0; i < AUDIO_MUSIC_CACHE; i++)
        if (s_audio.cache[i].key[0] && !strcmp(s_audio.cache[i].key, key)) return i;
    return -1;
}

void audio_bank_load() {
    audio_lock();
    // Voices are cleared before slot data is freed, and both happen under the lock, so the
    // callback never reads a freed sound.
    for (Voice &v : s_audio.voices) v = {0, 0};
    for (SoundSlot &s : s_audio.slots) {
        free(s.data);
        s = {nullptr, 0};
    }
    for (int i = 1; i < AUDIO_SLOTS; i++)
        if (AUDIO_SLOT_KEYS[i]) audio_load_slot(i, AUDIO_SLOT_KEYS[i]);
    audio_unlock();
    // Music is preloaded only with an open device. Files are read outside the lock, and the lock
    // is taken only to insert.
    if (!s_audio.stream) return;
    static const char *const pinned[2] = {"powertune", "bgm1"};
    for (const char *key : pinned) {
        // Tracks already cached are not loaded again, so a bank load does not duplicate them.
        if (music_cache_find(key) >= 0) continue;
        MusicEntry e;
        if (!music_load(key, &e)) continue;
        audio_lock();
        music_cache_put(&e);
        audio_unlock();
    }
}

// ---------------------------------------------------------------- mixing

// A sample times a gain, cut toward zero and held to the 16-bit range: a gain
// above 1 (a hand-edited save keeps such a volume) must saturate, not wrap.
static inline int16_t mix_scaled(int sample, float gain) {
    // For example, 30000 at gain 1.5 gives 45000, which is held at 32767.
    int value = (int)(sample * gain);
    return (int16_t)(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// Overwrites out rather than adding to it, so it must run before mix_effects. A WAV track loops
// through its PCM; an Ogg track is streamed in pieces.
static void mix_music(int16_t *out, int frames) {
    if (s_audio.pcm && s_audio.pcm_frames) {
        float gain = s_music_gain.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; i++) {
            const int16_t *src = s_audio.pcm + (size_t)s_audio.pcm_pos * 2;
            out[i * 2] = mix_scaled(src[0], gain);
            out[i * 2 + 1] = mix_scaled(src[1], gain);
            // Wrapping here makes the track loop endlessly.
            if (++s_audio.pcm_pos >= s_audio.pcm_frames) s_audio.pcm_pos = 0;
        }
        return;
    }
    if (!s_audio.decoder) return;
    float gain = s_music_gain.load(std::memory_order_relaxed);
    int done = 0;
    while (done < frames) {
        int want = frames - done;
        if (want > 1024) want = 1024;
        // The count passed is in shorts (frames times 2), and the return value is in frames.
        int got = stb_vorbis_get_samples_short_interleaved(s_audio.decoder, 2, out + done * 2, want * 2);
        if (got <= 0) {
            // At the end of the stream the decoder goes back to the start and reads again, which
            // loops the track.
            stb_vorbis_seek_start(s_audio.decoder);
            got = stb_vorbis_get_samples_short_interleaved(s_audio.decoder, 2, out + done * 2, want * 2);
            if (got <= 0) break;  // nothing to loop: the rest stays silent
        }
        for (int i = done * 2; i < (done + got) * 2; i++) out[i] = mix_scaled(out[i], gain);
        done += got;
    }
}

// Adds each active voice onto out with saturation. v.pos and s.size are in bytes. For example,
// with size 4000 and 512 frames, the first call mixes 1024 samples (pos 2048); the next mixes the
// remaining 976, reaches 4000 and frees the voice.
static void mix_effects(int16_t *out, int frames) {
    float gain = s_sfx_gain.load(std::memory_order_relaxed);
    uint32_t chunk_samples = (uint32_t)frames * 2;
    for (Voice &v : s_audio.voices) {
        if (v.slot <= 0 || v.slot >= AUDIO_SLOTS) continue;
        const SoundSlot &s = s_audio.slots[v.slot];
        // A slot emptied by a bank reload frees any voice still pointing at it.
        if (!s.data) {
            v.slot = 0;
            continue;
        }
        uint32_t remaining = (s.size - v.pos) / 2;
        uint32_t n = remaining < chunk_samples ? remaining : chunk_samples;
        const int16_t *src = s.data + v.pos / 2;
        for (uint32_t i = 0; i < n; i++) {
            int value = out[i] + (int)(src[i] * gain);
            out[i] = (int16_t)(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
        }
        v.pos += n * 2;
        if (v.pos >= s.size) v.slot = 0;
    }
}

void audio_mix(int16_t *out, int frames) {
    // Four bytes per frame. The buffer is cleared first because the music may be off and the
    // effects only add.
    memset(out, 0, (size_t)frames * 4);
    if (s_music_on.load(std::memory_order_relaxed)) mix_music(out, frames);
    if (s_sfx_on.load(std::memory_order_relaxed)) mix_effects(out, frames);
}

// The callback fills in pieces of at most 4096 bytes, which matches the 1024-frame buffer, rounded
// down to whole frames. For example, a request of 10000 bytes is filled as 4096, 4096 and 1808.
static void SDLCALL audio_callback(void *, SDL_AudioStream *stream, int additional, int) {
    int16_t chunk[1024 * 2];
    while (additional >= 4) {
        int bytes = additional > 4096 ? 4096 : additional & ~3;
        audio_mix(chunk, bytes / 4);
        SDL_PutAudioStreamData(stream, chunk, bytes);
        additional -= bytes;
    }
}

// ---------------------------------------------------------------- control

int audio_open() {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        SDL_Log("audio: init failed: %s", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec fmt = {SDL_AUDIO_S16LE, 2, AUDIO_RATE};
    // The device starts paused, so the callback cannot run before the bank is loaded. The resume
    // below starts it.
    s_audio.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &fmt, audio_callback, nullptr);
    // When opening fails the stream stays null, and every other call turns into a no-op.
    if (!s_audio.stream) {
        const char *driver = SDL_GetCurrentAudioDriver();
        SDL_Log("audio: no output device: %s (driver %s)", SDL_GetError(), driver ? driver : "none");
        return 0;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    SDL_Log("audio: open, driver %s", driver ? driver : "none");
    s_audio.device = SDL_GetAudioStreamDevice(s_audio.stream);
    audio_bank_load();
    SDL_ResumeAudioStreamDevice(s_audio.stream);
    return 1;
}

// Silence: no current track (lock held).
static void music_stop_locked() {
    // Only the playback state is reset. Cache entries, including the one whose pcm was in use,
    // stay loaded.
    if (s_audio.decoder) stb_vorbis_close(s_audio.decoder);
    s_audio.decoder = nullptr;
    s_audio.current = -1;
    s_audio.pcm = nullptr;
    s_audio.pcm_pos = s_audio.pcm_frames = 0;
    s_audio.current_key[0] = 0;
}

void audio_close() {
    if (!s_audio.stream) return;
    // Destroying the stream closes its device; the callback has stopped
    // when it returns, so the rest needs no lock.
    SDL_DestroyAudioStream(s_audio.stream);
    s_audio.stream = nullptr;
    s_audio.device = 0;
    music_stop_locked();
    for (MusicEntry &e : s_audio.cache) music_entry_free(&e);
    for (SoundSlot &slot : s_audio.slots) {
        free(slot.data);
        slot = {nullptr, 0};
    }
    for (Voice &v : s_audio.voices) v = {0, 0};
    // last_key is cleared as well, so after a reopen the same key is not skipped.
    s_audio.cache_cursor = 0;
    s_audio.last_key[0] = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int audio_is_open() { return s_audio.stream != nullptr; }

void audio_pause_device(int pause) {
    if (!s_audio.stream) return;
    if (pause) SDL_PauseAudioStreamDevice(s_audio.stream);
    else SDL_ResumeAudioStreamDevice(s_audio.stream);
}

// Reports 0 when no stream is open.
int audio_device_paused() { return s_audio.stream && SDL_AudioStreamDevicePaused(s_audio.stream) ? 1 : 0; }

// Takes the first idle voice. If every voice is busy the effect is dropped. An empty or
// out-of-range slot is rejected before the lock is taken.
static void sfx_start(int slot) {
    if (slot < 0 || slot >= AUDIO_SLOTS || !s_audio.slots[slot].data) return;
    audio_lock();
    for (Voice &v : s_audio.voices) {
        if (v.slot == 0) {
            v = {slot, 0};
            break;
        }
    }
    audio_unlock();
}

void sfx_trigger(int slot) {
    if (s_audio.stream) sfx_start(slot);
}

// An unknown key maps to -1, which sfx_start rejects.
void audio_play_key(const char *key) { sfx_trigger(audio_slot_of_key(key)); }

void music_select(const char *key) {
    // Repeating the last requested key returns at once, so a key that failed to load is not
    // retried until another key is requested.
    if (!s_audio.stream || !key || !strcmp(key, s_audio.last_key)) return;
    SDL_strlcpy(s_audio.last_key, key, sizeof s_audio.last_key);
    // For example, after "bgm1" plays and an unloadable key fails, asking for "bgm1" again finds
    // it current and lets it continue without a restart.
    if (!strcmp(key, s_audio.current_key)) return;
    if (!key[0]) {
        audio_lock();
        music_stop_locked();
        audio_unlock();
        return;
    }
    // Loading and opening the decoder happen outside the lock. Only the swap below takes it.
    int index = music_cache_find(key);
    MusicEntry fresh;
    const MusicEntry *e = index >= 0 ? &s_audio.cache[index] : nullptr;
    if (!e) {
        if (!music_load(key, &fresh)) return;
        e = &fresh;
    }
    stb_vorbis *dec = nullptr;
    if (e->ogg) {
        int err = 0;
        // Each start opens a new decoder on the cached Ogg data, so the track plays from its
        // beginning.
        dec = stb_vorbis_open_memory(e->ogg, (int)e->ogg_size, &err, nullptr);
        if (!dec) {
            if (index < 0) music_entry_free(&fresh);
            return;
        }
    }
    audio_lock();
    // An uncached entry is moved into the cache before its pointers are taken, and fresh is not
    // used after this.
    if (index < 0) index = music_cache_put(&fresh);
    if (s_audio.decoder) stb_vorbis_close(s_audio.decoder);
    s_audio.current = index;
    s_audio.decoder = dec;
    // For an Ogg entry these are null and 0, so mix_music takes the decoder path.
    s_audio.pcm = s_audio.cache[index].pcm;
    s_audio.pcm_frames = s_audio.cache[index].pcm_frames;
    s_audio.pcm_pos = 0;
    SDL_strlcpy(s_audio.current_key, key, sizeof s_audio.current_key);
    audio_unlock();
}

// Frees every cached track, pinned ones included, and clears last_key so the next select loads
// again.
void audio_music_reset() {
    audio_lock();
    music_stop_locked();
    for (MusicEntry &e : s_audio.cache) music_entry_free(&e);
    s_audio.last_key[0] = 0;
    audio_unlock();
}

void audio_reload_bank() {
    audio_music_reset();
    // Runs after the reset so the pinned tracks are preloaded again.
    audio_bank_load();
}

void apply_audio_settings() {
    // A volume of 0 turns the channel off entirely. Music plays at 0.8 of its setting, so a volume
    // of 1.0 gives a gain of 0.8.
    s_sfx_on.store(g_save.sfx_on && g_save.sfx_volume > 0, std::memory_order_relaxed);
    s_sfx_gain.store(g_save.sfx_volume, std::memory_order_relaxed);
    s_music_on.store(g_save.music_on && g_save.music_volume > 0, std::memory_order_relaxed);
    s_music_gain.store(g_save.music_volume * 0.8f, std::memory_order_relaxed);
}

const char *audio_current_music() { return s_audio.current_key; }

// A diagnostic run: it opens audio, counts the loaded effect slots, starts a track and two
// effects, then prints the state. It leaves audio open.
int audio_test_run() {
    audio_open();
    int loaded = 0;
    for (int i = 1; i < AUDIO_SLOTS; i++)
        if (s_audio.slots[i].data) loaded++;
    music_select("bgm3");
    if (s_audio.stream) {
        sfx_start(1);
        sfx_start(6);
    }
    SDL_Delay(700);
    printf("audiotest dev=%u sfx loaded=%d music=%s vb=%p\n", (unsigned)s_audio.device, loaded,
           s_audio.current_key, (void *)s_audio.decoder);
    music_select("powertune");
    SDL_Delay(300);
    printf("audiotest jingle: now=%s pcm_frames=%u (stage music keeps playing if the jingle is not in the pack)\n",
           s_audio.current_key, (unsigned)s_audio.pcm_frames);
    fflush(stdout);
    return 0;
}

// A bounds-checked view of a slot. An index out of range gives nullptr.
const SoundSlot *audio_slot(int slot) { return slot >= 0 && slot < AUDIO_SLOTS ? &s_audio.slots[slot] : nullptr; }

int audio_busy_voices() {
    // The mixer frees voices on the audio thread: count them under the lock.
    audio_lock();
    int n = 0;
    for (const Voice &v : s_audio.voices) n += v.slot != 0;
    audio_unlock();
    return n;
}

// A bounds-checked view of a cache entry. An index out of range gives nullptr.
const MusicEntry *audio_cache_entry(int i) { return i >= 0 && i < AUDIO_MUSIC_CACHE ? &s_audio.cache[i] : nullptr; }
