// The URL arithmetic of the application: schemes, queries, file URLs and
// names, on plain strings. Nothing here touches a file or the network, and
// every input is taken as untrusted text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appurl {

// The placeholder key of a document without a URL.
inline constexpr std::string_view untitledURL = "file://new.pdf";

// The scheme, lower-cased; empty when the text has none (a letter, then
// letters, digits, "+", "-" or ".", then ":").
std::string scheme(std::string_view url);
// Without its query ("?..." up to a fragment); the fragment stays.
std::string removeQuery(std::string_view url);
// With the password of its user information ("//user:secret@host")
// written as "***", for the log; anything else as it is.
std::string withoutPassword(std::string_view url);
// The query's items in order, names and values percent-decoded (kept as
// written when they do not decode).
std::vector<std::pair<std::string, std::string>> queryItems(std::string_view url);
// The path of a "file" URL (empty or "localhost" host), percent-decoded;
// nothing for anything else or a path that does not decode.
std::optional<std::string> filePath(std::string_view url);
// The file URL of an absolute path.
std::string fileURL(const std::string &path);
// The last path component of a URL's path (query and fragment cut),
// percent-decoded; nothing when it does not decode.
std::optional<std::string> lastComponent(std::string_view url);
// Lower-cased extension of a name or path, without the dot.
std::string extension(std::string_view path);
// "pdf", "zezevo" or "zip".
bool acceptedExtension(std::string_view path);

} // namespace appurl
