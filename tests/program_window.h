// The program's window, renderer and start state as the tests set them up,
// and the save file as it lies on disk.
#pragma once

#include "app/app.h"
#include "data/data.h"
#include "ui/ui.h"
#include "ui/input_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

namespace progfx {

// Starts SDL's video and events and opens a window of w x h (hidden unless
// `flags` say otherwise) with the software renderer showing the logical
// screen letterboxed; both become the program's. Null on failure, with SDL's
// error saying why.
inline SDL_Window *window_open(const char *title, SDL_WindowFlags flags = SDL_WINDOW_HIDDEN,
                               int w = UI_SCREEN_W, int h = UI_SCREEN_H) {
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return nullptr;
    SDL_Window *window = SDL_CreateWindow(title, w, h, flags);
    if (!window) return nullptr;
    SDL_Renderer *renderer = SDL_CreateRenderer(window, "software");
    if (!renderer) {
        SDL_DestroyWindow(window);
        return nullptr;
    }
    display_present_logical(renderer, 0);
    g_window = window;
    g_renderer = renderer;
    return window;
}

// The UI, input and shell state as the program starts them; `have_data`
// says that game data is there (else the drop screen shows).
inline void state_reset(bool have_data) {
    g_ui = UiState();
    g_input = InputState();
    g_shell = ShellState();
    if (have_data) g_ui.no_data = 0;
}

// Plugs in a virtual gamepad with every standard button and axis; its id, or
// 0 with SDL's error saying why.
inline SDL_JoystickID virtual_pad_attach(const char *name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

// The save file in the folder `dir` (ending in a separator) as it is on
// disk; `ok` is false when there is none or it is short.
inline SaveData save_on_disk(const std::string &dir, bool *ok) {
    SaveData s;
    save_defaults(&s);
    *ok = false;
    FILE *f = fopen((dir + SAVE_FILE_NAME).c_str(), "rb");
    if (!f) return s;
    *ok = fread(&s, 1, sizeof s, f) == sizeof s;
    fclose(f);
    return s;
}

}  // namespace progfx
