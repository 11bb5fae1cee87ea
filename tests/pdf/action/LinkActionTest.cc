// Actions: every kind parseAction makes, their fields, destination forms,
// and the dictionaries it refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// Three pages plus the objects the actions point at: annotations 20, 21 and 23, streams 22 and 25,
// field 24, action 26 and optional content group 27. Page 2 is object 4, which the page number
// checks further down rely on.
std::unique_ptr<PDFDoc> actionDoc() {
  return std::make_unique<PDFDoc>(
      zztest::memStream(PdfBuilder::documentWith(3, "",
                                                 {{20, "<< /Subtype /Movie /Movie << /F (movie.mov) >> >>"},
                                                  {21, "<< /Subtype /Screen >>"},
                                                  {22, PdfBuilder::streamBody("/R 8000 /B 16", "abcd")},
                                                  {23, "<< /Subtype /RichMedia >>"},
                                                  {24, "<< /T (field) >>"},
                                                  {25, PdfBuilder::streamBody("", "app.alert(2)")},
                                                  {26, "<< /S /URI /URI (http://ref) >>"},
                                                  {27, "<< /Type /OCG /Name (L) >>"}})));
}

// The action is parsed from the resolved object, but the unresolved one is passed along too,
// because that is where the action learns its own reference. The caller holds the one reference
// count of the result and must release it with decRefCnt.
LinkAction *parse(PDFDoc *doc, const std::string &text, Object *nf = nullptr) {
  Object obj;
  zztest::parseObject(text, doc->getXRef(), &obj);
  Object resolved;
  obj.fetch(doc->getXRef(), &resolved);
  return LinkAction::parseAction(doc, &resolved, nullptr, nf ? nf : &obj, nullptr, 2);
}

// A null string becomes a dash, so a dash in the expected texts means that the action carries no
// such string.
std::string str(GString *s) { return s ? std::string(s->getCString(), static_cast<size_t>(s->getLength())) : "-"; }

// What one action carries, as text.
std::string describe(LinkAction *a) {
  // The kind decides the cast, and static_cast checks nothing, so each kind must stay paired with
  // its class here. A change to the wording of a case must also be made in the table of EveryKind.
  switch (a->getKind()) {
  case actionGoTo: {
    auto *g = static_cast<LinkGoTo *>(a);
    return "dest " + std::string(g->getDest() ? "yes" : "no") + " named " + str(g->getNamedDest());
  }
  case actionGoToR: {
    auto *g = static_cast<LinkGoToR *>(a);
    return str(g->getFileName()) + " " + str(g->getNamedDest()) + " nw" + std::to_string(g->getNewWindow());
  }
  case actionLaunch: {
    auto *l = static_cast<LinkLaunch *>(a);
    return str(l->getFileName()) + " " + str(l->getParams()) + " nw" + std::to_string(l->getNewWindow());
  }
  case actionURI: return str(static_cast<LinkURI *>(a)->getURI());
  case actionNamed: return str(static_cast<LinkNamed *>(a)->getName());
  case actionMovie: {
    auto *m = static_cast<LinkMovie *>(a);
    return str(m->getMediaFile()->getFileName()) + " " + str(m->getOperation()) + " annot" +
           std::to_string(m->getAnnotRef().num);
  }
  case actionRendition: {
    auto *r = static_cast<LinkRendition *>(a);
    return "op" + std::to_string(r->getOperation()) + " " + str(r->getScript());
  }
  case actionSound: return str(static_cast<LinkSound *>(a)->getMediaFile()->getContentType());
  // An article names its thread and bead by number, by reference or, for the thread, by title.
  // What was not given reads as index -1 and object 0: /D 24 0 R gives thread-1/24, /D 0 gives
  // thread0/0.
  case actionArticle: {
    auto *t = static_cast<LinkArticle *>(a);
    return "thread" + std::to_string(t->getThreadIndex()) + "/" + std::to_string(t->getThreadRef().num) + " " +
           str(t->getThreadTitle()) + " bead" + std::to_string(t->getBeadIndex()) + "/" +
           std::to_string(t->getBeadRef().num);
  }
  case actionSlideImages:
    return str(static_cast<LinkSlideImages *>(a)->getMediaFile()->getContentType()) + " annot" +
           std::to_string(static_cast<LinkSlideImages *>(a)->getAnnotRef().num);
  case actionMediaExecute: {
    auto *m = static_cast<LinkMediaExecute *>(a);
    return str(m->getCommand()) + " target" + std::to_string(m->getTargetRef().num);
  }
  case actionJavaScript: return str(static_cast<LinkJavaScript *>(a)->getScript());
  case actionHide: {
    auto *h = static_cast<LinkHide *>(a);
    std::string s = "hide" + std::to_string(h->getHide());
    // Targets are shown by type alone, which is enough to see which array elements were kept.
    for (int i = 0; i < h->getNumTargets(); ++i) s += std::string(" ") + h->getTarget(i)->getTypeName();
    return s;
  }
  case actionSubmitForm: {
    auto *f = static_cast<LinkSubmitForm *>(a);
    std::string s = str(f->getURL()) + " flags" + std::to_string(f->getFlags());
    for (int i = 0; i < f->getNumFields(); ++i) s += std::string(" ") + f->getField(i)->getTypeName();
    return s;
  }
  case actionResetForm: {
    auto *f = static_cast<LinkResetForm *>(a);
    return "flags" + std::to_string(f->getFlags()) + " fields" + std::to_string(f->getNumFields());
  }
  case actionSetOCGState: {
    auto *s = static_cast<LinkSetOCGState *>(a);
    // The state list keeps its raw form, so names and groups are both counted: [/ON 27 0 R] has
    // length 2.
    return "states" + std::to_string(s->getStateList()->arrayGetLength()) + " rb" + std::to_string(s->getPreserveRB());
  }
  case actionUnknown: return str(static_cast<LinkUnknown *>(a)->getAction());
  default: return "?";
  }
}

// Rows with kind -1 are actions lacking something their kind cannot do without, such as the file
// of a /GoToR, the target of a /RichMediaExecute or the stream of a /Sound.
TEST(Actions, EveryKind) {
  auto doc = actionDoc();
  struct Case {
    const char *action;
    int kind; // -1: no action
    const char *fields;
  };
  // Several rows pin defaults and choices. A missing /NewWindow reads as 1 for /Launch but 0 for
  // /GoToR, a movie without /Operation plays, and /Unix wins over /F in a file specification. A
  // rendition whose clip is a zip file becomes a slide show action. /Hide without /T keeps one
  // null target, yet an empty array is refused. Array elements that are neither string nor
  // reference are dropped, so [(a) 5 24 0 R] leaves two.
  const Case cases[] = {
      {"<< /S /GoTo /D [3 0 R /XYZ null null null] >>", actionGoTo, "dest yes named -"},
      {"<< /S /GoTo /D /chapter1 >>", actionGoTo, "dest no named chapter1"},
      {"<< /S /GoTo /D 5 >>", -1, nullptr},
      {"<< /S /GoToR /F (other.pdf) /D (intro) /NewWindow true >>", actionGoToR, "other.pdf intro nw1"},
      {"<< /S /GoToR /F << /Unix (u.pdf) /F (f.pdf) >> /D [0 /Fit] >>", actionGoToR, "u.pdf - nw0"},
      {"<< /S /GoToR /D (intro) >>", -1, nullptr},
      {"<< /S /Launch /F (app) >>", actionLaunch, "app - nw1"},
      {"<< /S /Launch /Unix << /F (run.sh) /P (-x) >> /NewWindow false >>", actionLaunch, "run.sh -x nw0"},
      {"<< /S /Launch >>", -1, nullptr},
      {"<< /S /URI /URI (../relative/page.html) >>", actionURI, "../relative/page.html"},
      {"<< /S /URI /URI /name >>", -1, nullptr},
      {"<< /S /Named /N /NextPage >>", actionNamed, "NextPage"},
      {"<< /S /Movie /Annotation 20 0 R >>", actionMovie, "movie.mov Play annot20"},
      {"<< /S /Movie /Annotation 20 0 R /Operation (Stop) >>", actionMovie, "movie.mov Stop annot20"},
      {"<< /S /Movie /T (title) >>", -1, nullptr},
      {"<< /S /Rendition /OP 1 /AN 21 0 R >>", actionRendition, "op1 -"},
      {"<< /S /Rendition /JS 25 0 R >>", actionRendition, "op-1 app.alert(2)"},
      {"<< /S /Sound /Sound 22 0 R >>", actionSound, "audio/pcm"},
      {"<< /S /Sound /Sound << /R 8000 >> >>", -1, nullptr},
      {"<< /S /Thread /D 0 /B 2 >>", actionArticle, "thread0/0 - bead2/0"},
      {"<< /S /Thread /D (Intro) /B 24 0 R /F (other.pdf) >>", actionArticle, "thread-1/0 Intro bead-1/24"},
      {"<< /S /Thread /D 24 0 R >>", actionArticle, "thread-1/24 - bead-1/0"},
      {"<< /S /Thread >>", -1, nullptr},
      {"<< /S /Rendition /OP 0 /AN 21 0 R /R << /S /MR /C << /S /MCD /CT (application/zip) /D << /F (a.zip) >> >> >> "
       ">>",
       actionSlideImages, "application/vnd.didaz.zip-slideshow annot21"},
      {"<< /S /RichMediaExecute /CMD << /C (play) >> /TA 23 0 R >>", actionMediaExecute, "play target23"},
      {"<< /S /RichMediaExecute /CMD << /C (play) >> >>", -1, nullptr},
      {"<< /S /JavaScript /JS (app.alert(1)) >>", actionJavaScript, "app.alert(1)"},
      {"<< /S /JavaScript /JS 25 0 R >>", actionJavaScript, "app.alert(2)"},
      {"<< /S /JavaScript >>", -1, nullptr},
      {"<< /S /Hide >>", actionHide, "hide1 null"},
      {"<< /S /Hide /T (f) /H false >>", actionHide, "hide0 string"},
      {"<< /S /Hide /T 24 0 R >>", actionHide, "hide1 ref"},
      {"<< /S /Hide /T [(a) 5 24 0 R] >>", actionHide, "hide1 string ref"},
      {"<< /S /Hide /T [] >>", -1, nullptr},
      {"<< /S /SubmitForm /F << /F (http://x) >> /Fields [(a) 24 0 R 5] /Flags 4 >>", actionSubmitForm,
       "http://x flags4 string ref"},
      {"<< /S /SubmitForm /F (http://plain) >>", -1, nullptr},
      {"<< /S /ResetForm /Fields [(a)] /Flags 1 >>", actionResetForm, "flags1 fields1"},
      {"<< /S /ResetForm >>", actionResetForm, "flags0 fields0"},
      {"<< /S /SetOCGState /State [/ON 27 0 R] /PreserveRB false >>", actionSetOCGState, "states2 rb0"},
      {"<< /S /SetOCGState /State [/ON] >>", -1, nullptr},
      {"<< /S /Foo >>", actionUnknown, "Foo"},
  };
  for (const Case &c : cases) {
    // A fresh capture for each row keeps the messages of earlier rows out of the failure text.
    ErrorCapture ec;
    LinkAction *a = parse(doc.get(), c.action);
    if (c.kind < 0) {
      EXPECT_EQ(a, nullptr) << c.action;
      // An action made against expectation is still released, so a failing row does not leak as
      // well.
      if (a) a->decRefCnt();
      continue;
    }
    ASSERT_NE(a, nullptr) << c.action << ": " << ec.all();
    EXPECT_EQ(a->getKind(), c.kind) << c.action;
    EXPECT_EQ(describe(a), c.fields) << c.action;
    // A new action starts with a count of 1, so the single decRefCnt below frees it.
    EXPECT_EQ(a->getRefCnt(), 1);
    a->decRefCnt();
  }
}

// These actions are built directly from a MultimediaFile instead of through parseAction. The
// embedded stream is found through /EF, whose /F names object 22, and a null file specification
// leaves the action not ok.
TEST(Actions, FileAttachmentsFromTheirFileEntries) {
  auto doc = actionDoc();
  Object spec;
  zztest::parseObject("<< /F (a.txt) /EF << /F 22 0 R >> >>", doc->getXRef(), &spec);
  LinkFileAttachment fa(new MultimediaFile(&spec, nullptr, nullptr));
  EXPECT_EQ(fa.getKind(), actionFileAttachment);
  EXPECT_TRUE(fa.isOk());
  EXPECT_EQ(fa.getMediaFile()->getEmbeddedRef().num, 22);
  Object none;
  LinkFileAttachment empty(new MultimediaFile(none.initNull(), nullptr, nullptr));
  EXPECT_FALSE(empty.isOk());
}

TEST(Actions, RefusedDictionaries) {
  auto doc = actionDoc();
  // One capture spans the whole test, so the counts are running totals for each message. A case
  // added before a check can change the number expected there.
  ErrorCapture ec;
  EXPECT_EQ(parse(doc.get(), "<< /D [0 /Fit] >>"), nullptr);
  EXPECT_EQ(parse(doc.get(), "<< /S (GoTo) >>"), nullptr);
  EXPECT_EQ(parse(doc.get(), "[/S /GoTo]"), nullptr);
  // A missing /S, an /S that is a string instead of a name, and an array in place of a dictionary
  // all end in the same message.
  EXPECT_EQ(ec.count("Bad annotation action"), 3);
  EXPECT_EQ(parse(doc.get(), "<< /S /Launch /F 5 >>"), nullptr);
  EXPECT_EQ(parse(doc.get(), "<< /S /Launch /F null >>"), nullptr);
  // Both launches are refused, and across the two calls each of the two messages is logged once.
  EXPECT_EQ(ec.count("Illegal file spec in link"), 1);
  EXPECT_EQ(ec.count("Bad launch-type link action"), 1);
  EXPECT_EQ(parse(doc.get(), "<< /S /URI /URI 5 >>"), nullptr);
  EXPECT_EQ(ec.count("Illegal URI-type link"), 1);
  EXPECT_EQ(parse(doc.get(), "<< /S /GoTo /D 7 >>"), nullptr);
  EXPECT_EQ(ec.count("Illegal annotation destination"), 1);
}

TEST(Actions, ReferenceAndNext) {
  auto doc = actionDoc();
  Object ref;
  ref.initRef(26, 0);
  // The reference is handed over as the unresolved object, and getRef reports it as 26. The direct
  // dictionary parsed further down reports object 0 instead.
  LinkAction *a = parse(doc.get(), "26 0 R", &ref);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getRef().num, 26);
  // Without /Next the action still returns an object, of null type, so callers test isNull and not
  // the pointer.
  EXPECT_TRUE(a->getNext()->isNull());
  a->decRefCnt();
  LinkAction *b = parse(doc.get(), "<< /S /Named /N /First /Next [26 0 R << /S /Named /N /Last >>] >>");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getRef().num, 0);
  ASSERT_TRUE(b->getNext()->isArray());
  Object first;
  // The following actions are kept as written and not parsed: the array's first element is still
  // the reference to 26. Whoever runs the chain has to resolve and parse them.
  EXPECT_TRUE(b->getNext()->arrayGetNF(0, &first)->isRef());
  // The count goes from 1 to 2, back to 1, and the second decRefCnt releases the action. It must
  // not be touched after that.
  b->incRefCnt();
  EXPECT_EQ(b->getRefCnt(), 2);
  b->decRefCnt();
  b->decRefCnt();
  LinkAction *c = parse(doc.get(), "<< /S /Named /N /First /Next 26 0 R >>");
  EXPECT_TRUE(c->getNext()->isRef());
  c->decRefCnt();
}

TEST(Destinations, Forms) {
  auto doc = actionDoc();
  struct Case {
    const char *dest;
    int ok;
    int kind;
    const char *page;  // "3R" by reference, "1" by number
    const char *flags; // change left, top, zoom
    double left, bottom, right, top, zoom;
    const char *message;
  };
  // Page numbers in the file count from 0 and are reported from 1, so 0 becomes 1, while
  // 2147483647 stays as it is because adding one would overflow. A wrong operand in /FitR or /FitH
  // falls back to /Fit with a message but stays ok, whereas too few operands for /FitR, or a
  // string in /XYZ, make the destination not ok. Left out operands also differ: /FitH leaves the
  // top unchanged, but /FitBH sets it to 0.
  const Case cases[] = {
      {"[3 0 R /XYZ null null null]", 1, destXYZ, "3R", "000", 0, 0, 0, 0, 0, nullptr},
      {"[3 0 R /XYZ 10 20 1.5]", 1, destXYZ, "3R", "111", 10, 0, 0, 20, 1.5, nullptr},
      {"[3 0 R /XYZ 10]", 1, destXYZ, "3R", "100", 10, 0, 0, 0, 0, nullptr},
      {"[0 /Fit]", 1, destFit, "1", "000", 0, 0, 0, 0, 0, nullptr},
      {"[3 0 R /XYZ (a)]", 0, destXYZ, "3R", "000", 0, 0, 0, 0, 0, "Bad annotation destination position"},
      {"[5 0 R /FitR 0 0 100]", 0, destFitR, "5R", "000", 0, 0, 0, 0, 0, "Annotation destination array is too short"},
      {"[5 0 R /FitR 1 2 3 4]", 1, destFitR, "5R", "000", 1, 2, 3, 4, 0, nullptr},
      {"[5 0 R /FitR 1 (b) 3 4]", 1, destFit, "5R", "000", 1, 0, 3, 4, 0, "Bad annotation destination position"},
      {"[5 0 R /FitH /abc]", 1, destFit, "5R", "000", 0, 0, 0, 0, 0, "Bad annotation destination position"},
      {"[5 0 R /FitH 30]", 1, destFitH, "5R", "010", 0, 0, 0, 30, 0, nullptr},
      {"[5 0 R /FitH]", 1, destFitH, "5R", "000", 0, 0, 0, 0, 0, nullptr},
      {"[5 0 R /FitBH]", 1, destFitBH, "5R", "010", 0, 0, 0, 0, 0, nullptr},
      {"[5 0 R /FitV 7]", 1, destFitV, "5R", "100", 7, 0, 0, 0, 0, nullptr},
      {"[5 0 R /FitV null]", 1, destFitV, "5R", "000", 0, 0, 0, 0, 0, nullptr},
      {"[5 0 R /FitBV]", 1, destFitBV, "5R", "100", 0, 0, 0, 0, 0, nullptr},
      {"[5 0 R /FitB]", 1, destFitB, "5R", "000", 0, 0, 0, 0, 0, nullptr},
      {"[2 /FitBV 8]", 1, destFitBV, "3", "100", 8, 0, 0, 0, 0, nullptr},
      {"[5 0 R]", 0, destXYZ, "0", "000", 0, 0, 0, 0, 0, "Annotation destination array is too short"},
      {"[(p) /Fit]", 0, destXYZ, "0", "000", 0, 0, 0, 0, 0, "Bad annotation destination"},
      {"[5 0 R (Fit)]", 0, destXYZ, "5R", "000", 0, 0, 0, 0, 0, "Unknown annotation destination type"},
      {"[5 0 R /Zoom]", 0, destXYZ, "5R", "000", 0, 0, 0, 0, 0, "Unknown annotation destination type"},
      {"[2147483647 /Fit]", 1, destFit, "2147483647", "000", 0, 0, 0, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    ErrorCapture ec;
    Object arr;
    zztest::parseObject(c.dest, doc->getXRef(), &arr);
    // The destination is built from the array alone, without the document, so a page reference is
    // stored and not checked here.
    LinkDest d(arr.getArray());
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(d.isOk(), c.ok);
    // A message does not mean refusal: the /FitR row with (b) logs one and is still ok. Rows
    // without a message must log nothing at all.
    if (c.message) {
      EXPECT_TRUE(ec.has(c.message)) << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << ec.all();
    }
    // A destination refused before its page was read, as with [5 0 R], has nothing further worth
    // comparing. One refused later, such as [5 0 R /Zoom], already has its page and goes on to the
    // field checks.
    if (!c.ok && !d.isPageRef() && !d.getPageNum()) continue;
    EXPECT_EQ(d.getKind(), c.kind);
    std::string page = d.isPageRef() ? std::to_string(d.getPageRef().num) + "R" : std::to_string(d.getPageNum());
    EXPECT_EQ(page, c.page);
    std::string flags =
        std::to_string(d.getChangeLeft()) + std::to_string(d.getChangeTop()) + std::to_string(d.getChangeZoom());
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(d.getLeft(), c.left);
    EXPECT_EQ(d.getBottom(), c.bottom);
    EXPECT_EQ(d.getRight(), c.right);
    EXPECT_EQ(d.getTop(), c.top);
    EXPECT_EQ(d.getZoom(), c.zoom);
    LinkDest copy(&d);
    // The copy reports ok even for a refused source: the /XYZ (a) row arrives here with isOk 0 and
    // still expects 1. Whether the destination was valid has to be asked of the original.
    EXPECT_EQ(copy.isOk(), 1);
    EXPECT_EQ(copy.getKind(), d.getKind());
    EXPECT_EQ(copy.getTop(), d.getTop());
  }
}

// An array gives an explicit destination and a string a named one, and turning either into a page
// number is left to the document. The result 0 means no page.
TEST(Destinations, ParseDestGivesGoTo) {
  auto doc = actionDoc();
  Object obj;
  zztest::parseObject("[4 0 R /Fit]", doc->getXRef(), &obj);
  LinkGoTo *g = LinkAction::parseDest(&obj);
  ASSERT_NE(g, nullptr);
  // The reference to object 4 is matched against the page tree and comes out as page 2.
  EXPECT_EQ(doc->getLinkDestPageNo(g), 2);
  g->decRefCnt();
  zztest::parseObject("(name)", doc->getXRef(), &obj);
  g = LinkAction::parseDest(&obj);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(doc->getLinkDestPageNo(g), 0); // no such named destination
  g->decRefCnt();
  zztest::parseObject("[4 0 R]", doc->getXRef(), &obj);
  // The array has a page but no fit type, so the destination is not ok and no action is made.
  EXPECT_EQ(LinkAction::parseDest(&obj), nullptr);
  // A page number outside the document leads nowhere, except for a remote file.
  zztest::parseObject("[40 /Fit]", doc->getXRef(), &obj);
  g = LinkAction::parseDest(&obj);
  // Index 40 is page 41, beyond the three pages here, hence 0. The /GoToR below keeps 41, since
  // this document cannot know how many pages the other file has.
  EXPECT_EQ(doc->getLinkDestPageNo(g), 0);
  g->decRefCnt();
  LinkAction *r = parse(doc.get(), "<< /S /GoToR /F (x.pdf) /D [40 /Fit] >>");
  EXPECT_EQ(doc->getLinkDestPageNo(r), 41);
  r->decRefCnt();
  // A null action is accepted and leads nowhere, so callers may pass one on without a test.
  EXPECT_EQ(doc->getLinkDestPageNo(nullptr), 0);
}

} // namespace
