#include "library/library_walk.h"
