// Built against the app library, which may use import's chief header but not
// what only import's own files share.
#include "import/import_internal.h"
