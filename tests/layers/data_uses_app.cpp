// Built against the data library only: the app folder's header must refuse it.
#include "app/app.h"
