#include "sndworks_glue.h"

#include "g7221_port.h"

void RegisterBuiltInCoders() {}
