// zzapp run --window: the reader in real GTK windows (under Xvfb in the
// tests), its folders in a temporary home. The script's url, menu, wait,
// tab, find, expand and dump steps run on the real clock; "check" and the
// end compare the window with its snapshot: the key
// window's document area, read back from the X server, is compared with the
// snapshot of the same views, and -o writes what the window showed. Fields
// are typed into, context menus opened and their items chosen through GDK
// as a user does; files are dragged in from another X connection (XDND),
// and the dump reads the clipboard through the server the same way. A wait
// lasts until the documents given have opened and the key one has loaded.
#pragma once

#include <string>
#include <vector>

int runWindow(const std::vector<std::string> &steps, const std::vector<std::string> &files, int scale,
              const std::string &out, const std::string &documents = {});
