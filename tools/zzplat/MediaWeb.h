// zzplat media and zzplat web.
#pragma once

namespace zzplat {

int runMedia(int argc, char **argv);
int runWeb(int argc, char **argv);

} // namespace zzplat
