// What legacysetup and spoolsetup run: the installer core on the CUPS server (cupsServer(), so
// CUPS_SERVER), the backend shipped beside the program, the layer's message box for errors when
// a display is there (the text always goes to standard error too).
#pragma once
#include "printer_setup_dlg.h"

int RunPrinterSetup(SetupVariant variant, int argc, char** argv);
