// The per-document configuration a document may have left in its cache
// folder ("documentConfig.plist"): a keyed-archived dictionary of which the
// application reads "recentlyPageNo" only; it writes none itself (write is
// for tests and tools).
#pragma once

#include <optional>
#include <string>

namespace DocumentConfig {

// The page to show, when the file holds a whole number for it.
std::optional<int> recentlyPageNo(const std::string &path);
bool write(const std::string &path, int recentlyPageNo);

} // namespace DocumentConfig
