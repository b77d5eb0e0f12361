// Built against the ui library: the app folder sits above it, so its header must refuse it.
#include "app/app.h"
