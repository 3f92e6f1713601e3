#include "library/demo_library.h"
