/*
 * Recognises a PDF in the sorted layout by plain byte searches, without a parser:
 * GetStartXRefFromSortedPDF finds "%PDF-", then "xref" after it, and has GetIntValFromSortInfo
 * read each required key from the bytes before that.
 */
#include "pdf/doc/SortedLayoutHeader.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// Room left after a key for its value.
constexpr int valueRoom = 14;

int find(const char *bytes, int from, int limit, const char *what) {
  const int n = (int)strlen(what);
  for (int i = from; i + n <= limit; ++i) {
    if (memcmp(bytes + i, what, (size_t)n) == 0) return i;
  }
  return -1;
}

} // namespace

int GetIntValFromSortInfo(const char *bytes, int count, const char *key) {
  if (!bytes || !key || count <= valueRoom) return -1;
  const int at = find(bytes, 0, count - valueRoom + (int)strlen(key), key);
  if (at < 0 || at >= count - valueRoom) return -1;
  int p = at + (int)strlen(key);
  long long v = 0;
  int digits = 0;
  for (; p < count && bytes[p] >= '0' && bytes[p] <= '9'; ++p, ++digits) {
    v = v * 10 + (bytes[p] - '0');
    // Testing after each digit stops v long before a long long could overflow, however many digits
    // follow.
    if (v > INT_MAX) return -1;
  }
  return digits ? (int)v : -1;
}

int GetStartXRefFromSortedPDF(const char *bytes, int count) {
  if (!bytes || count <= 8) return -1;
  const int pdf = find(bytes, 0, count, "%PDF-");
  if (pdf < 0) return -1;
  const int xref = find(bytes, pdf, count, "xref");
  if (xref < 0) return 0;
  // The keys count only before "xref": search a prefix ending there.
  const int prefix = xref + valueRoom < count ? xref + valueRoom : count;
  // With "xref" at 200 and enough bytes after it, prefix is 214, so a key must start below 200.
  for (const char *key : {"/Sorted ", "/N ", "/L0 ", "/LN "}) {
    if (GetIntValFromSortInfo(bytes, prefix, key) <= 0) return 0;
  }
  return xref;
}
