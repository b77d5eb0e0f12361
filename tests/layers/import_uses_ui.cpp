// Built against the import library: the ui sits above it, so its header must refuse it.
#include "ui/ui.h"
