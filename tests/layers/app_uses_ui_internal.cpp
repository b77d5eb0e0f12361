// Built against the app library, which may use the ui's chief header but not
// its internal ones: the input state is written through the ui's operations.
#include "ui/input_internal.h"
