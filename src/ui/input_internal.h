// The input state: every held key, button, finger and drag. Only the ui's
// own files (and the unit tests) see it; the rest of the program reports what
// happened through the input operations of ui.h and reads the steering from
// input_steer_tick.
#pragma once
#if !defined(KBL_INSIDE_UI) && !defined(KBL_INSIDE_TESTS)
#error "ui/input_internal.h: other libraries may not use src/ui/ internal headers"
#endif

#include <cstdint>

struct FingerSlot {
    uint64_t id;
    double x;
    int active;
};

// What the player used last (InputState.last_input_device).
enum InputDevice {
    INPUT_DEVICE_TOUCH = 0,
    INPUT_DEVICE_MOUSE = 1,
    INPUT_DEVICE_KEYBOARD = 2,
    INPUT_DEVICE_GAMEPAD = 3,
};

// Written by the input operations (input.cpp) and the pointer's touch zones,
// read by the tick's steering and by the screens that show the controls.
struct InputState {
    int last_input_device = INPUT_DEVICE_KEYBOARD;
    int key_left_held = 0, key_right_held = 0;
    int pad_buttons_held[26] = {};
    int pad_left_held = 0, pad_right_held = 0;
    int stick_left_held = 0, stick_right_held = 0;
    int stick_buttons_held[4] = {};  // the left stick's virtual d-pad buttons 11..14
    FingerSlot fingers[10] = {};
    int primary_finger = -1;
    int32_t touch_dir = 0;  // digital touch pad: -1 left, +1 right, 0 none
    int32_t drag_active = 0, drag_on_bar = 0;
    double drag_origin_x = 0, drag_origin_y = 0, drag_x = 0, drag_y = 0;
    int32_t analog_pad = 0, snappy = 0;  // working copies of the save record's switches
    double steer = 0;                    // the keys' and buttons' ramped steering value
};

extern InputState g_input;
