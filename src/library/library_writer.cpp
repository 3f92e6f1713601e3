#include "library/library_writer.h"
