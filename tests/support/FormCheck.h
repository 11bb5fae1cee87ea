// Readers of a saved document's form and annotation links, for the tests
// of operations that remove annotations.
#pragma once

#include <map>
#include <string>

class PDFDoc;

namespace zztest {

// Each reference that does not lead to a dictionary: the entries of the
// form's /Fields and of every /Kids below it, of every page's /Annots, and
// the /Popup, /Parent and /IRT of those annotations; one "where num" per
// line, "" when every one resolves.
std::string danglingFormLinks(PDFDoc *doc);

// The form's terminal fields as the engine's field list reads them, each
// as "name=value/widgets", in list order and separated by blanks.
std::string fieldSummary(PDFDoc *doc);

// A page (AnnotDoc's, 200 by 200) whose annotations lie either in
// [10, 90] by [10, 90] ("in") or in [110, 190] by [110, 190] ("out"), with a
// form and links between them:
// - field solo (value one): merged with its widget 10, out;
// - field pair (two), object 11: widgets 12 in and 13 out;
// - field lone (three), object 20: its only widget 14 out;
// - widget 15 out that no field holds; square 16 out;
// - note 17 in with pop-up 18 out; note 19 out with pop-up 21 in;
// - note 22 in, a reply to note 23 out;
// - note 24 out with pop-up 25 out and reply 26 out;
// - note 27 in, in the group of note 28 out;
// - pop-up 29 in whose parent is note 30 out, which does not name it.
// Each annotation's /NM is its object number.
struct FormLinksFixture {
  std::string annots;
  std::map<int, std::string> objects;
  std::string catalogEntries;
};
FormLinksFixture formLinksFixture();

} // namespace zztest
