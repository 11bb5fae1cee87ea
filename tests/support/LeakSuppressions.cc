// LeakSanitizer's suppressions for programs that load fonts or media:
// fontconfig keeps caches it never frees, and GLib's quark table, grown from
// its load-time constructor when GStreamer registers its names, leaves the
// smaller table behind on purpose. Only system libraries are named here,
// never our code.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:_dl_init\n"; }
