// Help pages: the nine title/text pairs after the last "Game Rules" line of the language text.
#include "data/data_internal.h"

#include <SDL3/SDL.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

HelpPage g_help[HELP_PAGE_COUNT];

static const int HELP_DEFAULT_PICTURES[HELP_PAGE_COUNT] = {18, 19, 106, 105, 107, 115, 116, 117, 0};

#define HELP_MAX_LINES 1024

void help_defaults(HelpPage pages[HELP_PAGE_COUNT]) {
    for (int i = 0; i < HELP_PAGE_COUNT; i++) {
        SDL_strlcpy(pages[i].title, "HELP", sizeof pages[i].title);
        pages[i].body[0] = 0;
        pages[i].picture = HELP_DEFAULT_PICTURES[i];
    }
}

// Copies a body line: backslash + "n" becomes a line break, blanks before each
// break and at the end are dropped, and at most HELP_BODY_MAX characters stay.
static void help_copy_body(char *dst, const char *src) {
    size_t n = 0;
    for (const char *p = src; *p; p++) {
        if (p[0] == '\\' && p[1] == 'n') {
            while (n > 0 && dst[n - 1] == ' ') n--;
            if (n < HELP_BODY_MAX) dst[n++] = '\n';
            p++;
        } else if (n < HELP_BODY_MAX) {
            dst[n++] = *p;
        }
    }
    while (n > 0 && dst[n - 1] == ' ') n--;
    dst[n] = 0;
}

void help_parse(const char *text, size_t len, HelpPage pages[HELP_PAGE_COUNT]) {
    help_defaults(pages);
    if (!text || len == 0) return;
    char *buf = (char *)malloc(len + 1);
    if (!buf) return;
    memcpy(buf, text, len);
    buf[len] = 0;
    // A zero byte inside the text ends it, as the copy is read as one C string.
    char *lines[HELP_MAX_LINES];
    int count = 0;
    char *p = buf;
    // The text after the last "\n" is a line only when it is not empty, so a
    // final line break does not add an empty line.
    while (count < HELP_MAX_LINES && *p) {
        char *nl = strchr(p, '\n');
        if (nl) *nl = 0;
        size_t l = strlen(p);
        if (l > 0 && p[l - 1] == '\r') p[l - 1] = 0;
        lines[count++] = p;
        if (!nl) break;
        p = nl + 1;
    }
    int g = -1;
    for (int i = 0; i < count; i++)
        if (SDL_strcasecmp(lines[i], "Game Rules") == 0) g = i;
    if (g >= 0 && g + 17 < count) {
        for (int j = 0; j < HELP_PAGE_COUNT; j++) {
            const char *title = lines[g + 2 * j];
            size_t t = 0;
            for (; title[t] && t < HELP_TITLE_MAX; t++) pages[j].title[t] = (char)toupper((unsigned char)title[t]);
            pages[j].title[t] = 0;
            help_copy_body(pages[j].body, lines[g + 2 * j + 1]);
        }
    }
    free(buf);
}

void help_load() {
    help_defaults(g_help);
    size_t size = 0;
    uint8_t *data = asset_read("lang/language.eng", &size);
    if (!data) return;
    help_parse((const char *)data, size, g_help);
    SDL_free(data);
}
