#include "platform/bmp_codec.h"
