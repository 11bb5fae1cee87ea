// LeakSanitizer's suppressions for programs that load fonts: fontconfig keeps
// caches it never frees. Only system libraries are named here, never our code.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
