// The per-user folders of the engine, after the XDG base-directory rules:
// $XDG_CONFIG_HOME, $XDG_CACHE_HOME and $XDG_DATA_HOME (or their defaults
// under the home folder), each with "zezevo" appended. Only absolute paths
// count, so nothing ever lands in the working directory.
#pragma once

class GString;
class GList;

// New strings, or NULL when no absolute folder can be had.
GString *getUserConfigDir();
GString *getUserCacheDir();
GString *getUserDataDir();
// The system data folders ($XDG_DATA_DIRS, default /usr/local/share and
// /usr/share), each with "zezevo" appended: a new list of new strings.
GList *getSystemDataDirs();
