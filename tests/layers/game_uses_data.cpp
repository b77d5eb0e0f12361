// Built against the game library only: the data folder's header must refuse it.
#include "data/data.h"
