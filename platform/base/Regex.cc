/*
 * Searches run on byte offsets, and only the results are converted to UTF-16 units. byteMatches()
 * does the search for firstMatch(), matches() and replaceAll(); the first two pass its byte pairs
 * through toMatch(), while replaceAll() cuts the text with them directly. Copies of a Regex share
 * one compiled GRegex, which is freed with the last of them.
 */
#include "platform/base/Regex.h"

#include <glib.h>

#include "platform/base/Text.h"

namespace plat {

std::optional<Regex> Regex::create(const std::string &pattern, Options options, std::string *error) {
  int flags = G_REGEX_OPTIMIZE;
  if (options.caseInsensitive) flags |= G_REGEX_CASELESS;
  if (options.multiline) flags |= G_REGEX_MULTILINE;
  if (options.dotMatchesNewline) flags |= G_REGEX_DOTALL;
  GError *e = nullptr;
  GRegex *r =
      g_regex_new(pattern.c_str(), static_cast<GRegexCompileFlags>(flags), static_cast<GRegexMatchFlags>(0), &e);
  if (!r) {
    if (error) *error = "regular expression \"" + pattern + "\": " + (e ? e->message : "does not compile");
    g_clear_error(&e);
    return std::nullopt;
  }
  return Regex(std::shared_ptr<GRegex>(r, g_regex_unref), pattern);
}

// Each match holds one pair per group of the pattern plus the whole match, so m[0] exists and a
// group's number is its index. Text longer than G_MAXINT bytes gives no matches, since GLib's
// offsets are ints.
std::vector<std::vector<std::pair<int, int>>> Regex::byteMatches(std::string_view text, std::size_t fromByte,
                                                                 bool firstOnly) const {
  std::vector<std::vector<std::pair<int, int>>> out;
  if (!text::isValidUtf8(text) || text.size() > static_cast<std::size_t>(G_MAXINT)) return out;
  GMatchInfo *info = nullptr;
  // The whole text goes in with a start offset, not a cut-off tail, so lookbehind and ^ still see
  // what comes before fromByte.
  g_regex_match_full(regex.get(), text.data(), static_cast<gssize>(text.size()), static_cast<gint>(fromByte),
                     static_cast<GRegexMatchFlags>(0), &info, nullptr);
  while (info && g_match_info_matches(info)) {
    std::vector<std::pair<int, int>> m;
    int n = g_match_info_get_match_count(info);
    int groups = g_regex_get_capture_count(regex.get()) + 1;
    for (int i = 0; i < groups; ++i) {
      int s = -1, e = -1;
      // GLib's count ends at the last group that took part: (a)|(b) on "a" gives 2, so group 2 is
      // filled in as -1, -1.
      if (i >= n || !g_match_info_fetch_pos(info, i, &s, &e)) s = e = -1;
      m.emplace_back(s, e);
    }
    out.push_back(std::move(m));
    if (firstOnly || !g_match_info_next(info, nullptr)) break;
  }
  g_match_info_free(info);
  return out;
}

namespace {

RegexMatch toMatch(std::string_view text, const std::vector<std::pair<int, int>> &m) {
  auto range = [&](std::pair<int, int> p) {
    if (p.first < 0) return TextRange{text::notFound, 0};
    // Both ends are counted from the start of the text: in "😀b" the match "b" has bytes 4 to 5,
    // which become location 2, length 1.
    std::size_t a = text::utf16Offset(text, static_cast<std::size_t>(p.first));
    std::size_t b = text::utf16Offset(text, static_cast<std::size_t>(p.second));
    return TextRange{a, b - a};
  };
  RegexMatch r;
  r.range = range(m[0]);
  for (std::size_t i = 1; i < m.size(); ++i) r.groups.push_back(range(m[i]));
  return r;
}

} // namespace

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t fromUtf16) const {
  std::size_t from = text::utf8Offset(text, fromUtf16);
  // A position past the end or between the halves of a surrogate pair finds nothing; the end
  // itself is allowed and can still match an empty pattern.
  if (from == text::notFound) return std::nullopt;
  auto ms = byteMatches(text, from, true);
  if (ms.empty()) return std::nullopt;
  return toMatch(text, ms[0]);
}

std::vector<RegexMatch> Regex::matches(std::string_view text) const {
  std::vector<RegexMatch> out;
  for (const auto &m : byteMatches(text, 0, false)) out.push_back(toMatch(text, m));
  return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view tmpl) const {
  auto ms = byteMatches(text, 0, false);
  if (ms.empty()) return std::string(text);
  std::string out;
  std::size_t last = 0;
  for (const auto &m : ms) {
    out.append(text.substr(last, static_cast<std::size_t>(m[0].first) - last));
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
      char c = tmpl[i];
      if (c == '\\' && i + 1 < tmpl.size()) {
        out += tmpl[++i];
      } else if (c == '$' && i + 1 < tmpl.size() && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '9') {
        // One digit is read, so "$12" is group 1 followed by "2". A group that is absent or took
        // no part inserts nothing.
        std::size_t g = static_cast<std::size_t>(tmpl[++i] - '0');
        if (g < m.size() && m[g].first >= 0)
          out.append(
              text.substr(static_cast<std::size_t>(m[g].first), static_cast<std::size_t>(m[g].second - m[g].first)));
      } else {
        out += c;
      }
    }
    last = static_cast<std::size_t>(m[0].second);
  }
  out.append(text.substr(last));
  return out;
}

} // namespace plat
