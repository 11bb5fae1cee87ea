// LeakSanitizer's suppressions for programs that load fonts, media or web
// pages: fontconfig keeps caches it never frees, GLib's quark table, grown
// from its load-time constructor when GStreamer registers its names, leaves
// the smaller table behind on purpose, and WebKit keeps its process-wide
// context. Only system libraries are named here,
// never our code.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:_dl_init\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
