#include "library/record_loader.h"
