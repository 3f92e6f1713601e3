#include "library/palette.h"
