// Built against the ui library: game.h is the game's face to it, but the
// simulation's internal header must refuse it.
#include "game/game.h"
#include "game/game_internal.h"
