// The dialog command of vidcore_devices (windows through libvidcore.so and the window layer).
#pragma once

// argv: vidcore_devices dialog properties|format|inputs N [--shot out.png]; 2 on bad arguments.
int RunDialogCommand(int argc, char** argv);
