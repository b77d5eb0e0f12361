// The second jingle converter: Windows Media Foundation's source reader,
// loaded at run time so that the program starts on systems without it.
// Compiled on Windows only; elsewhere jingle.cpp gives "no result".
#ifdef _WIN32

#include "import/aac_internal.h"
#include "import/import_internal.h"

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdlib>
#include <cstring>

#define MF_VERSION_CONSTANT 0x20070
#define MF_START_LITE 1
// Reading stops once more than this many PCM bytes have been gathered; the sample that crosses the
// limit is still kept, so the result can pass it by at most one sample's buffer.
#define MF_PCM_CAP 67108864u
// read_pcm returns null when 4096 bytes or fewer came out, so a stream that yields almost nothing
// counts as no conversion.
#define MF_PCM_MIN 4097u
// Capacity in UTF-16 units for the converted path; a longer path makes MultiByteToWideChar fail,
// so no reader is created.
#define MF_PATH_UNITS 1024

namespace {

// Signatures of the functions looked up by name at run time, so no import library ties the program
// to these DLLs.
typedef HRESULT(WINAPI *MfStartupFn)(ULONG, DWORD);
typedef HRESULT(WINAPI *MfShutdownFn)();
typedef HRESULT(WINAPI *MfCreateMediaTypeFn)(IMFMediaType **);
typedef HRESULT(WINAPI *MfCreateReaderFn)(LPCWSTR, IMFAttributes *, IMFSourceReader **);
typedef HRESULT(WINAPI *CoInitializeExFn)(LPVOID, DWORD);
typedef void(WINAPI *CoUninitializeFn)();

// Releases a COM pointer only if set and then clears it, so cleanup can run on pointers that a
// failed step never filled.
template <typename T>
void release(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Reads every PCM sample of the first audio stream; null when too little came.
uint8_t *read_pcm(IMFSourceReader *reader, size_t *out_size) {
    uint8_t *buf = nullptr;
    size_t used = 0;
    size_t cap = 0;
    // Each pass asks for the next sample of the first audio stream; the loop ends on a failed
    // call, the error or end-of-stream flag, a failed lock or grow, or passing the cap.
    for (;;) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG when = 0;
        IMFSample *sample = nullptr;
        HRESULT hr = reader->ReadSample((DWORD)MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, &stream, &flags, &when, &sample);
        if (FAILED(hr)) break;
        if (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) {
            release(sample);
            break;
        }
        // A call that succeeds without a sample carries nothing to copy, so the loop just asks
        // again.
        if (!sample) continue;
        IMFMediaBuffer *mb = nullptr;
        int ok = 0;
        if (SUCCEEDED(sample->ConvertToContiguousBuffer(&mb))) {
            BYTE *p = nullptr;
            DWORD max_len = 0;
            DWORD len = 0;
            if (SUCCEEDED(mb->Lock(&p, &max_len, &len))) {
                ok = 1;
                if (used + len > cap) {
                    // Grows to twice the needed size plus 64 KiB to keep reallocations rare: with
                    // 0 bytes used and an 8192-byte sample, want is 16384 + 65536 = 81920.
                    size_t want = (used + len) * 2 + 65536;
                    uint8_t *grown = (uint8_t *)realloc(buf, want);
                    if (grown) {
                        buf = grown;
                        cap = want;
                    } else {
                        // On a failed grow buf still owns the old block, which is returned or
                        // freed below with what was gathered so far.
                        ok = 0;
                    }
                }
                if (ok) {
                    memcpy(buf + used, p, len);
                    used += len;
                }
                // Unlock pairs with the successful Lock whether or not the copy happened.
                mb->Unlock();
            }
        }
        release(mb);
        release(sample);
        if (!ok || used > MF_PCM_CAP) break;
    }
    if (used < MF_PCM_MIN) {
        free(buf);
        return nullptr;
    }
    *out_size = used;
    return buf;
}

}  // namespace

// Converts only when all six functions resolved; MFShutdown and CoUninitialize run only after
// their matching start succeeded, and each library that loaded is freed on every path.
uint8_t *decode_with_media_foundation(const char *path, size_t *out_length) {
    *out_length = 0;
    HMODULE plat = LoadLibraryW(L"mfplat.dll");
    HMODULE rw = LoadLibraryW(L"mfreadwrite.dll");
    HMODULE ole = LoadLibraryW(L"ole32.dll");
    MfStartupFn mf_startup = plat ? (MfStartupFn)(void *)GetProcAddress(plat, "MFStartup") : nullptr;
    MfShutdownFn mf_shutdown = plat ? (MfShutdownFn)(void *)GetProcAddress(plat, "MFShutdown") : nullptr;
    MfCreateMediaTypeFn mf_create_type =
        plat ? (MfCreateMediaTypeFn)(void *)GetProcAddress(plat, "MFCreateMediaType") : nullptr;
    MfCreateReaderFn mf_create_reader =
        rw ? (MfCreateReaderFn)(void *)GetProcAddress(rw, "MFCreateSourceReaderFromURL") : nullptr;
    CoInitializeExFn co_init = ole ? (CoInitializeExFn)(void *)GetProcAddress(ole, "CoInitializeEx") : nullptr;
    CoUninitializeFn co_uninit = ole ? (CoUninitializeFn)(void *)GetProcAddress(ole, "CoUninitialize") : nullptr;
    uint8_t *wav = nullptr;
    if (!(mf_startup && mf_shutdown && mf_create_type && mf_create_reader && co_init && co_uninit))
        SDL_Log("jingle: Media Foundation is not available (%s)",
                !plat ? "no mfplat.dll" : !rw ? "no mfreadwrite.dll" : "functions missing");
    if (mf_startup && mf_shutdown && mf_create_type && mf_create_reader && co_init && co_uninit) {
        // S_OK and S_FALSE both take a reference that must be undone.
        int com_here = SUCCEEDED(co_init(nullptr, COINIT_MULTITHREADED));
        if (FAILED(mf_startup(MF_VERSION_CONSTANT, MF_START_LITE))) {
            SDL_Log("jingle: Media Foundation is not available (MFStartup failed)");
            if (com_here) co_uninit();
        } else {
            WCHAR wide[MF_PATH_UNITS];
            IMFSourceReader *reader = nullptr;
            IMFMediaType *want = nullptr;
            IMFMediaType *got = nullptr;
            UINT32 rate = 0;
            UINT32 channels = 0;
            UINT32 bits = 0;
            // The chain stops at its first failed step; asking only for PCM lets the reader choose
            // rate, channels and bit depth, which are then read back from the type it actually
            // set.
            int ok = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MF_PATH_UNITS) > 0 &&
                     SUCCEEDED(mf_create_reader(wide, nullptr, &reader)) && SUCCEEDED(mf_create_type(&want)) &&
                     SUCCEEDED(want->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) &&
                     SUCCEEDED(want->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) &&
                     SUCCEEDED(reader->SetCurrentMediaType((DWORD)MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr,
                                                           want)) &&
                     SUCCEEDED(reader->GetCurrentMediaType((DWORD)MF_SOURCE_READER_FIRST_AUDIO_STREAM, &got)) &&
                     SUCCEEDED(got->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) &&
                     SUCCEEDED(got->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) &&
                     SUCCEEDED(got->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits));
            // Only 16-bit mono or stereo at 8000 Hz or more is accepted, so the header written
            // below describes the copied bytes.
            if (ok && (channels == 1 || channels == 2) && bits == 16 && rate >= 8000) {
                size_t pcm_size = 0;
                uint8_t *pcm = read_pcm(reader, &pcm_size);
                // The PCM size plus the 44-byte header must fit the 32-bit WAV size fields.
                if (pcm && pcm_size <= 0xFFFFFFFFu - 44) {
                    wav = (uint8_t *)malloc(44 + pcm_size);
                    if (wav) {
                        wav_header_write(wav, (int)channels, (int)rate, (uint32_t)pcm_size);
                        memcpy(wav + 44, pcm, pcm_size);
                        *out_length = 44 + pcm_size;
                    }
                }
                free(pcm);
            }
            if (!wav) SDL_Log("jingle: Media Foundation cannot convert it");
            // The objects are released before MFShutdown and CoUninitialize, the reverse of the
            // order they were set up in.
            release(got);
            release(want);
            release(reader);
            mf_shutdown();
            if (com_here) co_uninit();
        }
    }
    // Libraries are freed in the reverse order of loading, each only if its handle is set.
    if (ole) FreeLibrary(ole);
    if (rw) FreeLibrary(rw);
    if (plat) FreeLibrary(plat);
    return wav;
}

#endif
