// IRecorderCalls on libtapedeck.so's MTR_ exports (the terminal's recorder).
#pragma once
#include "recorder_calls.h"

IRecorderCalls& TapedeckRecorderCalls();
