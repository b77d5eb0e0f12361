// The system's dialogs. The "CHOOSE FILE" button of the drop screen opens the
// file picker, filtered to APK files, whose answer may come on another thread.
// The answer travels to the main thread as an event of its own, and only the
// main thread touches the picker state and starts the import. Message boxes
// tell the player what went wrong or what is needed.
#include "ui/ui.h"

#include "import/import.h"

#include <atomic>

SDL_Window *g_window = nullptr;
FilePicker g_picker;

namespace {

std::atomic<Uint32> s_event_type{0};

enum PickerAnswer {
    PICKER_CANCELLED = 0,
    PICKER_FAILED = 1,
    PICKER_CHOSEN = 2,
};

void picker_post(int answer, const char *text) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = s_event_type.load();
    ev.user.code = answer;
    ev.user.data1 = text ? SDL_strdup(text) : nullptr;
    if (!SDL_PushEvent(&ev)) SDL_free(ev.user.data1);
}

void SDLCALL picker_done(void *, const char *const *files, int) {
    if (!files) picker_post(PICKER_FAILED, SDL_GetError());
    else if (!files[0] || !files[0][0]) picker_post(PICKER_CANCELLED, nullptr);
    else picker_post(PICKER_CHOSEN, files[0]);
}

}  // namespace

void picker_open() {
    if (g_picker.open || g_import.running) return;
    if (!s_event_type.load()) {
        Uint32 type = SDL_RegisterEvents(1);
        if (!type) {
            g_picker.unavailable = 1;
            return;
        }
        s_event_type.store(type);
    }
    static const SDL_DialogFileFilter APK_FILTER[1] = {{"Android package or bundle (APK, XAPK, APKS, APKM)",
                                                        "apk;xapk;apks;apkm"}};
    g_picker.open = 1;
    SDL_ShowOpenFileDialog(picker_done, nullptr, g_window, APK_FILTER, 1, nullptr, false);
}

int picker_event(const SDL_Event *ev) {
    Uint32 type = s_event_type.load();
    if (!type || ev->type != type) return 0;
    char *text = (char *)ev->user.data1;
    g_picker.open = 0;
    if (ev->user.code == PICKER_FAILED) {
        g_picker.unavailable = 1;
        SDL_Log("file picker: %s", text ? text : "not available");
    } else if (ev->user.code == PICKER_CHOSEN && text && !g_import.running) {
        g_picker.unavailable = 0;
        if (import_start(text, nullptr, 0)) {
            g_ui.binding_wait = -1;
            input_keys_release();
        } else {
            ui_message_box(SDL_MESSAGEBOX_ERROR, "Import failed", g_import.message);
        }
    }
    SDL_free(text);
    return 1;
}

// ---------------------------------------------------------------- message boxes

static char s_last_box_title[64];

void ui_message_box(SDL_MessageBoxFlags flags, const char *title, const char *text) {
    SDL_strlcpy(s_last_box_title, title, sizeof s_last_box_title);
    SDL_Log("%s: %s", title, text);
    SDL_ShowSimpleMessageBox(flags, title, text, g_window);
}

const char *ui_last_message_box() { return s_last_box_title; }
