// Regular expressions (GRegex, Perl syntax) over UTF-8 text, with match
// ranges in UTF-16 units as the player counts them. ^ and $ match at the
// ends of the text unless multiline is set. Replacement templates use $0-$9
// for groups and \ to quote the next character.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/TextRange.h"

typedef struct _GRegex GRegex;

namespace plat {

struct RegexMatch {
  TextRange range;
  // One per group; a group that took no part has location text::notFound.
  std::vector<TextRange> groups;
};

struct RegexOptions {
  bool caseInsensitive = false;
  bool multiline = false;
  bool dotMatchesNewline = false;
};

class Regex {
public:
  using Options = RegexOptions;

  // Nothing (with GLib's message in *error) for a pattern that does not compile.
  static std::optional<Regex> create(const std::string &pattern, Options options = {}, std::string *error = nullptr);

  // Matches in the text from a UTF-16 position on; invalid UTF-8 matches nothing.
  std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t fromUtf16 = 0) const;
  std::vector<RegexMatch> matches(std::string_view text) const;
  std::size_t numberOfMatches(std::string_view text) const { return matches(text).size(); }
  bool contains(std::string_view text) const { return firstMatch(text).has_value(); }
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  const std::string &pattern() const { return source; }

private:
  Regex(std::shared_ptr<GRegex> regex, std::string pattern) : regex(std::move(regex)), source(std::move(pattern)) {}
  // Matches as byte ranges, whole match first.
  std::vector<std::vector<std::pair<int, int>>> byteMatches(std::string_view text, std::size_t fromByte,
                                                            bool firstOnly) const;

  std::shared_ptr<GRegex> regex;
  std::string source;
};

} // namespace plat
