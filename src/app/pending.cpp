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

// ---- import (import/)
// The jingle conversion: until it lands an import simply has no jingle.
KBL_INTERIM int import_jingle(const ZipArchive *, PackItemList *) { return 1; }
