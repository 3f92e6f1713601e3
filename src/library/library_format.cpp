#include "library/library_format.h"
