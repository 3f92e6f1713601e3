#include "library/library_file.h"
