// spoolsetup: installs the virtual printer's CUPS queue and backend, or with /UnInstall removes
// the queue and leaves the backend (see printer_setup_dlg.h).
#include "printer_setup_app.h"

int main(int argc, char** argv) { return RunPrinterSetup(SetupVariant::Spool, argc, argv); }
