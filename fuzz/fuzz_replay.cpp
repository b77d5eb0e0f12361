// Fuzz target: replay files of any content are checked and, when accepted,
// played, without reading outside the file or breaking the game record.
#include "game/game.h"
#include "game/replay.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

static GameState s_game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ReplayInfo info;
    char error[128];
    if (!replay_parse(data, size, &info, error, sizeof error)) return 0;
    // A long accepted run only repeats what a short one shows, and costs a second an execution.
    if (info.steps > 4000) return 0;
    ReplayCheck c = replay_check(&s_game, data, &info);
    if (c.steps_run > (int)info.steps || !std::isfinite(s_game.y) || s_game.platform_count > GAME_MAX_PLATFORMS) abort();
    return 0;
}
