// The data folder: next to the program when it is writable, else the
// per-user preferences folder.
#include "data/data_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>

// Works out the data folder once and caches the answer. data_dir keeps SDL's base path when a
// probe file can be created and removed there, else SDL's per-user preferences folder, else "".
// data_dir_override pins the answer, and with null makes the next call search again.
static char s_data_dir[600];
static int s_data_dir_known = 0;

const char *data_dir() {
    if (s_data_dir_known) return s_data_dir;
    s_data_dir_known = 1;
    s_data_dir[0] = 0;
    const char *base = SDL_GetBasePath();
    if (base) {
        char probe[700];
        int n = SDL_snprintf(probe, sizeof probe, "%skbl.tmp", base);
        // A probe path that would be cut short is not tried.
        if (n > 0 && (size_t)n < sizeof probe) {
            FILE *f = file_open(probe, "wb");
            if (f) {
                fclose(f);
                file_remove(probe);
                SDL_strlcpy(s_data_dir, base, sizeof s_data_dir);
                return s_data_dir;
            }
        }
    }
    char *pref = SDL_GetPrefPath("quib", "kbl");
    if (pref) {
        SDL_strlcpy(s_data_dir, pref, sizeof s_data_dir);
        SDL_free(pref);
    }
    return s_data_dir;
}

void data_dir_override(const char *dir) {
    s_data_dir_known = dir != nullptr;
    SDL_strlcpy(s_data_dir, dir ? dir : "", sizeof s_data_dir);
}
