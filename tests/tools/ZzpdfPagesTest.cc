// zzpdf pages, export, merge and save --allow run as a program: every file
// they write passes qpdf (whose page order, boxes and rotations agree with
// ours), pages they move, copy, import, export or merge draw like their
// sources, encrypted files open with each password, bad input fails with
// nothing written; and an FDF file the writer made reads back through
// zzpdf structure.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Json.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace {

using ztest::render;
using ztest::zzpdf;
using zztest::PdfBuilder;

// Four pages that look apart: page 2 a quarter turn with a crop box, pages
// 2 to 4 below a node turning them by half (page 2 its own way), page 4
// wider, with a link to page 1.
std::string sourceDocument() {
  // Object 7 is the inner node, holding pages 2 to 4 as objects 4 to 6. Pages 1 to 3 inherit the
  // 200 x 300 media box from the root, and page 3 inherits the half turn. Operations that take a
  // page out of its place in the tree must carry such inherited values along, or it would draw
  // differently.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R 7 0 R]/Count 4/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 11 0 R>>", 3);
  b.addObject("<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R 6 0 R]/Count 3/Rotate 180>>", 7);
  b.addObject("<</Type/Page/Parent 7 0 R/Contents 12 0 R/Rotate 90/CropBox[10 10 190 250]>>", 4);
  b.addObject("<</Type/Page/Parent 7 0 R/Contents 13 0 R>>", 5);
  b.addObject("<</Type/Page/Parent 7 0 R/Contents 14 0 R/MediaBox[0 0 300 200]/Annots[20 0 R]>>", 6);
  // Page k gets content stream 10 + k. The red square moves with k and the green one grows
  // brighter: for page 2 the red one starts at x = 60 and the green is 0.4. A wrong page in a
  // result therefore shows as a different picture.
  for (int k = 1; k <= 4; ++k) {
    b.addStream("",
                "0 0 1 rg 10 10 40 80 re f 1 0 0 rg " + std::to_string(30 * k) + " 150 30 30 re f 0 " +
                    std::to_string(k * 0.2) + " 0 rg 60 200 20 20 re f",
                10 + k);
  }
  // The link names page 1 by its object, so an export has to turn the reference into one to the
  // new copy. Its border makes it visible, so drawing with and without annotations differs.
  b.addObject("<</Type/Annot/Subtype/Link/Rect[0 0 50 50]/Border[0 0 1]/Dest[3 0 R/Fit]>>", 20);
  return b.finishClassic("/Root 1 0 R");
}

// An empty string from either helper means no complaint. These are EXPECTs, so a caller goes on to
// its own checks after a failure.
std::string checked(const std::string &path) {
  const std::string bytes = zztest::TempDir::read(path);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_EQ(stest::qpdfDisagrees(bytes), "");
  return bytes;
}

// Page n of got draws like page m of want (drawn without its annotations
// when withAnnots is false).
void drawsLike(const std::string &got, int n, const std::string &want, int m, bool withAnnots = true) {
  // Page numbers count from 1. The wanted picture must not be empty, as two failed renderings
  // would otherwise compare equal. The switch for annotations applies to the wanted side alone;
  // the result is drawn as it stands.
  const std::string a = render(got, n), b = render(want, m, withAnnots);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a, b) << "page " << n << " against " << m;
}

// A file that does not open gives -1, which matches no expected count, so callers need no separate
// check.
int pageCount(const std::string &path) {
  auto doc = wtest::openBytes(zztest::TempDir::read(path));
  return doc->isOk() ? doc->getCatalog()->getNumPages() : -1;
}

TEST(ZzpdfPages, MovedCopiedAndInsertedPagesDrawLikeTheirSources) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", sourceDocument());
  const std::string out = dir.file("out.pdf");
  std::string text;
  // The operations run in order, each on the result of the one before. Moving page 3 to position 0
  // gives p3 p1 p2 p4; duplicating the third page, now p2, to position 4 gives p3 p1 p2 p4 p2;
  // inserting at 1 puts the blank page second. Pages count from 1, positions from 0.
  ASSERT_EQ(zzpdf({"pages", src, "-o", out, "--move", "3", "0", "--duplicate", "3", "4", "--insert", "1"}, &text), 0)
      << text;
  checked(out);
  // [p3 new p1 p2 p4 p2]
  ASSERT_EQ(pageCount(out), 6);
  drawsLike(out, 1, src, 3);
  drawsLike(out, 3, src, 1);
  drawsLike(out, 4, src, 2);
  drawsLike(out, 5, src, 4);
  drawsLike(out, 6, src, 2);
  // The source is as it was; in place, the file itself changes.
  EXPECT_EQ(zztest::TempDir::read(src), sourceDocument());
  // After the deletion, page 1 is the old page 2, which has /Rotate 90. The result of 270 shows
  // that the angle is set and not added: -90 becomes 270, where adding would give 0.
  ASSERT_EQ(zzpdf({"pages", src, "--delete", "1", "--rotate", "1", "-90"}, &text), 0) << text;
  checked(src);
  EXPECT_EQ(pageCount(src), 3);
  auto doc = wtest::openBytes(zztest::TempDir::read(src));
  EXPECT_EQ(doc->getCatalog()->getPage(1)->getRotate(), 270);
}

TEST(ZzpdfPages, BoxesAndRotations) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", sourceDocument());
  const std::string out = dir.file("out.pdf");
  std::string text;
  // Angles are brought into one turn and down to a quarter: 450 gives 90, and -1, which is 359,
  // gives 270. The crop box of page 2 reaches beyond its media box of 0 0 200 300 and is cut to
  // it, so -5 becomes 0 and 900 becomes 300.
  ASSERT_EQ(zzpdf({"pages",   src,   "-o",     out, "--rotate", "1",   "450",    "--rotate", "3",  "-1",
                   "--media", "4",   "0",      "0", "250",      "150", "--crop", "2",        "-5", "0",
                   "150",     "900", "--crop", "1", "20",       "20",  "100",    "100"},
                  &text),
            0)
      << text;
  checked(out);
  auto doc = wtest::openBytes(zztest::TempDir::read(out));
  Catalog *cat = doc->getCatalog();
  EXPECT_EQ(cat->getPage(1)->getRotate(), 90);
  // Page 2 was given no new angle and keeps its own 90.
  EXPECT_EQ(cat->getPage(2)->getRotate(), 90);
  EXPECT_EQ(cat->getPage(3)->getRotate(), 270);
  const PDFRectangle *m = cat->getPage(4)->getMediaBox();
  EXPECT_EQ(m->x2, 250);
  EXPECT_EQ(m->y2, 150);
  const PDFRectangle *c = cat->getPage(2)->getCropBox();
  EXPECT_EQ(c->x1, 0);
  EXPECT_EQ(c->y2, 300);
  EXPECT_EQ(cat->getPage(1)->getCropBox()->x2, 100);
}

TEST(ZzpdfPages, ImportExportAndMergeDrawLikeTheirSources) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", sourceDocument());
  const std::string dst = dir.write("dst.pdf", stest::pagesDocument(2));
  std::string text;
  // Imported: source pages 4 and 2 after page 1.
  const std::string imported = dir.file("imported.pdf");
  // The list after the colon sets the order, so page 4 comes before page 2. With --annots the link
  // comes along, which page 4 needs to draw like its source.
  ASSERT_EQ(zzpdf({"pages", dst, "-o", imported, "--import", "1", src + ":4,2", "--annots"}, &text), 0) << text;
  checked(imported);
  ASSERT_EQ(pageCount(imported), 4);
  drawsLike(imported, 1, dst, 1);
  drawsLike(imported, 2, src, 4);
  drawsLike(imported, 3, src, 2);
  drawsLike(imported, 4, dst, 2);

  // Exported: pages 4 and 1, the link on page 4 leading to the new page 2.
  const std::string exported = dir.file("exported.pdf");
  ASSERT_EQ(zzpdf({"export", src, "4,1-1", "-o", exported, "--annots"}, &text), 0) << text;
  checked(exported);
  drawsLike(exported, 1, src, 4);
  drawsLike(exported, 2, src, 1);
  auto doc = wtest::openBytes(zztest::TempDir::read(exported));
  // Follow the link on the new page 1 down to its destination, asserting each step since the next
  // one reads from it.
  Object page, annots, link, dest, target;
  Ref *r = doc->getCatalog()->getPageRef(1);
  doc->getXRef()->fetch(r->num, r->gen, &page)->dictLookup("Annots", &annots);
  ASSERT_TRUE(annots.isArray());
  ASSERT_TRUE(annots.arrayGet(0, &link)->dictLookup("Dest", &dest)->isArray());
  // arrayGetNF returns the reference itself where arrayGet would fetch the page, and it is the
  // object number that is compared. Source page 1 is the second page of the export, so the link
  // must lead there.
  ASSERT_TRUE(dest.arrayGetNF(0, &target)->isRef());
  EXPECT_EQ(target.getRefNum(), doc->getCatalog()->getPageRef(2)->num);
  // All pages from 2 on, without the link: page 4 draws as its content.
  ASSERT_EQ(zzpdf({"export", src, "2-", "-o", exported}, &text), 0) << text;
  checked(exported);
  EXPECT_EQ(pageCount(exported), 3);
  drawsLike(exported, 1, src, 2);
  // Exported without --annots, page 4 matches its source drawn without annotations. The check
  // after the next proves that this says something, as the source with its link does look
  // different.
  drawsLike(exported, 3, src, 4, false);
  EXPECT_NE(render(exported, 3), render(src, 4));

  // Merged: every page of every file, in order.
  const std::string merged = dir.file("merged.pdf");
  ASSERT_EQ(zzpdf({"merge", merged, dst, src, dst, "--root", "all"}, &text), 0) << text;
  checked(merged);
  ASSERT_EQ(pageCount(merged), 8);
  drawsLike(merged, 1, dst, 1);
  // The merged file has 2 + 4 + 2 = 8 pages, and the source's four follow the first two, so its
  // page k is page 2 + k.
  for (int k = 1; k <= 4; ++k) drawsLike(merged, 2 + k, src, k);
  drawsLike(merged, 8, dst, 2);
}

// /P as qpdf --json reports it for the file opened with the password ("?"
// when it says nothing).
std::string qpdfPermissions(const std::string &path, const std::string &password) {
  std::string text;
  if (wtest::runQpdf({"--json", "--json-key=encrypt", "--password=" + password, path}, &text) != 0) return "?";
  zztest::JsonValue json;
  std::string err;
  // The last closing brace at the start of a line ends the top-level object. Cutting after it, at
  // end + 2, keeps the brace and drops whatever follows, which would not parse as JSON.
  const size_t end = text.rfind("\n}");
  if (end == std::string::npos || !zztest::parseJson(text.substr(0, end + 2), &json, &err)) return "?";
  const zztest::JsonValue *enc = json.get("encrypt");
  const zztest::JsonValue *params = enc ? enc->get("parameters") : nullptr;
  const zztest::JsonValue *p = params ? params->get("P") : nullptr;
  return p ? p->text : "?";
}

TEST(ZzpdfPages, EncryptedWithRights) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", sourceDocument());
  // Each right sets bits in the permission word. With none the word is 0xfffff2c0; copy and print
  // add 0x814 to make 0xfffffad4, and annots adds 0x120 to make 0xfffff3e0. The last case has no
  // owner password.
  struct Case {
    const char *revision;
    std::vector<std::string> passwords;
    const char *allow;
    const char *permissions; // as zzpdf info prints them
  } cases[] = {
      {"2", {"--owner", "own", "--user", "usr"}, "print,modify,copy,annots", "0xfffffffc"},
      {"4", {"--owner", "own", "--user", "usr"}, "", "0xfffff2c0"},
      {"6", {"--owner", "own", "--user", "usr"}, "copy,print", "0xfffffad4"},
      {"6", {"--user", "usr"}, "annots", "0xfffff3e0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.revision) + " " + c.allow);
    const std::string out = dir.file("enc.pdf");
    std::vector<std::string> args{"save", src, out, "--encrypt", c.revision, "--allow", c.allow};
    args.insert(args.end(), c.passwords.begin(), c.passwords.end());
    std::string text;
    ASSERT_EQ(zzpdf(args, &text), 0) << text;
    const std::string bytes = zztest::TempDir::read(out);
    // Options and values alternate in the list, so the passwords sit at the odd indexes. The file
    // must open with each of them and report the same rights.
    for (size_t k = 1; k < c.passwords.size(); k += 2) {
      const std::string &pw = c.passwords[k];
      EXPECT_EQ(wtest::qpdfCheck(bytes, pw), "") << pw;
      ASSERT_EQ(zzpdf({"info", out, "-p", pw}, &text), 0) << text;
      EXPECT_NE(text.find("permissions: " + std::string(c.permissions)), std::string::npos) << text;
      EXPECT_NE(text.find("pages: 4"), std::string::npos);
      if (wtest::haveQpdf()) {
        // qpdf reports the word as a signed number, so 0xfffffffc must read -4. stoul takes the
        // full unsigned value, and the cast gives it its sign.
        EXPECT_EQ(qpdfPermissions(out, pw), std::to_string((int)std::stoul(c.permissions, nullptr, 16)));
      }
    }
    EXPECT_NE(zzpdf({"info", out, "-p", "wrong"}, &text), 0);
  }
  std::string text;
  // An unknown right, or rights without any password, is a usage error, and no file is made;
  // fileSize gives -1 for one that is missing.
  EXPECT_EQ(zzpdf({"save", src, dir.file("x.pdf"), "--encrypt", "4", "--user", "u", "--allow", "everything"}, &text),
            2);
  EXPECT_EQ(zzpdf({"save", src, dir.file("x.pdf"), "--encrypt", "4", "--allow", "print"}, &text), 2);
  EXPECT_EQ(wtest::fileSize(dir.file("x.pdf")), -1);
}

TEST(ZzpdfPages, BadInputWritesNothing) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", sourceDocument());
  const std::string damaged = dir.write("damaged.pdf", "%PDF-1.4\nno objects here\n");
  const std::string locked = dir.write("locked.pdf", wtest::encryptedCopy(sourceDocument(), 4, "o", "u"));
  const std::string missing = dir.file("missing.pdf");
  const std::string out = dir.file("out.pdf");
  // The locked file needs a password that no command here gives. In the --insert and --import case
  // the first operation can succeed before the second fails, so nothing may be written until all
  // of them have worked. The range 3-2 parses but runs backwards, which makes it an error and not
  // a usage message.
  const std::vector<std::vector<std::string>> commands = {
      {"export", missing, "1", "-o", out},
      {"export", damaged, "1", "-o", out},
      {"export", locked, "1", "-o", out},
      {"export", src, "3-2", "-o", out},
      {"export", src, "1", "-o", dir.file("no/such/folder/out.pdf")},
      {"export", src, "1", "-o", src},
      {"merge", out, missing, src},
      {"merge", out, damaged, src},
      {"merge", out, locked, src},
      {"merge", dir.file("no/such/folder/out.pdf"), src, src},
      {"pages", src, "-o", out, "--move", "2", "2"},
      {"pages", src, "-o", out, "--insert", "0", "--import", "1", missing},
      {"pages", src, "-o", out, "--import", "1", damaged},
      {"pages", src, "-o", out, "--import", "1", locked},
      {"pages", src, "-o", out, "--import", "1", src + ":3-2"},
      {"pages", src, "-o", dir.file("no/such/folder/out.pdf"), "--delete", "1"},
      {"pages", damaged, "-o", out, "--delete", "1"},
  };
  for (const auto &cmd : commands) {
    SCOPED_TRACE(::testing::PrintToString(cmd));
    std::string text;
    const int code = zzpdf(cmd, &text);
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(code, 2) << text; // an error, not a usage message
    EXPECT_EQ(wtest::fileSize(out), -1);
    // The source is an input of nearly every command, and in one case the output as well, so it is
    // compared after each.
    EXPECT_EQ(zztest::TempDir::read(src), sourceDocument());
  }
  // A failed operation in place leaves the file as it was.
  std::string text;
  // The rotation is valid and the move after it is refused. The file must not keep the half that
  // worked.
  EXPECT_EQ(zzpdf({"pages", src, "--rotate", "1", "90", "--move", "1", "1"}, &text), 1);
  EXPECT_EQ(zztest::TempDir::read(src), sourceDocument());
  // Commands that do not parse: no operation at all, an angle left out, --annots with nothing to
  // apply it to, an export without -o, a range that is not made of numbers, a merge of a single
  // file.
  for (const std::vector<std::string> &usage : {std::vector<std::string>{"pages", src},
                                                {"pages", src, "--rotate", "1"},
                                                {"pages", src, "--annots"},
                                                {"export", src, "1"},
                                                {"export", src, "x-y", "-o", out},
                                                {"merge", out, src}}) {
    EXPECT_EQ(zzpdf(usage, &text), 2) << ::testing::PrintToString(usage);
  }
}

TEST(ZzpdfPages, WrittenFDFReadsBack) {
  zztest::TempDir dir;
  XZoFDFWriter w(nullptr);
  w.SetPDFFileName(L"form.pdf");
  // The setters return 1 on success, while WriteToFile below returns 0.
  ASSERT_EQ(w.SetDocID("0123456789ABCDEF0123456789ABCDEF"), 1);
  ASSERT_EQ(w.SetInstanceID("FEDCBA9876543210FEDCBA9876543210"), 1);
  w.AddField(L"person.name", L"Ann");
  w.AddField(L"person.city", L"Oslo");
  // A name outside Latin script checks that the text encoding survives writing and reading. The
  // two names before it share the part up to the dot, and each must come back in full.
  w.AddField(L"\u6c0f\u540d", L"x");
  const std::string path = dir.file("data.fdf");
  ASSERT_EQ(w.WriteToFile(path.c_str()), 0);
  std::string text;
  ASSERT_EQ(zzpdf({"structure", path}, &text), 0) << text;
  EXPECT_NE(text.find("pdf\tform.pdf\n"), std::string::npos) << text;
  // The identifiers go in with capital hex digits and are printed in lower case.
  EXPECT_NE(text.find("id\t0123456789abcdef0123456789abcdef\tfedcba9876543210fedcba9876543210\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("field\tperson.name\tAnn\n"), std::string::npos) << text;
  EXPECT_NE(text.find("field\tperson.city\tOslo\n"), std::string::npos) << text;
  EXPECT_NE(text.find("field\t\u6c0f\u540d\tx\n"), std::string::npos) << text;
}

} // namespace
