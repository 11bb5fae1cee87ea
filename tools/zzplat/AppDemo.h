// zzplat app: a demo application on the GTK backing. Each URL opens a
// document window whose view host shows the URL on a coloured band, under a
// small menu (File: Close, Full Screen, Quit; Edit: Copy, shown only while
// "Allow Copying" is on). It prints one line per URL it takes: "window N:
// URL" for a new window, "forward: URL" for one already open; "ready" once
// it runs as the first instance, and "handed to the running instance" when
// a launch gives its URLs to another.
#pragma once

namespace zzplat {

struct AppOptions {
  int quitAfter = 0;  // quit once this many URLs were taken (0: run until Quit)
  bool check = false; // compare the first window's view host with its snapshot, then quit
  // Print "painted N: URL" when window N has shown its first frame; with
  // quitAfter, quit once that many windows have painted.
  bool reportFrames = false;
};

// The process's exit status.
int runAppDemo(const AppOptions &options, int argc, char **argv);

} // namespace zzplat
