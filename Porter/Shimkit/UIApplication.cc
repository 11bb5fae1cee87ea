/*
 * Passes a URL to the platform's opener; an absent one answers false before the opener is reached.
 */
#include "Porter/Shimkit/UIApplication.h"

#include "platform/base/Opener.h"

namespace shimkit {

bool openURL(const std::optional<std::string> &url) { return url && plat::Opener::open(*url); }

} // namespace shimkit
