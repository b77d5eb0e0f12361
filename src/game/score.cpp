// The stage banner announcing each 10000 px milestone.
#include "game/game_internal.h"

void banner_update(GameState *s) {
    int n = game_stage_number(s);
    // A higher stage restarts the banner at 326; it slides 4 px a step, so it hides after (326 +
    // 310) / 4 = 159 steps.
    if (n > s->banner_stage) {
        s->banner_stage = n;
        s->banner_active = 1;
        s->banner_x = 326;
    } else if (s->banner_active) {
        s->banner_x -= 4;
        if (s->banner_x <= -310) {
            s->banner_active = 0;
            s->banner_x = 330;
        }
    }
}
