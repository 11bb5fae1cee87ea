/*
 * Defines the library's version constants; the include matters, as its extern declarations give
 * these const objects external linkage.
 */
#include "Porter/Shimkit/Shimkit.h"

extern "C" {
const double ShimkitVersionNumber = 1.0;
const unsigned char ShimkitVersionString[] = "@(#)PROGRAM:Shimkit  PROJECT:Shimkit-1\n";
}
