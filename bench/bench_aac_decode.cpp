// Speed of the own AAC-LC decoder against libavcodec's on the same stream.
//
//   bench_aac_decode [work folder, default $TMPDIR or /tmp] [runs, default 15]
//
// Makes 30 s of stereo 44.1 kHz music-like sound, has the installed ffmpeg
// encode it with its AAC encoder into a 3GP file, then times, in one thread
// and from memory, the own decoder (demultiplexing, decoding and 16-bit
// samples) and libavcodec's decoder (decoding only: its packets are read
// before the clock starts), in thread CPU time. Prints the median of each,
// their ratio, and the largest sample difference between the two outputs.
#include "import/aac_internal.h"

#include <SDL3/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// CPU time of the calling thread: both decoders run in it, and on a busy
// machine it is steadier than wall time.
double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void put16(FILE *f, unsigned v) {
    fputc((int)(v & 0xFF), f);
    fputc((int)((v >> 8) & 0xFF), f);
}

void put32(FILE *f, uint32_t v) {
    put16(f, v & 0xFFFF);
    put16(f, v >> 16);
}

// Chords that change every half second, a bass line, clicks and a little
// noise, so the encoder uses short windows, many codebooks and stereo tools.
bool write_music_wav(const char *path, int seconds) {
    const int rate = 44100, frames = rate * seconds;
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    fwrite("RIFF", 1, 4, f);
    put32(f, 36 + (uint32_t)frames * 4);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    fwrite("data", 1, 4, f);
    put32(f, (uint32_t)frames * 4);
    static const double roots[8] = {220.0, 246.9, 196.0, 174.6, 261.6, 293.7, 164.8, 185.0};
    uint32_t noise = 1;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / rate;
        int step = (int)(t * 2.0);
        double root = roots[step % 8], in_step = t * 2.0 - step;
        double env = std::exp(-3.0 * in_step);
        double l = 0, r = 0;
        for (int h = 1; h <= 6; h++) {
            double a = env / h;
            l += a * std::sin(2 * M_PI * root * h * t);
            r += a * std::sin(2 * M_PI * root * 1.25 * h * t + 0.3 * h);
        }
        double bass = 0.6 * std::sin(2 * M_PI * root / 2 * t);
        noise = noise * 1664525u + 1013904223u;
        double hiss = ((double)(int32_t)noise / 2147483648.0) * 0.03;
        double click = in_step < 0.002 ? 0.8 * std::sin(2 * M_PI * 3000 * t) : 0.0;
        double lv = 0.22 * (l + bass) + hiss + click, rv = 0.22 * (r + bass) - hiss + click;
        put16(f, (unsigned)(int16_t)std::lround(std::clamp(lv, -1.0, 1.0) * 32000));
        put16(f, (unsigned)(int16_t)std::lround(std::clamp(rv, -1.0, 1.0) * 32000));
    }
    return fclose(f) == 0;
}

std::vector<uint8_t> read_whole(const char *path) {
    std::vector<uint8_t> b;
    FILE *f = fopen(path, "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

struct Peer {
    AVFormatContext *format = nullptr;
    const AVCodec *codec = nullptr;
    AVCodecParameters *params = nullptr;
    std::vector<AVPacket *> packets;
};

bool peer_open(const char *path, Peer *p) {
    if (avformat_open_input(&p->format, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(p->format, nullptr) < 0) return false;
    int stream = av_find_best_stream(p->format, AVMEDIA_TYPE_AUDIO, -1, -1, &p->codec, 0);
    if (stream < 0 || !p->codec) return false;
    p->params = p->format->streams[stream]->codecpar;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(p->format, pkt) >= 0) {
        if (pkt->stream_index == stream) p->packets.push_back(av_packet_clone(pkt));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return !p->packets.empty();
}

// Decodes every packet with a fresh decoder; gives the seconds spent in
// decoding and, when asked, the samples (interleaved, 16-bit scale).
double peer_decode(const Peer *p, std::vector<float> *samples) {
    AVCodecContext *ctx = avcodec_alloc_context3(p->codec);
    avcodec_parameters_to_context(ctx, p->params);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, p->codec, nullptr) < 0) return -1;
    AVFrame *frame = av_frame_alloc();
    double t0 = now_seconds();
    for (size_t i = 0; i <= p->packets.size(); i++) {
        if (avcodec_send_packet(ctx, i < p->packets.size() ? p->packets[i] : nullptr) < 0) break;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (samples && frame->format == AV_SAMPLE_FMT_FLTP) {
                int channels = frame->ch_layout.nb_channels;
                for (int n = 0; n < frame->nb_samples; n++)
                    for (int c = 0; c < channels; c++) samples->push_back(((const float *)frame->extended_data[c])[n] * 32768.0f);
            }
            av_frame_unref(frame);
        }
    }
    double t = now_seconds() - t0;
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    int runs = argc > 2 ? atoi(argv[2]) : 15;
    if (runs < 1) runs = 1;
    std::string dir = base + "/kbl-aacbench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    std::string wav = dir + "/music.wav", gp = dir + "/music.3gp";
    bool made = write_music_wav(wav.c_str(), 30);
    std::string cmd = "ffmpeg -nostdin -v error -y -f wav -i '" + wav +
                      "' -c:a aac -profile:a aac_low -b:a 128k -ar 44100 -ac 2 -f 3gp '" + gp + "'";
    made = made && system(cmd.c_str()) == 0;
    std::vector<uint8_t> file = made ? read_whole(gp.c_str()) : std::vector<uint8_t>();
    Peer peer;
    bool opened = !file.empty() && peer_open(gp.c_str(), &peer);
    remove(wav.c_str());
    remove(gp.c_str());
    rmdir(dir.c_str());
    if (!opened) {
        fprintf(stderr, "could not make or open the AAC stream (is ffmpeg installed?)\n");
        return 1;
    }

    // Outputs first: the two decoders must agree before their times mean anything.
    size_t wav_size = 0;
    uint8_t *ours = decode_3gp_aac(file.data(), file.size(), &wav_size);
    if (!ours) {
        fprintf(stderr, "the own decoder refused the stream\n");
        return 1;
    }
    std::vector<float> ref;
    peer_decode(&peer, &ref);
    // libavcodec drops the encoder's priming frame; the own decoder keeps it.
    const int16_t *own = (const int16_t *)(ours + 44);
    size_t own_n = (wav_size - 44) / 2;
    size_t skip = 2 * 1024;
    size_t n = std::min(ref.size(), own_n > skip ? own_n - skip : 0);
    int worst = 0;
    for (size_t i = 0; i < n; i++) {
        float r = std::nearbyint(std::clamp(ref[i], -32768.0f, 32767.0f));
        worst = std::max(worst, (int)std::fabs(r - (float)own[skip + i]));
    }
    free(ours);

    std::vector<double> own_t, peer_t;
    for (int r = 0; r < runs; r++) {
        double t0 = now_seconds();
        uint8_t *out = decode_3gp_aac(file.data(), file.size(), &wav_size);
        own_t.push_back(now_seconds() - t0);
        free(out);
        peer_t.push_back(peer_decode(&peer, nullptr));
    }
    double a = median(own_t), b = median(peer_t);
    printf("stream: %zu bytes, %zu packets, 30 s stereo 44.1 kHz, %zu samples compared, max difference %d\n",
           file.size(), peer.packets.size(), n, worst);
    printf("own decoder:  %.2f ms CPU (median of %d)\n", a * 1000, runs);
    printf("libavcodec:   %.2f ms CPU (median of %d)\n", b * 1000, runs);
    printf("ratio own/libavcodec: %.3f\n", a / b);
    for (AVPacket *pkt : peer.packets) av_packet_free(&pkt);
    avformat_close_input(&peer.format);
    return 0;
}
