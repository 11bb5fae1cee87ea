// Page content pieces: the /Contents layouts of appending, prepending and
// merging, pieces found, copied out, replaced and removed, every edit saved
// incrementally and checked by qpdf.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// The two markers exactly as they appear in the content, newline included, since the expected
// layouts are compared byte for byte. The exporter also looks for them, to avoid wrapping content
// twice.
const std::string S = "q %%DIDAZ_SAVE_STATE\n";
const std::string R = "Q %%DIDAZ_RESTORE_STATE\n";

std::string rawStream(const std::string &data) { return PdfBuilder::streamBody("", data); }

// One page (object 3) whose content is none, one stream "A" or the two
// streams "A" and "B"; more objects by number.
std::string pageWith(int streams, std::map<int, std::string> more = {}) {
  // Streams are referred to by the fixed numbers 1001 and 1002, so a caller has to supply as many
  // of them in more as it asks for. With 0 the page has no /Contents entry at all.
  std::string contents;
  if (streams == 1) contents = "/Contents 1001 0 R";
  if (streams == 2) contents = "/Contents[1001 0 R 1002 0 R]";
  // Object 3 is always the page built here; an entry 3 passed in more is overwritten.
  more[3] = "<</Type/Page/Parent 2 0 R" + contents + ">>";
  std::string doc = stest::pagesDocument(1, more);
  return doc;
}

std::string twoStreams(const std::string &a, const std::string &b) {
  return pageWith(2, {{1001, rawStream(a)}, {1002, rawStream(b)}});
}

// The page dictionary as the writer holds it.
Dict *pageDict(stest::Edited &e, int num = 3) {
  // The edits need the dictionary the writer will save, not a copy fetched from the file. Null
  // comes back when the record is missing or is not a dictionary.
  XPDObj *rec = e.writer()->TouchObject(num, 0);
  return rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj()->getDict() : nullptr;
}

// Built with an explicit length so that zero bytes survive. The adding tests hand the new string
// over and never delete it, whereas Replacing keeps its own in a unique_ptr.
GString *str(const std::string &s) { return new GString(s.data(), (int)s.size()); }
std::string text(const GString &g) { return std::string(g.getCString(), (size_t)g.getLength()); }

std::string saved(stest::Edited &e, int n = 1) {
  // Saves, reopens the bytes and describes page n as stored, so an edit that only changed memory
  // would show up here.
  const std::string bytes = e.save();
  auto doc = wtest::openBytes(bytes);
  return stest::contentLayout(doc.get(), n);
}

//------------------------------------------------------------------------
// Adding
//------------------------------------------------------------------------

TEST(ExporterPieces, AddingLayouts) {
  // In a layout, brackets mean that /Contents is an array and a bar separates its streams. Text
  // without brackets is a single stream.
  enum Op { append, prepend };
  const std::string T = "/X BMC\nP\nEMC\n";
  struct Case {
    const char *name;
    Op op;
    int merge, wrap, streams;
    // Unmerged, a lone stream becomes an array with a new stream beside it, while an existing
    // array has its last or first stream extended: "[A|B\n" + T. Merging joins everything into one
    // stream. A wrapped prepend puts the piece before S when unmerged, but after S when merged.
    std::string layout;
  } cases[] = {
      {"append wrapped, one stream", append, 0, 1, 1, "[" + S + "|A|" + R + T + "]"},
      {"append wrapped, two streams", append, 0, 1, 2, "[" + S + "|A|B|" + R + T + "]"},
      {"append wrapped, no content", append, 0, 1, 0, "[" + S + "|" + R + T + "]"},
      {"append, one stream", append, 0, 0, 1, "[A|" + T + "]"},
      {"append, two streams", append, 0, 0, 2, "[A|B\n" + T + "]"},
      {"append, no content", append, 0, 0, 0, "[" + T + "]"},
      {"prepend wrapped, one stream", prepend, 0, 1, 1, "[" + T + S + "|A|" + R + "]"},
      {"prepend, one stream", prepend, 0, 0, 1, "[" + T + "|A]"},
      {"prepend, two streams", prepend, 0, 0, 2, "[" + T + "A|B]"},
      {"merge append wrapped, two streams", append, 1, 1, 2, S + "A\nB\n" + R + "\n" + T},
      {"merge append, one stream", append, 1, 0, 1, "A\n" + T},
      {"merge append, no content", append, 1, 1, 0, S + "\n" + R + "\n" + T},
      {"merge prepend wrapped, one stream", prepend, 1, 1, 1, S + T + "A\n" + R},
      {"merge prepend, two streams", prepend, 1, 0, 2, T + "A\nB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both streams are always in the file; rows with fewer streams simply do not refer to them.
    stest::Edited e(pageWith(c.streams, {{1001, rawStream("A")}, {1002, rawStream("B")}}));
    Dict *d = pageDict(e);
    // The returned record is checked only for presence, since what counts is the content as the
    // page then shows it.
    XPDObj *rec = c.op == append ? e.ex().AppendPageContent(1, d, str("P"), "X", c.merge, c.wrap)
                                 : e.ex().PrependPageContent(1, d, str("P"), "X", c.merge, c.wrap);
    ASSERT_NE(rec, nullptr);
    // The page is drawn from the new content before any save.
    EXPECT_EQ(stest::contentLayout(e.doc(), 1), c.layout);
    EXPECT_EQ(saved(e), c.layout);
  }
}

TEST(ExporterPieces, TaggingAndWrapping) {
  struct Case {
    const char *name;
    std::string piece;
    int merge;
    std::string layout;
  } cases[] = {
      // The opening line goes after a leading newline.
      {"leading newline", "\nP", 0, "[" + S + "|A|" + R + "\n/X BMC\nP\nEMC\n]"},
      {"trailing newline", "P\n", 0, "[" + S + "|A|" + R + "/X BMC\nP\nEMC\n]"},
      // A piece that restores the state itself is not wrapped again.
      {"merge with restore marker", "P\n" + R, 1, "A\n/X BMC\nP\n" + R + "EMC\n"},
  };
  // The expected texts also show that a newline is put before EMC only when the piece lacks one:
  // "P" and "P\n" give the same result. In the merged row wrapping is asked for, yet neither
  // marker is added.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(pageWith(1, {{1001, rawStream("A")}}));
    ASSERT_NE(e.ex().AppendPageContent(1, pageDict(e), str(c.piece), "X", c.merge, 1), nullptr);
    EXPECT_EQ(saved(e), c.layout);
  }
}

TEST(ExporterPieces, TagsNeverAddOperators) {
  // A tag is written as one name, whatever it holds, and is found again.
  const char *tag = "X BMC 0 0 9 9 re f (%";
  stest::Edited e(pageWith(1, {{1001, rawStream("A")}}));
  ASSERT_NE(e.ex().AppendPageContent(1, pageDict(e), str("/Im1 Do"), tag, 0, 0), nullptr);
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), "[A|/X#20BMC#200#200#209#209#20re#20f#20#28#25 BMC\n/Im1 Do\nEMC\n]");
  // The search takes the plain tag, so it has to encode it just as the append did. Index -1 with
  // no output string asks only for the number of matches.
  EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), tag, "Im1", nullptr, -1), 1);
  ASSERT_NE(e.ex().DeleteMarkedContentFromPage(1, pageDict(e), tag, "Im1", 0), nullptr);
  // Removal takes the text from the tag's slash to EMC. The newline after it stays, so the added
  // stream remains in the array with one byte.
  EXPECT_EQ(saved(e), "[A|\n]");
}

TEST(ExporterPieces, SecondWrappedAppendAddsNoMarker) {
  stest::Edited e(pageWith(1, {{1001, rawStream("A")}}));
  ASSERT_NE(e.ex().AppendPageContent(1, pageDict(e), str("P1"), "X", 0, 1), nullptr);
  // The content already starts with the marker, so the second piece only goes into the last
  // stream. That stream ended in "EMC\n" and a further newline is put between, hence the blank
  // line before the second tag.
  ASSERT_NE(e.ex().AppendPageContent(1, pageDict(e), str("P2"), "X", 0, 1), nullptr);
  EXPECT_EQ(saved(e), "[" + S + "|A|" + R + "/X BMC\nP1\nEMC\n\n/X BMC\nP2\nEMC\n]");
  // A merge of content that starts with the marker does not wrap either.
  ASSERT_NE(e.ex().MergePageContent(1, pageDict(e), str("P3"), nullptr, 1, 1), nullptr);
  EXPECT_EQ(wtest::occurrences(saved(e), S), 1);
}

TEST(ExporterPieces, MergeKeepsStreamsApart) {
  // Without a separator "1 0 0 1 0 0 cm" and "0 0 5 5 re f" would run into
  // "cm0" and the last token of the first stream would be lost.
  stest::Edited e(twoStreams("1 0 0 1 0 0 cm", "0 0 5 5 re f"));
  // With no piece the call merges only. Wrapping is requested too, but the expected content has no
  // markers, since there is nothing to shield from the page's state.
  ASSERT_NE(e.ex().MergePageContent(1, pageDict(e), nullptr, nullptr, 1, 1), nullptr);
  EXPECT_EQ(saved(e), "1 0 0 1 0 0 cm\n0 0 5 5 re f");
}

TEST(ExporterPieces, AddingRefusals) {
  stest::Edited e(pageWith(1, {{1001, rawStream("A")}}));
  Dict *d = pageDict(e);
  // Pages count from 1 here and the document has one, so 0 and 2 are both out of range. Unlike in
  // the piece data calls, 0 does not stand for the catalog.
  EXPECT_EQ(e.ex().AppendPageContent(0, d, str("P"), "X", 0, 1), nullptr);
  EXPECT_EQ(e.ex().AppendPageContent(2, d, str("P"), "X", 0, 1), nullptr);
  EXPECT_EQ(e.ex().AppendPageContent(1, nullptr, str("P"), "X", 0, 1), nullptr);
  EXPECT_EQ(e.ex().AppendPageContent(1, d, nullptr, "X", 0, 1), nullptr);
  // Refused calls must leave the page as it was, without a marker or a half-built array.
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), "A");
}

TEST(ExporterPieces, DamagedContents) {
  // A /Contents that is a dictionary or a dangling reference: the search
  // finds nothing, adding starts the content afresh.
  for (const char *contents : {"/Contents 9 0 R", "/Contents 77 0 R", "/Contents<</A 1>>", "/Contents[9 0 R]"}) {
    SCOPED_TRACE(contents);
    stest::Edited e(stest::pagesDocument(
        1, {{3, std::string("<</Type/Page/Parent 2 0 R") + contents + ">>"}, {9, "<</Not/AStream>>"}}));
    // The search, removal and replacement below must all report nothing found without touching the
    // entry. The append then has to produce content that the search can read.
    Dict *d = pageDict(e);
    EXPECT_EQ(e.ex().GetMarkedContentPiece(1, d, "X", "Im1", nullptr, -1), 0);
    EXPECT_EQ(e.ex().DeleteMarkedContentFromPage(1, d, "X", nullptr, 0), nullptr);
    EXPECT_EQ(e.ex().ReplaceMarkedContentPiece(1, d, "X", "Im1", nullptr, 0), nullptr);
    ASSERT_NE(e.ex().AppendPageContent(1, d, str("/Im1 Do"), "X", 0, 0), nullptr);
    // The dictionary is fetched again because the append has changed /Contents. One match proves
    // that the new piece can be reached where nothing could be read before.
    EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), "X", "Im1", nullptr, -1), 1);
    e.save();
  }
}

//------------------------------------------------------------------------
// Finding, replacing, removing
//------------------------------------------------------------------------

const std::string pieces = "0 g\n/X BMC\nq /Im1 Do Q\nEMC\n1 g\n/X BMC\nq /Im2 Do Q\nEMC\n/Y BMC\n/Im1 Do\nEMC\nend";

// A piece matches when its tag is the given one and the named XObject is drawn inside it. The
// returned text runs from the tag's slash through EMC, without the newlines around it.
TEST(ExporterPieces, Finding) {
  struct Case {
    const char *name;
    std::string content;
    const char *tag;
    const char *xobj;
    // The index counts from 0 among the matches and only chooses which text is copied out. The
    // call returns the full count in any case, so -1 and an index equal to the count give 1 and an
    // empty string.
    int index;
    int count;
    std::string piece;
  } cases[] = {
      {"first of a name", pieces, "X", "Im1", 0, 1, "/X BMC\nq /Im1 Do Q\nEMC"},
      {"second name", pieces, "X", "Im2", 0, 1, "/X BMC\nq /Im2 Do Q\nEMC"},
      {"other tag", pieces, "Y", "Im1", 0, 1, "/Y BMC\n/Im1 Do\nEMC"},
      {"index equal to the count", pieces, "X", "Im1", 1, 1, ""},
      {"negative index", pieces, "X", "Im1", -1, 1, ""},
      {"absent name", pieces, "X", "Im9", 0, 0, ""},
      // A found piece ends at the EMC that closes its own BMC.
      {"nested", "/X BMC /Y BMC EMC /Z BDC <<>> EMC /Im1 Do EMC after", "X", "Im1", 0, 1,
       "/X BMC /Y BMC EMC /Z BDC <<>> EMC /Im1 Do EMC"},
      // Strings, comments and names are not operators.
      {"hidden keywords", "/X BMC (EMC) % EMC\n/EMC /Im1 Do EMC", "X", "Im1", 0, 1,
       "/X BMC (EMC) % EMC\n/EMC /Im1 Do EMC"},
      {"unbalanced opening", "/X BMC /Im1 Do", "X", "Im1", 0, 0, ""},
      {"unbalanced closing", "EMC /Im1 Do EMC", "X", "Im1", 0, 0, ""},
  };
  // In the nested row the depth goes 1, 2, 1, 2, 1 and reaches 0 only at the last EMC, so the
  // inner pairs do not end the piece. An opening that is never closed yields no match.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(pageWith(1, {{1001, rawStream(c.content)}}));
    GString out;
    EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), c.tag, c.xobj, &out, c.index), c.count);
    EXPECT_EQ(text(out), c.piece);
  }
}

// Each piece removed leaves the newlines on both sides: "0 g\n", the piece and "\n1 g" become "0
// g\n\n1 g". The /Y piece draws Im1 as well but stays, because the tag has to match too.
TEST(ExporterPieces, Removing) {
  struct Case {
    const char *name;
    const char *xobj;
    int merge;
    std::string layout;
  } cases[] = {
      {"by name", "Im1", 0, "0 g\n\n1 g\n/X BMC\nq /Im2 Do Q\nEMC\n/Y BMC\n/Im1 Do\nEMC\nend"},
      {"every piece of the tag", nullptr, 0, "0 g\n\n1 g\n\n/Y BMC\n/Im1 Do\nEMC\nend"},
      {"merged first", "Im2", 1, "A\n0 g\n/X BMC\nq /Im1 Do Q\nEMC\n1 g\n\n/Y BMC\n/Im1 Do\nEMC\nend"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stest::Edited e(twoStreams("A", pieces));
    ASSERT_NE(e.ex().DeleteMarkedContentFromPage(1, pageDict(e), "X", c.xobj, c.merge), nullptr);
    const std::string layout = saved(e);
    // Unmerged, the first stream must come through untouched beside the edited one. The merged row
    // already contains A and the newline that joins it to the rest.
    EXPECT_EQ(layout, c.merge ? c.layout : "[A|" + c.layout + "]");
  }
  // Nothing to remove: nothing changes.
  stest::Edited e(twoStreams("A", pieces));
  // A null result here means that no piece matched, so callers can tell this apart from an edit.
  // The layout check shows that the streams were not rewritten either.
  EXPECT_EQ(e.ex().DeleteMarkedContentFromPage(1, pageDict(e), "Z", nullptr, 0), nullptr);
  EXPECT_EQ(stest::contentLayout(e.doc(), 1), "[A|" + pieces + "]");
}

TEST(ExporterPieces, Replacing) {
  stest::Edited e(twoStreams("A", pieces));
  std::unique_ptr<GString> text(str("/X BMC\nq /Im1 Do Q\nEMC"));
  // Im2 has one match, so index 1 is past the end and nothing is replaced. The string is only
  // lent, which is why it can be passed again on the next line.
  EXPECT_EQ(e.ex().ReplaceMarkedContentPiece(1, pageDict(e), "X", "Im2", text.get(), 1), nullptr);
  ASSERT_NE(e.ex().ReplaceMarkedContentPiece(1, pageDict(e), "X", "Im2", text.get(), 0), nullptr);
  // The Im2 piece now draws Im1, giving two matches under /X. The Im1 drawn under /Y is not
  // counted.
  EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), "X", "Im1", nullptr, -1), 2);
  // An empty replacement removes the piece.
  GString empty;
  // Index 0 is the piece that stood first from the start, so the one left in the expected layout
  // is the replacement made above.
  ASSERT_NE(e.ex().ReplaceMarkedContentPiece(1, pageDict(e), "X", "Im1", &empty, 0), nullptr);
  EXPECT_EQ(saved(e), "[A|0 g\n\n1 g\n/X BMC\nq /Im1 Do Q\nEMC\n/Y BMC\n/Im1 Do\nEMC\nend]");
}

TEST(ExporterPieces, SharedStreamGetsACopy) {
  // Both pages draw stream 1001: the edited page gets a stream of its own.
  const std::string page2 = "<</Type/Page/Parent 2 0 R/Contents 1001 0 R>>";
  stest::Edited e(stest::pagesDocument(2, {{1001, rawStream(pieces)}, {4, page2}}));
  // Page 1 is object 3 and page 2 object 4, and both refer to 1001. Changing that stream in place
  // would take the pieces off page 2 as well.
  ASSERT_NE(e.ex().DeleteMarkedContentFromPage(1, pageDict(e), "X", nullptr, 0), nullptr);
  const std::string bytes = e.save();
  auto doc = wtest::openBytes(bytes);
  EXPECT_EQ(stest::contentLayout(doc.get(), 1), "0 g\n\n1 g\n\n/Y BMC\n/Im1 Do\nEMC\nend");
  EXPECT_EQ(stest::contentLayout(doc.get(), 2), pieces);

  // The same for the last stream of an array that another page lists.
  stest::Edited f(stest::pagesDocument(2, {{3, "<</Type/Page/Parent 2 0 R/Contents[1001 0 R 1002 0 R]>>"},
                                           {4, "<</Type/Page/Parent 2 0 R/Contents[1002 0 R]>>"},
                                           {1001, rawStream("A")},
                                           {1002, rawStream("B")}}));
  // The array's last stream would normally be extended where it is, but 1002 belongs to page 2
  // too. A null tag adds the text bare, without BMC and EMC, so the copy reads "B\nP".
  ASSERT_NE(f.ex().AppendPageContent(1, pageDict(f), str("P"), nullptr, 0, 0), nullptr);
  const std::string bytes2 = f.save();
  auto doc2 = wtest::openBytes(bytes2);
  EXPECT_EQ(stest::contentLayout(doc2.get(), 1), "[A|B\nP]");
  EXPECT_EQ(stest::contentLayout(doc2.get(), 2), "[B]");
}

TEST(ExporterPieces, ThousandPieces) {
  std::string content;
  // One piece more than a single call handles, which is 1000.
  for (int i = 0; i < 1001; ++i) content += "/X BMC /Im1 Do EMC\n";
  stest::Edited e(pageWith(1, {{1001, rawStream(content)}}));
  GString last;
  // Index 999 is the last that can be reached, and the count stops at 1000 although 1001 pieces
  // match.
  EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), "X", "Im1", &last, 999), 1000);
  EXPECT_EQ(text(last), "/X BMC /Im1 Do EMC");
  ASSERT_NE(e.ex().DeleteMarkedContentFromPage(1, pageDict(e), "X", "Im1", 0), nullptr);
  // The thousand removed pieces leave one newline each and the last piece stays whole. Clearing
  // such a page takes a further call.
  EXPECT_EQ(saved(e), std::string(1000, '\n') + "/X BMC /Im1 Do EMC\n");
}

TEST(ExporterPieces, LongTags) {
  // "/tag BMC" of 1007 bytes is searched for; of 1008 it is not.
  for (int length : {1002, 1003}) {
    SCOPED_TRACE(length);
    const std::string tag(length, 'T');
    stest::Edited e(pageWith(1, {{1001, rawStream("/" + tag + " BMC /Im1 Do EMC")}}));
    EXPECT_EQ(e.ex().GetMarkedContentPiece(1, pageDict(e), tag.c_str(), "Im1", nullptr, -1), length == 1002 ? 1 : 0);
  }
}

TEST(ExporterPieces, FindStringInStream) {
  struct Case {
    std::string data, text;
    int first, second;
  } cases[] = {
      {"abcabcab", "abc", 0, 3}, {"xxabc", "abc", 2, -1}, {"ab", "abc", -1, -1},
      {"aaab", "aab", 1, -1},    {"", "a", -1, -1},
  };
  // The second search goes on behind the first match, and positions count from the start of the
  // stream: "abc" in "abcabcab" is found at 0 and then at 3. In "aaab" the search for "aab" must
  // fall back by one byte after the mismatch, not start over, to find it at 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data + "/" + c.text);
    std::unique_ptr<Stream> s(zztest::memStream(c.data));
    s->reset();
    std::string text = c.text;
    EXPECT_EQ(PDFExporter::FindStringInStream(s.get(), text.data(), (int)text.size()), c.first);
    EXPECT_EQ(PDFExporter::FindStringInStream(s.get(), text.data(), (int)text.size()), c.second);
  }
  std::string big(1008, 'a');
  std::unique_ptr<Stream> s(zztest::memStream(big + big));
  s->reset();
  // A text of 1008 bytes is refused even though the stream begins with it. The refusal reads
  // nothing: the shorter search that follows, with no reset between, still matches at 0.
  EXPECT_EQ(PDFExporter::FindStringInStream(s.get(), big.data(), 1008), -1);
  EXPECT_EQ(PDFExporter::FindStringInStream(s.get(), big.data(), 1007), 0);
}

} // namespace
