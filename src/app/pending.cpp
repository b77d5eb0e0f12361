// Interim definitions of operations whose real versions live in other
// subsystems that are still being written. Each is weak, so the real
// definition replaces it at link time; delete an entry once its owner lands.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"
#include "ui/ui.h"

#include <cstring>

#define KBL_INTERIM __attribute__((weak))

// ---- drawing and display (ui/)
KBL_INTERIM void menu_move(int, int) {}
KBL_INTERIM void menu_activate() {}
KBL_INTERIM void menu_press_button(int) {}
KBL_INTERIM void pointer_down(float, float) {}
KBL_INTERIM void pointer_move(float, float) {}
KBL_INTERIM void pad_stick_button(int, int) {}

