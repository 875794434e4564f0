// Registers the coders that are built as separate static parts (G.722.1) with the codec layer.
// Safe to call more than once.
#pragma once

void RegisterBuiltInCoders();
