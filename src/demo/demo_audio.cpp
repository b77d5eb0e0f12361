// Sound effects and music synthesized by the generator and encoded as Ogg Vorbis, plus
// the jingle in a 3GP/AAC container made by an installed ffmpeg.
#include "demo/demo_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

// The position of each name is the sound index accepted by demo_sound_pcm and demo_sound_ogg;
// sfx_design and sfx_length pick the effect by matching these exact strings.
const char *const DEMO_SOUND_NAMES[DEMO_SOUND_COUNT] = {
    "balloon", "bound", "cancel", "candle", "decide", "eat01", "eat02", "eat03", "eat04",
    "eat05", "eat06", "eat07", "eat08", "eat_enemy", "eat_item", "eat_pow", "gameover", "hat",
    "hiscore", "jump", "zindle_jump", "miss", "select", "st8_warning", "break",
};

// Returns the key itself for every name except "break", whose stem is spelled "breeak".
const char *demo_sound_stem(const char *key) { return strcmp(key, "break") == 0 ? "breeak" : key; }

enum Wave { W_SINE, W_SQUARE, W_TRI, W_SAW, W_NOISE, W_PULSE };

// A float mix buffer that note() adds into; synth_init allocates it and synth_finish normalises,
// converts and frees it, so the two must be called in that order.
struct Synth {
    float *buf;  // interleaved, `channels` per frame
    int frames, channels, rate;
    int wrap;  // 1: notes running past the end continue at the start (seamless loops)
    // State of the linear congruential generator used by noise notes; it starts from a fixed value
    // in synth_init, so the same design always renders the same samples.
    uint32_t noise;
};

// Equal-tempered pitch with MIDI note 69 at 440 Hz; for example, note 81 is one octave up, giving
// 880 Hz.
static float midi_hz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

// Adds one note: frequency glides exponentially from f0 to f1, a short attack and an
// exponential fade (decay = fraction of the level left at the end).
static void note(Synth *s, float start, float dur, float f0, float f1, int wave, float vol, float pan = 0.0f,
                 float decay = 0.05f, float attack = 0.004f, float vib = 0.0f) {
    // Start and length are given in seconds and converted to frame counts here; a zero or negative
    // length adds nothing.
    int n0 = (int)(start * s->rate), n = (int)(dur * s->rate);
    if (n <= 0) return;
    double phase = 0;
    // k is ln(decay), so exp(k*t) falls from 1 at t=0 to decay at t=1; decay 0.05 leaves 5% of the
    // level at the note's end. The clamp at 1e-4 keeps the logarithm finite.
    float k = std::log(decay > 1e-4f ? decay : 1e-4f);
    // Equal-power panning: pan 0 gives about 0.707 on both sides, and pan 0.6 gives 0.447 left and
    // 0.894 right. In mono, gl is 1 and gr is not read.
    float gl = s->channels == 2 ? std::sqrt(0.5f * (1 - pan)) : 1.0f;
    float gr = std::sqrt(0.5f * (1 + pan));
    float held = 0;
    for (int i = 0; i < n; ++i) {
        float t = (float)i / n;
        // The pitch moves on a geometric path: with f0=280 and f1=760, the midpoint t=0.5 sounds
        // at sqrt(280*760), about 461 Hz.
        float f = f0 * std::pow(f1 / f0, t);
        // Vibrato is a fixed 6 Hz wobble whose depth is vib as a fraction of the frequency.
        if (vib > 0) f *= 1.0f + vib * std::sin(2 * (float)M_PI * 6.0f * i / s->rate);
        // phase counts cycles; only its fractional part p shapes the periodic waves.
        phase += f / s->rate;
        float p = (float)(phase - std::floor(phase));
        float v;
        switch (wave) {
        case W_SQUARE: v = p < 0.5f ? 0.6f : -0.6f; break;
        case W_PULSE: v = p < 0.25f ? 0.6f : -0.6f; break;
        case W_TRI: v = 4.0f * std::fabs(p - 0.5f) - 1.0f; break;
        case W_SAW: v = (2.0f * p - 1.0f) * 0.6f; break;
        case W_NOISE: {
            // Sample-and-hold noise: the frequency sets how often a new value is drawn.
            if (phase >= 1.0) {
                phase -= std::floor(phase);
                s->noise = s->noise * 1664525u + 1013904223u;
                // The top 24 bits of the generator, divided by 2^23 and shifted down by 1, give a
                // value in [-1, 1).
                held = (float)(s->noise >> 8) / 8388608.0f - 1.0f;
            }
            v = held;
            break;
        }
        default: v = std::sin(2 * (float)M_PI * p); break;
        }
        float env = std::exp(k * t);
        float ta = (float)i / s->rate;
        // The linear attack ramp multiplies the exponential fade during the first `attack`
        // seconds.
        if (ta < attack) env *= ta / attack;
        float tail = (float)(n - i) / s->rate;
        // The last 3 ms ramp to zero so that a note cut off at a high level does not click.
        if (tail < 0.003f) env *= tail / 0.003f;
        int idx = n0 + i;
        // Frames past the buffer are either dropped (the rest of the note is skipped) or, in wrap
        // mode, folded back to the start so the tail of a looped piece overlaps its beginning.
        if (idx >= s->frames) {
            if (!s->wrap) break;
            idx %= s->frames;
        }
        if (s->channels == 2) {
            s->buf[2 * idx] += v * vol * env * gl;
            s->buf[2 * idx + 1] += v * vol * env * gr;
        } else {
            s->buf[idx] += v * vol * env;
        }
    }
}

// Returns 0 if allocation fails. calloc zeroes the buffer, which note() relies on because it only
// ever adds.
static int synth_init(Synth *s, float seconds, int channels, int rate, int wrap) {
    s->rate = rate;
    s->channels = channels;
    s->frames = (int)(seconds * rate);
    s->wrap = wrap;
    s->noise = 0x12345u;
    s->buf = (float *)calloc((size_t)s->frames * channels, sizeof(float));
    return s->buf != nullptr;
}

// Scales to a peak of `peak` and converts to 16-bit.
static int16_t *synth_finish(Synth *s, float peak) {
    size_t n = (size_t)s->frames * s->channels;
    // The floor of 1e-6 keeps the divide finite for an all-silent buffer, which then stays silent.
    float mx = 1e-6f;
    for (size_t i = 0; i < n; ++i) mx = std::fmax(mx, std::fabs(s->buf[i]));
    // Normalises the mix so its loudest sample lands at `peak`: with peak 0.7, that sample becomes
    // about 22937.
    float g = peak / mx;
    int16_t *out = (int16_t *)malloc(n * sizeof(int16_t));
    if (out)
        for (size_t i = 0; i < n; ++i) out[i] = (int16_t)std::lrint(s->buf[i] * g * 32767.0f);
    // The float buffer is released even when the 16-bit allocation fails. The caller owns the
    // returned array and frees it with free().
    free(s->buf);
    s->buf = nullptr;
    return out;
}

// ---------------------------------------------------------------- effects

static void sfx_design(Synth *s, const char *name) {
    // Each effect is a sum of note() calls at offsets in seconds. A name with no branch leaves the
    // buffer silent.
    if (!strcmp(name, "jump")) {
        note(s, 0, 0.16f, 280, 760, W_SQUARE, 0.5f, 0, 0.2f);
    } else if (!strcmp(name, "break")) {
        note(s, 0, 0.28f, 3000, 400, W_NOISE, 0.7f, 0, 0.02f);
        note(s, 0, 0.12f, 180, 90, W_SQUARE, 0.3f, 0, 0.1f);
    } else if (!strcmp(name, "zindle_jump")) {
        note(s, 0, 0.45f, 160, 900, W_SINE, 0.8f, 0, 0.15f, 0.004f, 0.08f);
        note(s, 0.02f, 0.3f, 320, 1400, W_TRI, 0.25f, 0, 0.1f);
    } else if (!strncmp(name, "eat0", 4)) {
        // A rising pentatonic ladder: the combo count is heard as pitch.
        static const int STEPS[8] = {0, 2, 4, 7, 9, 12, 14, 16};
        // "eat01".."eat08" map to k 0..7; & 7 keeps the table index in range. eat01 sounds at MIDI
        // 79, and eat08 at 79+16=95.
        int k = name[4] - '1';
        float f = midi_hz(79.0f + STEPS[k & 7]);
        note(s, 0, 0.07f, f, f, W_PULSE, 0.45f, 0, 0.3f);
        // A second blip a fifth above (×1.5) starts 45 ms later, overlapping the first.
        note(s, 0.045f, 0.08f, f * 1.5f, f * 1.5f, W_PULSE, 0.3f, 0, 0.1f);
    } else if (!strcmp(name, "eat_pow")) {
        static const int ARP[5] = {72, 76, 79, 84, 88};
        for (int i = 0; i < 5; ++i) note(s, i * 0.055f, 0.12f, midi_hz(ARP[i]), midi_hz(ARP[i]), W_SQUARE, 0.35f, 0, 0.2f);
        note(s, 0, 0.4f, 200, 1600, W_SINE, 0.25f, 0, 0.2f);
    } else if (!strcmp(name, "eat_enemy")) {
        note(s, 0, 0.12f, 900, 200, W_SQUARE, 0.45f, 0, 0.3f);
        note(s, 0.1f, 0.18f, 300, 1200, W_TRI, 0.5f, 0, 0.1f);
    } else if (!strcmp(name, "eat_item")) {
        note(s, 0, 0.12f, midi_hz(88), midi_hz(88), W_TRI, 0.6f, 0, 0.3f);
        note(s, 0.08f, 0.25f, midi_hz(95), midi_hz(95), W_TRI, 0.6f, 0, 0.05f);
    } else if (!strcmp(name, "miss")) {
        note(s, 0, 0.9f, 820, 90, W_SQUARE, 0.45f, 0, 0.2f, 0.004f, 0.04f);
    } else if (!strcmp(name, "bound")) {
        note(s, 0, 0.14f, 150, 60, W_SINE, 0.9f, 0, 0.05f);
        note(s, 0, 0.06f, 2000, 800, W_NOISE, 0.2f, 0, 0.05f);
    } else if (!strcmp(name, "balloon")) {
        note(s, 0, 0.55f, 400, 1300, W_SINE, 0.6f, 0, 0.2f, 0.02f, 0.03f);
        note(s, 0, 0.3f, 6000, 3000, W_NOISE, 0.12f, 0, 0.05f, 0.02f);
    } else if (!strcmp(name, "candle")) {
        note(s, 0, 0.35f, 1200, 5000, W_NOISE, 0.3f, 0, 0.05f, 0.05f);
        for (int i = 0; i < 4; ++i) note(s, 0.1f + i * 0.06f, 0.12f, midi_hz(91 + i * 2), midi_hz(91 + i * 2), W_SINE, 0.3f, 0, 0.1f);
    } else if (!strcmp(name, "hat")) {
        for (int i = 0; i < 10; ++i) note(s, i * 0.05f, 0.035f, 240 + i * 30, 200 + i * 30, W_SQUARE, 0.4f, 0, 0.3f);
    } else if (!strcmp(name, "select")) {
        note(s, 0, 0.045f, 1800, 1700, W_PULSE, 0.4f, 0, 0.1f, 0.001f);
    } else if (!strcmp(name, "decide")) {
        note(s, 0, 0.08f, midi_hz(76), midi_hz(76), W_SQUARE, 0.4f, 0, 0.4f);
        note(s, 0.07f, 0.14f, midi_hz(83), midi_hz(83), W_SQUARE, 0.4f, 0, 0.1f);
    } else if (!strcmp(name, "cancel")) {
        note(s, 0, 0.08f, midi_hz(76), midi_hz(76), W_SQUARE, 0.35f, 0, 0.4f);
        note(s, 0.07f, 0.14f, midi_hz(69), midi_hz(69), W_SQUARE, 0.35f, 0, 0.1f);
    } else if (!strcmp(name, "gameover")) {
        static const int MEL[5] = {72, 71, 69, 67, 60};
        for (int i = 0; i < 5; ++i)
            note(s, i * 0.3f, i == 4 ? 0.9f : 0.32f, midi_hz(MEL[i]), midi_hz(MEL[i]), W_TRI, 0.6f, 0, 0.3f, 0.01f, 0.01f);
        // A square-wave line two octaves below doubles the melody, one note every 0.3 s.
        for (int i = 0; i < 5; ++i) note(s, i * 0.3f, 0.3f, midi_hz(MEL[i] - 24), midi_hz(MEL[i] - 24), W_SQUARE, 0.2f, 0, 0.3f);
    } else if (!strcmp(name, "hiscore")) {
        static const int MEL[7] = {67, 72, 76, 79, 76, 79, 84};
        static const float T[7] = {0, 0.12f, 0.24f, 0.36f, 0.6f, 0.72f, 0.84f};
        for (int i = 0; i < 7; ++i)
            note(s, T[i], i == 6 ? 0.7f : 0.14f, midi_hz(MEL[i]), midi_hz(MEL[i]), W_SQUARE, 0.4f, 0, 0.25f);
        note(s, 0.84f, 0.7f, midi_hz(60), midi_hz(60), W_TRI, 0.5f, 0, 0.2f);
    } else if (!strcmp(name, "st8_warning")) {
        for (int i = 0; i < 3; ++i) {
            // Alternating rising and falling saw sweeps between 880 and 1320 Hz, three cycles of
            // 0.36 s each.
            note(s, i * 0.36f, 0.18f, 880, 1320, W_SAW, 0.45f, 0, 0.6f);
            note(s, i * 0.36f + 0.18f, 0.18f, 1320, 880, W_SAW, 0.45f, 0, 0.6f);
        }
    }
}

// Buffer length in seconds for each effect. Notes reaching past it are cut off because effects are
// rendered without wrap.
static float sfx_length(const char *name) {
    if (!strcmp(name, "gameover")) return 2.4f;
    if (!strcmp(name, "hiscore")) return 1.7f;
    if (!strcmp(name, "st8_warning")) return 1.1f;
    if (!strcmp(name, "miss")) return 1.0f;
    if (!strcmp(name, "hat") || !strcmp(name, "balloon") || !strcmp(name, "zindle_jump") || !strcmp(name, "eat_pow") ||
        !strcmp(name, "candle"))
        return 0.6f;
    return 0.35f;
}

// Renders one effect as mono 16-bit PCM at DEMO_SFX_RATE. On any failure it returns 0 with samples
// null and frames 0; on success the caller frees samples.
int demo_sound_pcm(int index, int16_t **samples, int *frames) {
    *samples = nullptr;
    *frames = 0;
    if (index < 0 || index >= DEMO_SOUND_COUNT) return 0;
    const char *name = DEMO_SOUND_NAMES[index];
    Synth s;
    if (!synth_init(&s, sfx_length(name), 1, DEMO_SFX_RATE, 0)) return 0;
    sfx_design(&s, name);
    // The frame count is taken before synth_finish, which frees the float buffer.
    int n = s.frames;
    *samples = synth_finish(&s, 0.7f);
    if (!*samples) return 0;
    *frames = n;
    return 1;
}

// ---------------------------------------------------------------- music

struct TuneStyle {
    float bpm;
    int root;          // MIDI note of the key
    int minor;         // 1: natural minor scale
    // The degree indexes MAJOR or MINOR via scale_note; bar b uses chords[b % 8].
    int chords[8];     // scale degree (0..6) of the chord of each bar
    int lead, bass;    // waves
    int drums;         // 0 soft, 1 driving, 2 busy
    int swing;         // 1: shuffled eighths
};

// bgm1 is the menu tune; bgm2..bgm9 belong to the eight themes in order.
static const TuneStyle TUNES[10] = {
    {0, 0, 0, {0}, 0, 0, 0, 0},
    {112, 60, 0, {0, 5, 3, 4, 0, 5, 3, 4}, W_TRI, W_SINE, 0, 0},      // menu: easy and bright
    {132, 62, 1, {0, 5, 2, 6, 0, 5, 3, 4}, W_PULSE, W_TRI, 1, 0},    // lantern night
    {118, 57, 1, {0, 3, 0, 4, 5, 3, 6, 4}, W_SINE, W_SQUARE, 0, 1},  // crystal cave
    {150, 64, 0, {0, 0, 3, 3, 4, 4, 3, 4}, W_SQUARE, W_SAW, 2, 0},   // power plant
    {126, 59, 1, {0, 6, 5, 6, 0, 6, 5, 4}, W_TRI, W_SAW, 1, 0},      // deep space
    {140, 65, 0, {0, 4, 5, 3, 0, 4, 3, 4}, W_PULSE, W_TRI, 1, 1},    // breezy sky
    {122, 55, 0, {0, 3, 4, 0, 5, 3, 1, 4}, W_TRI, W_SINE, 0, 1},     // fern forest
    {108, 62, 1, {0, 5, 6, 4, 0, 5, 3, 4}, W_SINE, W_TRI, 0, 0},     // candle tower
    {156, 63, 1, {0, 6, 5, 4, 0, 6, 5, 6}, W_SQUARE, W_SAW, 2, 0},   // dusk raiders
};

static const int MAJOR[7] = {0, 2, 4, 5, 7, 9, 11};
static const int MINOR[7] = {0, 2, 3, 5, 7, 8, 10};

// Maps a scale degree, possibly negative or above 6, to a MIDI note. The octave uses floor
// division: degree 9 in C major (root 60) gives octave 1, step 2, note 76, and degree -1 gives
// octave -1, step 6.
static int scale_note(const TuneStyle &t, int degree) {
    const int *sc = t.minor ? MINOR : MAJOR;
    int oct = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    int d = degree - oct * 7;
    return t.root + 12 * oct + sc[d];
}

static void render_tune(Synth *s, const TuneStyle &t, uint32_t seed, int bars) {
    // Seconds per beat: 120 bpm gives 0.5 s. Each bar is four beats, subdivided into eight eighths
    // below.
    float beat = 60.0f / t.bpm;
    DemoRng rng = {seed};
    // The melody is built from a two-bar motif that is varied, so that the tune has a hook.
    int motif[8];
    // Each motif value is between -1 and 3 degrees. The same seed always yields the same motif.
    for (int i = 0; i < 8; ++i) motif[i] = (int)(demo_rng_next(&rng) % 5) - 1;
    for (int bar = 0; bar < bars; ++bar) {
        int ch = t.chords[bar % 8];
        float b0 = bar * 4 * beat;
        // Bass: root on the beat, fifth or octave on the off-beats.
        for (int i = 0; i < 8; ++i) {
            // Even eighths play the chord root. Eighths 1 and 5 play degree +7 (the octave), and 3
            // and 7 play +4 (the fifth), all two octaves down.
            int deg = ch + ((i & 1) ? ((i & 2) ? 4 : 7) : 0);
            float st = b0 + i * beat / 2;
            float f = midi_hz((float)scale_note(t, deg) - 24);
            note(s, st, beat * 0.45f, f, f, t.bass, 0.32f, 0.0f, 0.3f);
        }
        // Pad: the chord's three tones, quiet and wide.
        for (int k = 0; k < 3; ++k) {
            float f = midi_hz((float)scale_note(t, ch + 2 * k));
            // Degrees ch, ch+2 and ch+4 form the triad: the first is panned left, the middle
            // centred and the top right, each held the whole bar.
            note(s, b0, 4 * beat, f, f, W_SINE, 0.07f, k == 1 ? 0.0f : (k ? 0.6f : -0.6f), 0.4f, 0.08f);
        }
        // Arpeggio on the right.
        for (int i = 0; i < 8; ++i) {
            // Cycles root, third and fifth an octave up, placed a sixteenth after each eighth and
            // panned right.
            int deg = ch + 2 * (i % 3) + 7;
            float f = midi_hz((float)scale_note(t, deg));
            note(s, b0 + i * beat / 2 + beat / 4, beat * 0.2f, f, f, W_PULSE, 0.06f, 0.55f, 0.2f);
        }
        // Lead: motif notes relative to the chord, resting on the last beat of odd bars.
        int steps = (bar & 1) ? 6 : 8;
        for (int i = 0; i < steps; ++i) {
            // In bars 2, 3, 6 and 7 (bar/2 odd), the first motif note is raised two degrees, which
            // varies the hook.
            int m = motif[i] + ((bar / 2) % 2 ? (i == 0 ? 2 : 0) : 0);
            // The final bar stops after four lead notes.
            if (bar == bars - 1 && i >= 4) break;
            // Off-beat steps (1, 3, 5, 7) move one degree higher, and steps 0 and 4 sit exactly on
            // the motif.
            int deg = ch + 7 + m + (i % 4 == 0 ? 0 : (i & 1));
            float off = (t.swing && (i & 1)) ? beat * 0.16f : 0.0f;
            // The last note of the bar is held 1.4 beats. On odd bars, it starts at step 5 and
            // ends near beat 3.9, leaving the rest.
            float len = (i == steps - 1) ? beat * 1.4f : beat * 0.42f;
            float f = midi_hz((float)scale_note(t, deg));
            note(s, b0 + i * beat / 2 + off, len, f, f, t.lead, 0.2f, -0.25f, 0.35f, 0.006f, 0.004f);
        }
        // Drums.
        for (int i = 0; i < 8; ++i) {
            float st = b0 + i * beat / 2;
            // A low falling sine lands on eighths 0 and 4, with eighth 3 added when drums is 2.
            if (i % 4 == 0 || (t.drums == 2 && i == 3)) note(s, st, 0.16f, 140, 42, W_SINE, 0.55f, 0, 0.05f, 0.001f);
            // A mid noise burst plays on eighths 2 and 6, but only for the driving and busy
            // styles.
            if (i % 4 == 2 && t.drums > 0) note(s, st, 0.12f, 2500, 1800, W_NOISE, 0.22f, 0.1f, 0.05f, 0.001f);
            // A short high noise tick plays on every eighth when drums > 0, and otherwise only on
            // the off-beats.
            if (t.drums > 0 || (i & 1)) note(s, st, 0.04f, 9000, 9000, W_NOISE, 0.07f, 0.45f, 0.05f, 0.001f);
        }
    }
}

// Eight bars of four beats: at 112 bpm this is 32 × 60 / 112, about 17.1 s.
static float tune_seconds(int tune) { return 8 * 4 * 60.0f / TUNES[tune].bpm; }

int demo_music_pcm(int tune, int16_t **samples, int *frames) {
    *samples = nullptr;
    *frames = 0;
    // Entry 0 of TUNES has bpm 0 and is never rendered; tune numbers start at 1.
    if (tune < 1 || tune > DEMO_MUSIC_COUNT) return 0;
    Synth s;
    // Stereo 44.1 kHz with wrap on, so held notes and fades past the last bar spill into the start
    // and the loop point is seamless.
    if (!synth_init(&s, tune_seconds(tune), 2, 44100, 1)) return 0;
    // Each tune gets its own seed, and so its own motif.
    render_tune(&s, TUNES[tune], 0xC0FFEEu + (uint32_t)tune * 7777u, 8);
    int n = s.frames;
    *samples = synth_finish(&s, 0.8f);
    if (!*samples) return 0;
    *frames = n;
    return 1;
}

// The power-up jingle: a short, fast, looping riff.
static int jingle_pcm(int16_t **samples, int *frames) {
    // 176 bpm, four bars: 16 × 60 / 176, about 5.45 s. Only the first four chords are reached.
    TuneStyle t = {176, 67, 0, {0, 3, 4, 0, 0, 3, 4, 0}, W_SQUARE, W_SAW, 2, 0};
    Synth s;
    float seconds = 4 * 4 * 60.0f / t.bpm;
    if (!synth_init(&s, seconds, 2, 44100, 1)) return 0;
    render_tune(&s, t, 0x5EED5u, 4);
    *frames = s.frames;
    *samples = synth_finish(&s, 0.8f);
    return *samples != nullptr;
}

// ---------------------------------------------------------------- Ogg Vorbis

static int ogg_append(DemoBlob *out, size_t *cap, const unsigned char *a, long an, const unsigned char *b, long bn) {
    // Appends two byte ranges, an Ogg page header and body. Capacity starts at 64 KiB and doubles
    // until it fits, so a need of 100000 bytes grows 65536 to 131072.
    size_t need = out->size + (size_t)an + (size_t)bn;
    if (need > *cap) {
        size_t nc = *cap ? *cap : 65536;
        while (nc < need) nc *= 2;
        uint8_t *np = (uint8_t *)realloc(out->data, nc);
        // On failure, the existing data stays allocated and owned by out; ogg_encode frees it.
        if (!np) return 0;
        out->data = np;
        *cap = nc;
    }
    memcpy(out->data + out->size, a, (size_t)an);
    memcpy(out->data + out->size + an, b, (size_t)bn);
    out->size = need;
    return 1;
}

// Encodes interleaved 16-bit PCM to an in-memory Ogg Vorbis stream with VBR quality `quality`. On
// failure it returns 0 and leaves out empty.
static int ogg_encode(const int16_t *pcm, int frames, int channels, int rate, float quality, uint32_t serial,
                      const char *title, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    size_t cap = 0;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return 0;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title);
    vorbis_comment_add_tag(&vc, "COMMENT", "Kobble demo data");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, (int)serial);
    ogg_packet header, header_comm, header_code;
    // The three Vorbis header packets are flushed into their own pages before any audio, so audio
    // data begins on a fresh page.
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comm);
    ogg_stream_packetin(&os, &header_code);
    ogg_page og;
    ogg_packet op;
    int ok = 1;
    while (ok && ogg_stream_flush(&os, &og)) ok = ogg_append(out, &cap, og.header, og.header_len, og.body, og.body_len);
    int pos = 0, eos = 0;
    const int CHUNK = 1024;
    while (ok && !eos) {
        // Audio is fed in blocks of at most 1024 frames. Once all frames are in, n becomes 0 and
        // the next pass marks end of input.
        int n = frames - pos < CHUNK ? frames - pos : CHUNK;
        if (n > 0) {
            float **buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch) buffer[ch][i] = pcm[(size_t)(pos + i) * channels + ch] / 32768.0f;
            vorbis_analysis_wrote(&vd, n);
            pos += n;
        } else {
            // Writing 0 frames tells libvorbis the input has ended, so it emits the final blocks
            // and the end-of-stream packet.
            vorbis_analysis_wrote(&vd, 0);
        }
        // Drains every finished block into packets, and every full page into out, before feeding
        // more input.
        while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (ok && vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ok && !eos) {
                    if (!ogg_stream_pageout(&os, &og)) break;
                    ok = ogg_append(out, &cap, og.header, og.header_len, og.body, og.body_len);
                    if (ogg_page_eos(&og)) eos = 1;
                }
            }
        }
        // After end of input, a flush pushes out the last, partly filled page, which pageout would
        // keep back.
        if (n <= 0 && !eos) {
            // Everything was handed over; collect what the stream still holds.
            while (ok && ogg_stream_flush(&os, &og)) {
                ok = ogg_append(out, &cap, og.header, og.header_len, og.body, og.body_len);
                if (ogg_page_eos(&og)) eos = 1;
            }
            break;
        }
    }
    // libvorbis and libogg state is cleared on both the success and failure paths.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (!ok) {
        free(out->data);
        out->data = nullptr;
        out->size = 0;
    }
    return ok;
}

int demo_sound_ogg(int index, DemoBlob *out) {
    int16_t *pcm;
    int frames;
    if (!demo_sound_pcm(index, &pcm, &frames)) return 0;
    // Effects are mono at DEMO_SFX_RATE and quality 0.3. The index added to a fixed base gives
    // each sound its own stream serial, and the title is the sound's name.
    int ok = ogg_encode(pcm, frames, 1, DEMO_SFX_RATE, 0.3f, 0x4B424C00u + (uint32_t)index, DEMO_SOUND_NAMES[index], out);
    free(pcm);
    return ok;
}

int demo_music_ogg(int tune, DemoBlob *out) {
    int16_t *pcm;
    int frames;
    if (!demo_music_pcm(tune, &pcm, &frames)) return 0;
    char title[32];
    snprintf(title, sizeof title, "bgm%d", tune);
    // Music is stereo 44.1 kHz at a lower quality of 0.1, titled "bgm" plus the tune number.
    int ok = ogg_encode(pcm, frames, 2, 44100, 0.1f, 0x4B424D00u + (uint32_t)tune, title, out);
    free(pcm);
    return ok;
}

// ---------------------------------------------------------------- jingle

static int read_file(const char *path, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return 0;
    }
    long len = ftell(f);
    // Rejects empty files, files over 64 MiB, and a failed rewind before allocating.
    if (len <= 0 || len > (64L << 20) || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    out->data = (uint8_t *)malloc((size_t)len);
    if (!out->data || fread(out->data, 1, (size_t)len, f) != (size_t)len) {
        free(out->data);
        out->data = nullptr;
        fclose(f);
        return 0;
    }
    out->size = (size_t)len;
    fclose(f);
    return 1;
}

// Writes a canonical 44-byte RIFF/WAVE header for 16-bit PCM, then the samples. Stereo at 44100 Hz
// gives a byte rate of 176400 and a block align of 4.
static int write_wav(const char *path, const int16_t *pcm, int frames, int channels, int rate) {
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    uint32_t data = (uint32_t)frames * channels * 2;
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    auto w32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k) h[at + k] = (uint8_t)(v >> (8 * k));
    };
    auto w16 = [&](int at, uint32_t v) {
        h[at] = (uint8_t)v;
        h[at + 1] = (uint8_t)(v >> 8);
    };
    // The RIFF chunk size counts everything after its own 8 bytes: 36 header bytes plus the data.
    w32(4, data + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    w32(16, 16);
    w16(20, 1);
    w16(22, (uint32_t)channels);
    w32(24, (uint32_t)rate);
    w32(28, (uint32_t)rate * channels * 2);
    w16(32, (uint32_t)channels * 2);
    w16(34, 16);
    memcpy(h + 36, "data", 4);
    w32(40, data);
    // Samples are little-endian on every machine this tool runs on; write them bytewise anyway.
    int ok = fwrite(h, 1, 44, f) == 44;
    for (size_t i = 0; ok && i < (size_t)frames * channels; ++i) {
        // Casting to uint16_t before the shift takes the high byte of a negative sample's
        // two's-complement form.
        uint8_t b[2] = {(uint8_t)(pcm[i] & 0xFF), (uint8_t)((uint16_t)pcm[i] >> 8)};
        ok = fwrite(b, 1, 2, f) == 2;
    }
    // A failed fclose can mean buffered bytes were never written, so it also fails the call.
    if (fclose(f) != 0) ok = 0;
    return ok;
}

// Runs a program from an argument vector (no shell sees the paths, so a
// quote or a dollar sign in TMPDIR is just a character) and waits for it;
// 1 when it ran and ended with status 0. A program that is not installed
// fails to start and gives 0.
static int run_program(const char *const argv[]) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    // stdin and stdout go to /dev/null, while stderr is inherited, so the program's error messages
    // still show.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, (char *const *)argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return 0;
    int status = 0;
    // waitpid is retried after a signal interruption; any other error counts as failure.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int demo_jingle_3gp(DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    const char *tmp = getenv("TMPDIR");
    char dir[512];
    // The six X characters are required by mkdtemp, which replaces them to create a new private
    // directory.
    snprintf(dir, sizeof dir, "%s/kbl-demo-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dir)) return 0;
    // ffmpeg reads and writes through its "file:" protocol, so that a path
    // with a ':' or a leading '-' is never taken for a protocol or an option.
    char wav[600], gp[600];
    snprintf(wav, sizeof wav, "file:%s/jingle.wav", dir);
    snprintf(gp, sizeof gp, "file:%s/jingle.3gp", dir);
    // Skipping the five-character "file:" prefix gives the plain paths used for local reading,
    // writing and removal.
    const char *wav_path = wav + 5, *gp_path = gp + 5;
    int16_t *pcm;
    int frames;
    int ok = 0;
    if (jingle_pcm(&pcm, &frames)) {
        if (write_wav(wav_path, pcm, frames, 2, 44100)) {
            // The native AAC encoder, plain AAC LC; bit-exact flags keep the output reproducible.
            const char *const argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "wav", "-i", wav,
                                        "-c:a", "aac", "-profile:a", "aac_low", "-b:a", "96k", "-ar", "44100",
                                        "-ac", "2", "-map_metadata", "-1", "-fflags", "+bitexact",
                                        "-flags:a", "+bitexact", "-f", "3gp", gp, nullptr};
            ok = run_program(argv) && read_file(gp_path, out);
        }
        free(pcm);
    }
    // Cleanup runs on every path; removing a file that was never created just fails quietly.
    remove(wav_path);
    remove(gp_path);
    rmdir(dir);
    return ok;
}
