// The whiteboard's blobs, records and files use the common little-endian field helpers.
#pragma once
#include "byte_order.h"
