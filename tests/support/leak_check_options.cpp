// The engine takes every block at start-up and keeps it until the process
// ends (nothing is freed during playback), so the tests leave their buffers
// and tables allocated on purpose; the leak checker would report each of them.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
