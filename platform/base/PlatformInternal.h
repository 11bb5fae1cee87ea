// Defaults that Platform and the services derive from the options.
#pragma once

#include <string>

namespace plat::detail {

std::string mainResourceDir();
std::string mainLocaleDir();
std::string defaultsPath();
// Creates the folder and its parents (0700); false when it cannot.
bool ensureDirectory(const std::string &path);

} // namespace plat::detail
