// The commands of zzplayer, each reading its own arguments (after the
// command's name) and returning the exit status.
#pragma once

namespace zzplayer {

int cmdDocId(int argc, char **argv);
int cmdPageGroup(int argc, char **argv);
int cmdConfig(int argc, char **argv);

} // namespace zzplayer
