// The media box sizes of a PDF file's pages as our engine reads them, for
// tests of what other code writes (printing). Kept apart from the engine's
// headers, whose GString is also GLib's.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zztest {

// Width and height of each page; empty when the file does not open.
std::vector<std::pair<double, double>> pdfPageSizes(const std::string &path);

} // namespace zztest
