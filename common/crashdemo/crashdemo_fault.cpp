// A function that faults inside a shared library of its own, so the report names a library.
extern "C" __attribute__((visibility("default"), noinline, no_sanitize("undefined"))) int CrashDemo_FaultInLibrary(volatile int* where) {
  return *where + 1;
}
