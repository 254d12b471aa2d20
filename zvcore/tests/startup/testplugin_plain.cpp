// An ordinary shared library whose name matches the plug-in pattern.

extern "C" __attribute__((visibility("default"))) int zvtest_plain_answer() { return 42; }
