// zzapp's commands and steps for the document browser, the recent-files
// list and the text stamps:
//   zzapp recent (list | add PATH)   the list as the browser reads it, in the
//                                    user's caches and Documents (XDG folders)
//   zzapp stamp OUT.png --size WxH (--text T [--align A] [--font F]
//     [--color #RRGGBB] [--alpha A] [--pt P] [--pos V H] [--offset X Y]
//     [--degrees D] | --tiled T | --slant T ANGLE)
//                                    a stamp or watermark on a white image
// and, in a run script, "files" followed by the steps that work the browser
// while it runs modally: "browser-key K" (up, down, left, right, return,
// escape or one character), "dump-browser" and "wait S".
#pragma once

#include <string>
#include <utility>
#include <vector>

class AppSession;

int recentCommand(int argc, char **argv);
// Copies the contents of from (nothing when empty) into the folder to, links
// as links; false with a message when it cannot.
bool copyDocuments(const std::string &from, const std::string &to);
int stampCommand(int argc, char **argv);

bool isBrowserStep(const std::string &verb);
// Opens the browser from the key window and runs the steps (line number,
// text) inside its modal run until the run ends; prints how it ended.
// Answers how many steps ran; *ok is false when one could not.
std::size_t runBrowser(AppSession &session, const std::vector<std::pair<int, std::string>> &steps, bool *ok);
