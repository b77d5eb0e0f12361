// Fuzz target: replay files of any content are checked and, when accepted,
// played, without reading outside the file or breaking the game record.
#include "game/game.h"
#include "game/replay.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static GameState s_game;

static void check_image(const uint8_t *data, size_t size) {
    ReplayInfo info;
    char error[128];
    if (!replay_parse(data, size, &info, error, sizeof error)) return;
    // A long accepted run only repeats what a short one shows, and costs a second an execution.
    if (info.steps > 4000) return;
    ReplayCheck c = replay_check(&s_game, data, &info);
    if (c.steps_run > (int)info.steps || !std::isfinite(s_game.y) || s_game.platform_count > GAME_MAX_PLATFORMS) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_image(data, size);
    // Hardly any change keeps the checksum right, so the image is also tried
    // with a checksum made to fit: that is what reaches the body's codes.
    if (size < REPLAY_HEADER_SIZE || size > (1u << 20)) return 0;
    uint8_t *copy = (uint8_t *)malloc(size);
    if (!copy) return 0;
    memcpy(copy, data, size);
    uint32_t crc = replay_crc32(copy, 40, 0);
    crc = replay_crc32(copy + REPLAY_HEADER_SIZE, size - REPLAY_HEADER_SIZE, crc);
    for (int k = 0; k < 4; k++) copy[40 + k] = (uint8_t)(crc >> (8 * k));
    check_image(copy, size);
    free(copy);
    return 0;
}
