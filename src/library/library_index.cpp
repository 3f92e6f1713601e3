#include "library/library_index.h"
