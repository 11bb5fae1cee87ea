// Web and e-mail addresses printed on a page: which forms are found, where
// they end, their link targets, their boxes and caret ranges.
#include <gtest/gtest.h>

#include "EngineParams.h"
#include "TextTestUtil.h"
#include "util/GList.h"

using namespace texttest;
using zztest::EngineParams;
using zztest::showAt;

namespace {

using Sel = std::unique_ptr<CTextSelection>;

// The caret points use x as the word's index on the page and y as a character offset inside that
// word. The end offset is exclusive.
struct Address {
  std::string target;
  GPoint start, end;
};

// Copies what the engine found into plain values, so callers own nothing. The selections and their
// list belong to the caller of ExtractURILinks and are deleted separately. A null list gives an
// empty result, so a page without addresses needs no special case in the tests.
std::vector<Address> links(CTextPDF &t, int page, const wchar_t *prefixes = nullptr) {
  std::vector<Address> out;
  GList *list = t.ExtractURILinks(page, prefixes);
  for (int i = 0; list && i < list->getLength(); ++i) {
    auto *s = static_cast<CTextSelection *>(list->get(i));
    std::vector<unsigned> u;
    for (int k = 0; k < s->GetTextLength(); ++k) u.push_back(static_cast<unsigned>(s->GetText()[k]));
    GPointRange *r = s->GetRange(0);
    // Checked here so that each address found by a test going through this helper must have at
    // least one box, not only a target.
    EXPECT_GE(s->GetWordBBox2Size(), 1);
    // The points are copied before the selection that holds the range is deleted. A selection
    // without a range shows up as start -1,-1, which no real caret position matches.
    out.push_back({utf8(u.data(), static_cast<int>(u.size())), r ? r->start : GPoint{-1, -1}, r ? r->end : GPoint{}});
    delete s;
  }
  delete list;
  return out;
}

// Keeps the order of the list, so comparing whole vectors also catches duplicates, extra addresses
// and a changed order.
std::vector<std::string> targets(const std::vector<Address> &ls) {
  std::vector<std::string> out;
  for (const Address &l : ls) out.push_back(l.target);
  return out;
}

// One word a line.
std::string page(const std::vector<std::string> &words) {
  std::string s;
  // Baselines go down by 20 points for a 10 point font: the entries land at 740, 720, 700 and so
  // on.
  for (size_t i = 0; i < words.size(); ++i) s += showAt("F1", 10, 72, 740 - 20.0 * static_cast<double>(i), words[i]);
  return s;
}

} // namespace

TEST(TextLinks, Forms) {
  EngineParams params;
  using V = std::vector<std::string>;
  struct Case {
    const char *what;
    std::string word;
    V targets;
  } cases[] = {
      {"in brackets", "(http://example.com/a?b=1)more", {"http://example.com/a?b=1"}},
      {"a parenthesis that closes nothing", "http://example.com/wiki_(x)", {"http://example.com/wiki_(x)"}},
      {"the prefix alone", "www.", {}},
      {"one more character", "www.x", {"http://www.x"}},
      {"a host without a dot", "someone@localhost", {}},
      {"dots inside user and host", "first.last@mail.example.org", {"mailto:first.last@mail.example.org"}},
      {"hyphens inside the host", "info@my-site.de", {"mailto:info@my-site.de"}},
      {"hyphens in several labels", "a@mail.my-site.co-op.org", {"mailto:a@mail.my-site.co-op.org"}},
      {"a hyphen starting a label", "info@my.-site.de", {}},
      {"mailto with a hyphenated host", "mailto:info@my-site.de", {"mailto:info@my-site.de"}},
      {"a user ending with a dot", "first.@example.org", {}},
      {"a user starting with a dot", ".first@example.org", {}},
      {"a host ending with a dot", "first@example.org.", {}},
      {"a comma ends an address", "http://a.example.com,next", {"http://a.example.com"}},
      {"a letter outside ASCII ends it", "http://a.example.com\351t\351", {"http://a.example.com"}},
      {"a scheme and nothing more", "http://", {}},
      {"mailto", "mailto:john@example.com", {"mailto:john@example.com"}},
      {"mailto without a user", "mailto:@example.com", {}},
      {"ftps is not a default", "ftps://files.example.org", {}},
      {"ftp", "ftp://files.example.org/x", {"ftp://files.example.org/x"}},
      {"two addresses in a word", "a@b.org,http://c.org", {"mailto:a@b.org", "http://c.org"}},
      // Each address once, however many prefixes its word holds.
      {"a web address with its www", "http://www.example.com", {"http://www.example.com"}},
      // A scheme in capitals is still an address.
      {"capitals", "HTTP://EXAMPLE.COM/X", {"HTTP://EXAMPLE.COM/X"}},
      {"no address at all", "plain", {}},
  };
  for (const Case &c : cases) {
    // The neighbouring lines show that an address neither runs on into the next word nor picks up
    // the one before.
    ExtractedPage p(page({"before", c.word, "after"}));
    EXPECT_EQ(targets(links(p.extractor(), 1)), c.targets) << c.what;
  }
}

TEST(TextLinks, RangesBoxesAndPrefixLists) {
  EngineParams params;
  ExtractedPage p(page({"write to", "(first.last@mail.example.org)", "or see http://www.example.com today"}));
  CTextPDF &t = p.extractor();
  std::vector<Address> found = links(t, 1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].target, "mailto:first.last@mail.example.org");
  // The range starts at the user part, inside the word, and ends after the
  // host.
  EXPECT_EQ(found[0].start.x, 2);
  // Offset 0 is the opening bracket, which is not part of the address.
  EXPECT_EQ(found[0].start.y, 1);
  EXPECT_EQ(found[0].end.x, 2);
  // 1 for the bracket, 10 for "first.last", 1 for the @ and 16 for "mail.example.org" make 28, the
  // offset of the closing bracket.
  EXPECT_EQ(found[0].end.y, 28);
  EXPECT_EQ(found[1].target, "http://www.example.com");
  // Words count across the whole page: "write", "to", the bracketed address, "or" and "see" take 0
  // to 4.
  EXPECT_EQ(found[1].start.x, 5);
  EXPECT_EQ(found[1].start.y, 0);

  // A list of its own: only the forms it names.
  EXPECT_EQ(targets(links(t, 1, L"www.")), std::vector<std::string>{"http://www.example.com"});
  EXPECT_EQ(targets(links(t, 1, L"@")), std::vector<std::string>{"mailto:first.last@mail.example.org"});
  // An empty list acts like the default one rather than switching every form off.
  EXPECT_EQ(targets(links(t, 1, L"")), targets(found));
  ExtractedPage ftps(page({"ftps://files.example.org"}));
  // The same form finds nothing with the default prefixes, so a custom list can add forms as well
  // as narrow them.
  EXPECT_EQ(targets(links(ftps.extractor(), 1, L"ftps://")), std::vector<std::string>{"ftps://files.example.org"});

  // The first box covers the address's characters only.
  GList *list = t.ExtractURILinks(1, L"www.");
  ASSERT_NE(list, nullptr);
  auto *s = static_cast<CTextSelection *>(list->get(0));
  CPDFRect b;
  s->GetBoundingBox(&b);
  // The whole word's box is the reference: the address ends where the word ends, so only the left
  // edges may differ.
  Sel word(t.SelectTextInWord(1, GPoint{5, 0}, nullptr, nullptr));
  CPDFRect w;
  word->GetBoundingBox(&w);
  EXPECT_GT(b.x1, w.x1); // "http://" is not in the www. form's box
  EXPECT_NEAR(b.x2, w.x2, 1e-6);
  delete s;
  delete list;

  // Pages count from 1 and this document has one, so 0 and 2 are both out of range. These and a
  // page without text give null, not an empty list.
  EXPECT_EQ(t.ExtractURILinks(0, nullptr), nullptr);
  EXPECT_EQ(t.ExtractURILinks(2, nullptr), nullptr);
  ExtractedPage empty("");
  EXPECT_EQ(empty.extractor().ExtractURILinks(1, nullptr), nullptr);
}

TEST(TextLinks, AddressScanners) {
  // Meant for ASCII only: where char is signed, a byte above 127 would turn into a huge code.
  auto u32 = [](const std::string &s) { return std::vector<unsigned>(s.begin(), s.end()); };
  // prev is the character before the address. A closing bracket ends the address only if prev is
  // its opening partner: "example.com/x" is 13 characters, and with prev 0 the parenthesis is
  // counted too, giving 14. The space stops both.
  struct Http {
    std::string s;
    unsigned prev;
    int n;
  } http[] = {
      {"example.com/x) more", '(', 13},
      {"example.com/x) more", 0, 14},
      {"a<b", 0, 1},
      {"a|b", 0, 1},
      {"a\\b", 0, 1},
      {"x.org]", '[', 5},
      {"x.org}", '{', 5},
      {"x.org>", '<', 5},
      {"", 0, 0},
      {"%20&q=#~-_:", 0, 11},
  };
  for (const Http &c : http) {
    // The empty case may pass a null pointer, so the length alone has to stop the scan.
    std::vector<unsigned> v = u32(c.s);
    EXPECT_EQ(SkipHttpURL(v.data(), static_cast<int>(v.size()), c.prev), c.n) << c.s;
  }
  // The user part is measured back from its last character, which is why "(john" gives 4: the scan
  // stops at the bracket. A dot at either end rejects the whole part with 0.
  struct User {
    std::string s;
    int n;
  } users[] = {{"john", 4}, {"a.b", 3}, {"(john", 4}, {"john.", 0}, {".john", 0}, {"-", 0}};
  for (const User &c : users) {
    std::vector<unsigned> v = u32(c.s);
    // Both pointers are inclusive, first and last character, so an entry in this table must not be
    // empty.
    EXPECT_EQ(SkipEMailUser(v.data(), v.data() + v.size() - 1), c.n) << c.s;
  }
  // A host needs a dot between labels, and a hyphen next to a dot or at the start gives 0. A
  // hyphen after a complete host is merely left out: "my-site.de-" counts 10 of its 11 characters.
  struct Host {
    std::string s;
    int n;
  } hosts[] = {{"example.org", 11}, {"example.org)", 11},    {"localhost", 0},      {".example.org", 0},
               {"example.", 0},     {"my-site.de", 10},      {"a-b-c.x-y.org", 13}, {"my--site.de", 11},
               {"my-site.de-", 10}, {"-site.de", 0},         {"my-.de", 0},         {"my.-de", 0},
               {"my-site", 0},      {"my-site.de,more", 10}, {"x.de-)", 4}};
  for (const Host &c : hosts) {
    std::vector<unsigned> v = u32(c.s);
    EXPECT_EQ(SkipEMailHost(v.data(), static_cast<int>(v.size())), c.n) << c.s;
  }
}
