/*
 * Keeps the registered factory in one plain pointer; a later registration replaces it.
 */
#include "agc_port.h"

namespace {
AgcAnsFactory g_factory = nullptr;
}

void SetAgcAnsFactory(AgcAnsFactory factory) { g_factory = factory; }
AgcAnsFactory GetAgcAnsFactory() { return g_factory; }
