// zzpdf appearance run as a program on a fixture holding every subtype the
// generator serves, in its variants (cloudy, opacity, line endings, image
// stamps and captions on a turned page, typewriter free text): regenerated
// with -o page by page, the file passes qpdf, every annotation's /AP /N is
// a form made by the generator, and zzpdf render draws both pages without
// a message. Also what it prints, a second run's sameness, and bad
// arguments.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Json.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"

namespace {

// ZZPDF_PATH must expand at compile time to the path of the program under test. The exit status is
// returned, and what was printed goes to out.
int zzpdf(const std::vector<std::string> &args, std::string *out = nullptr) {
  return wtest::runProgram(ZZPDF_PATH, args, out);
}

// The position in this array sets the object number: entry 0 becomes 100, and the cloudy square at
// index 6 becomes 106. Inserting or moving an entry shifts the numbers that the popup's /Parent
// (114) and the printing test (106, 109, 113) rely on, and a new one also changes the expected
// counts. Literals inside parentheses join into one entry.
const char *const kPage1Annots[] = {
    "/Subtype /Highlight /Rect [20 760 200 780] /C [1 1 0] /CA 0.5 /QuadPoints [20 780 200 780 20 760 200 760]",
    "/Subtype /Underline /Rect [20 730 200 750] /C [0 0 1] /QuadPoints [20 750 200 750 20 730 200 730]",
    "/Subtype /StrikeOut /Rect [20 700 200 720] /C [1 0 0] /QuadPoints [20 720 200 720 20 700 200 700]",
    "/Subtype /Squiggly /Rect [20 670 200 690] /C [0 0.6 0] /QuadPoints [20 690 200 690 20 670 200 670]",
    ("/Subtype /Ink /Rect [220 660 400 780] /C [0 0 1] /BS << /W 2 >> "
     "/InkList [[230 670 260 760 300 700 340 770 390 665] [240 740 380 740]]"),
    "/Subtype /Square /Rect [420 700 580 780] /C [1 0 0] /IC [1 1 0.6] /BS << /W 3 >>",
    "/Subtype /Square /Rect [430 600 570 670] /C [0 0 1] /BE << /S /C /I 1 >>",
    "/Subtype /Circle /Rect [20 560 200 640] /C [0 0.5 0] /BS << /W 2 /S /D /D [4 2] >>",
    "/Subtype /Circle /Rect [220 560 400 640] /C [1 0 1] /IC [0.9 0.9 1] /CA 0.4 /BE << /S /C /I 2 >>",
    ("/Subtype /Polygon /Rect [20 420 200 540] /C [0 0 0] /IC [0.7 1 0.7] /BE << /S /C /I 1 >> "
     "/Vertices [40 430 180 440 150 530 60 510]"),
    ("/Subtype /PolyLine /Rect [220 420 400 540] /C [0 0 1] /BS << /W 1.5 >> /IC [1 0 0] "
     "/Vertices [230 430 300 530 390 440] /LE [/OpenArrow /ClosedArrow]"),
    ("/Subtype /Line /Rect [420 420 580 540] /C [0.3 0.3 0.3] /IC [0 1 1] /BS << /W 2 >> /L [430 430 570 530] "
     "/LE [/Circle /Diamond]"),
    "/Subtype /Line /Rect [420 380 580 410] /C [0 0 1] /BE << /S /C /I 1 >> /L [430 395 570 395]",
    "/Subtype /Text /Rect [20 360 40 380] /C [1 1 0] /Name /Comment",
    "/Subtype /Text /Rect [50 360 70 380] /C [1 0.8 0]",
    "/Subtype /FileAttachment /Rect [80 360 100 380] /C [0 0 1] /Name /Paperclip",
    "/Subtype /Sound /Rect [110 360 130 380] /C [0 0 0]",
    "/Subtype /Caret /Rect [140 360 160 380] /C [0 0 1] /QuadPoints [140 380 160 380 140 360 160 360]",
    "/Subtype /Link /Rect [180 360 300 380] /Border [0 0 1] /C [0 0 1]",
    ("/Subtype /Link /Rect [310 360 420 380] /BS << /S /U /W 1 >> /C [1 0 0] "
     "/QuadPoints [310 380 420 380 310 360 420 360]"),
    ("/Subtype /Stamp /Rect [20 250 200 340] /C [1 0 0] /BS << /W 2 >> /DA (/Helv 14 Tf 1 0 0 rg) "
     "/MK << /BG [0.95] /BC [1 0 0] /CA (Approved) /I 7 0 R /TP 2 >>"),
    "/Subtype /Screen /Rect [220 250 400 340] /DA (/Helv 0 Tf 0 0 1 rg) /MK << /BG [0.9 0.9 1] /CA (Play) /TP 0 >>",
    "/Subtype /FreeText /Rect [420 250 580 340] /DA (/Helv 12 Tf 0 g) /Contents (Plain free text)",
    ("/Subtype /FreeText /Rect [20 150 200 230] /DA (/Helv 12 Tf 0 0 1 rg) /IT /FreeTextTypewriter "
     "/Contents (Typewriter)"),
    ("/Subtype /FreeText /Rect [220 150 400 230] /DA (/Helv 10 Tf 0 g) /C [1 1 0.8] /BE << /S /C /I 1 >> "
     "/Contents (Cloudy)"),
    ("/Subtype /Redact /Rect [420 150 580 230] /QuadPoints [420 230 580 230 420 150 580 150] /IC [0 0 0] "
     "/OverlayText (Withheld) /Repeat true"),
};

// These become objects 200 to 203 on a page with /Rotate 90. The second and fourth add a quarter
// turn of their own, through /MK /R and /Rotate, so both kinds of turning meet here.
const char *const kPage2Annots[] = {
    "/Subtype /Stamp /Rect [50 50 250 250] /DIDAZ_IMAGE 6 0 R",
    ("/Subtype /Screen /Rect [300 50 500 150] /DA (/Helv 12 Tf 0 g) /MK << /R 90 /BC [0 0 1] /CA (Turned) /TP 0 >> "
     "/Border [0 0 1]"),
    "/Subtype /Square /Rect [50 300 250 400] /C [0 0 1] /IC [1 0.9 0.9] /CA 0.6",
    "/Subtype /Stamp /Rect [300 300 500 400] /Rotate 90 /MK << /I 7 0 R /TP 1 >>",
};

// Annotations from 100 (page 1) and 200 (page 2); page 1 also holds a
// direct Ink dictionary and a popup, which is left alone.
std::string fixture() {
  // Nothing here varies between calls, so the bytes are the same each time. The tests depend on
  // that when they compare the input file with a fresh fixture() to show it was not changed.
  zztest::PdfBuilder b;
  // The /DA strings of the annotations name the font /Helv, and this /DR entry is what ties that
  // name to font object 5.
  b.addObject("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Helv 5 0 R >> >> "
              "/DA (/Helv 0 Tf 0 g) >> >>",
              1);
  b.addObject("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", 2);
  std::string annots;
  int n = 100;
  // The object is added under n before n++ moves on, so the reference and the object agree. After
  // the 26 entries n is 126, which the popup then takes.
  for (const char *a : kPage1Annots) {
    b.addObject(std::string("<< /Type /Annot /F 4 ") + a + " >>", n);
    annots += std::to_string(n++) + " 0 R ";
  }
  b.addObject("<< /Type /Annot /Subtype /Popup /Rect [400 20 580 120] /Parent 114 0 R >>", n);
  annots += std::to_string(n) + " 0 R ";
  // Written straight into the /Annots array, so it has no object number and cannot be reached by
  // reference. It covers the case where an annotation has to be updated inside the page that holds
  // it.
  annots += "<< /Type /Annot /Subtype /Ink /F 4 /Rect [20 20 200 120] /C [1 0 0] "
            "/InkList [[30 30 100 110 190 30]] >>";
  // Added after its annotations because the reference list must be complete first; the explicit
  // object numbers make the order of adding free.
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Annots [" + annots + "] >>", 3);
  annots.clear();
  n = 200;
  for (const char *a : kPage2Annots) {
    b.addObject(std::string("<< /Type /Annot /F 4 ") + a + " >>", n);
    annots += std::to_string(n++) + " 0 R ";
  }
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate 90 /Resources << >> /Annots [" + annots +
                  "] >>",
              4);
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", 5);
  // The length 8, for 4 by 2 gray samples, must be given: the first byte is zero, and a string
  // made from the literal alone would end there and be empty.
  b.addStream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
              std::string("\x00\x40\x80\xc0\xff\xc0\x80\x40", 8), 6);
  // A green square with a white one inside, which the two stamps with /MK /I 7 0 R use as their
  // icon.
  b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0.6 0 rg 0 0 10 10 re f 1 g 2 2 6 6 re f", 7);
  return b.finishClassic("/Root 1 0 R");
}

// qpdf's JSON writes a reference as the text "5 0 R" and files that object under "obj:5 0 R", so
// adding the prefix is the whole lookup. Callers must expect null when there is no such object.
const zztest::JsonValue *objectOf(const zztest::JsonValue &objects, const std::string &ref) {
  return objects.get("obj:" + ref);
}

// A null dictionary, a missing key and a value that is not a string all give "", so callers can
// pass on a failed lookup unchecked. Names keep their leading slash.
std::string nameOf(const zztest::JsonValue *dict, const char *key) {
  const zztest::JsonValue *v = dict ? dict->get(key) : nullptr;
  return v && v->kind == zztest::JsonValue::String ? v->text : "";
}

// For each annotation of every page: its subtype and whether /AP /N is a
// form stream carrying /Generator /DIDAZ.
std::map<std::string, int> generatedForms(const std::string &path, int *annotCount) {
  // Every early return hands back this map still empty and a count of 0, so the caller's
  // comparisons fail as well as the failure recorded here.
  std::map<std::string, int> bySubtype;
  *annotCount = 0;
  std::string json;
  EXPECT_EQ(wtest::runQpdf({"--json=2", "--json-key=qpdf", path}, &json), 0) << json;
  zztest::JsonValue root;
  std::string error;
  if (!zztest::parseJson(json, &root, &error)) {
    ADD_FAILURE() << error;
    return bySubtype;
  }
  const zztest::JsonValue *qpdf = root.get("qpdf");
  // In qpdf's JSON version 2 this key holds a two-element array: a header first, then the map of
  // all objects.
  if (!qpdf || qpdf->items.size() < 2) {
    ADD_FAILURE() << "no objects in qpdf's JSON";
    return bySubtype;
  }
  const zztest::JsonValue &objects = qpdf->items[1];
  // Finds pages by their /Type instead of walking the page tree, which is enough because only
  // totals over the file are wanted. Stream objects have a "stream" member in place of "value" and
  // are passed over.
  for (const zztest::JsonMember &m : objects.members) {
    const zztest::JsonValue *value = m.value.get("value");
    if (!value || nameOf(value, "/Type") != "/Page") continue;
    const zztest::JsonValue *annots = value->get("/Annots");
    // A string here is a reference to an array kept in its own object, so it is followed once; a
    // direct array is used as it is.
    if (annots && annots->kind == zztest::JsonValue::String) {
      const zztest::JsonValue *held = objectOf(objects, annots->text);
      annots = held ? held->get("value") : nullptr;
    }
    if (!annots) continue;
    for (const zztest::JsonValue &entry : annots->items) {
      const zztest::JsonValue *dict = &entry;
      // A reference is looked up, while a direct dictionary, such as the Ink on page 1, is already
      // the annotation.
      if (entry.kind == zztest::JsonValue::String) {
        const zztest::JsonValue *o = objectOf(objects, entry.text);
        dict = o ? o->get("value") : nullptr;
      }
      // Drops the leading slash. An empty name is cut from 0, because substr(1) on an empty string
      // would throw.
      const std::string subtype = nameOf(dict, "/Subtype").substr(nameOf(dict, "/Subtype").empty() ? 0 : 1);
      // Counted before the appearance is looked at, so an annotation without one, such as the
      // popup, shows in the count but not in the map.
      ++*annotCount;
      const zztest::JsonValue *ap = dict ? dict->get("/AP") : nullptr;
      const zztest::JsonValue *normal = ap ? ap->get("/N") : nullptr;
      // A stream is always an indirect object, so a usable /N is a reference; a dictionary of
      // states is not counted as a form.
      if (!normal || normal->kind != zztest::JsonValue::String) continue;
      const zztest::JsonValue *form = objectOf(objects, normal->text);
      const zztest::JsonValue *stream = form ? form->get("stream") : nullptr;
      const zztest::JsonValue *formDict = stream ? stream->get("dict") : nullptr;
      if (nameOf(formDict, "/Subtype") == "/Form" && nameOf(formDict, "/Generator") == "/DIDAZ") ++bySubtype[subtype];
    }
  }
  return bySubtype;
}

} // namespace

// Page 1 is regenerated from in to mid, and page 2 from mid to out, so out must carry the work of
// both runs. The fixture has no /AP at all, so each form counted later was written by these runs.
TEST(ZzpdfAppearance, EverySubtypeRegeneratedCheckedAndDrawn) {
  if (!wtest::haveQpdf()) GTEST_SKIP() << "qpdf is needed";
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", fixture());
  const std::string mid = dir.path("mid.pdf"), out = dir.path("out.pdf");
  std::string printed;
  // 26 array entries and the direct Ink make 27 installed; the popup is not among them.
  ASSERT_EQ(zzpdf({"appearance", in, "1", "-o", mid}, &printed), 0) << printed;
  // Every annotation but the popup gets one.
  EXPECT_NE(printed.find("installed " + std::to_string(std::size(kPage1Annots) + 1) + "\n"), std::string::npos)
      << printed;
  ASSERT_EQ(zzpdf({"appearance", mid, "2", "-o", out}, &printed), 0) << printed;
  EXPECT_NE(printed.find("installed " + std::to_string(std::size(kPage2Annots)) + "\n"), std::string::npos) << printed;
  const std::string bytes = zztest::TempDir::read(out);
  // The whole of mid must be the opening bytes of out, which shows that the second run added its
  // changes at the end and rewrote nothing earlier.
  ASSERT_EQ(bytes.compare(0, zztest::TempDir::read(mid).size(), zztest::TempDir::read(mid)), 0)
      << "the update is appended";
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");

  int annots = 0;
  const std::map<std::string, int> forms = generatedForms(out, &annots);
  // 26 and 4 entries, and 2 for the popup and the direct Ink, make 32.
  EXPECT_EQ(annots, (int)(std::size(kPage1Annots) + std::size(kPage2Annots)) + 2);
  // Adds up to 31, which is the 32 annotations without the popup. Counts cover both pages: Ink is
  // object 104 and the direct one, and Square is 105 and 106 with 202 from page 2. Comparing whole
  // maps also catches a subtype that should not be there.
  const std::map<std::string, int> expected = {
      {"Highlight", 1}, {"Underline", 1},      {"StrikeOut", 1}, {"Squiggly", 1}, {"Ink", 2},
      {"Square", 3},    {"Circle", 2},         {"Polygon", 1},   {"PolyLine", 1}, {"Line", 2},
      {"Text", 2},      {"FileAttachment", 1}, {"Sound", 1},     {"Caret", 1},    {"Link", 2},
      {"Stamp", 3},     {"Screen", 2},         {"FreeText", 3},  {"Redact", 1},
  };
  EXPECT_EQ(forms, expected);

  std::string rendered;
  // The %d in the name gives each page its own picture file.
  EXPECT_EQ(zzpdf({"render", out, "-o", dir.path("page%d.ppm")}, &rendered), 0) << rendered;
  EXPECT_EQ(rendered, "") << "drawn without a message";
}

TEST(ZzpdfAppearance, PrintsWhatEachGenerationWroteTheSameEachTime) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", fixture());
  std::string first, second;
  ASSERT_EQ(zzpdf({"appearance", in, "1", "106", "109", "113", "--no-exporter"}, &first), 0) << first;
  ASSERT_EQ(zzpdf({"appearance", in, "1", "106", "109", "113", "--no-exporter"}, &second), 0) << second;
  EXPECT_EQ(first, second);
  // The cloudy square writes its margins and the rectangle that holds its
  // cloud; the text icon keeps its rectangle.
  EXPECT_EQ(first.rfind("annot 106 0 Square\nrect ", 0), 0u) << first;
  EXPECT_NE(first.find("\nrd "), std::string::npos);
  // The offset is kept because the cloudy square printed earlier has an rd line with real margins;
  // the next check must begin at the polygon to miss it.
  const size_t polygon = first.find("annot 109 0 Polygon\nrect ");
  ASSERT_NE(polygon, std::string::npos) << first;
  // The first rd line after the polygon and the first one holding only a dash must be at the same
  // offset, so the polygon's own line is the dash.
  EXPECT_EQ(first.find("\nrd ", polygon), first.find("\nrd -\n", polygon)) << "a polygon writes no margins";
  EXPECT_NE(first.find("annot 113 0 Text\nrect 20 360 40 380\nrd -\ncontent "), std::string::npos) << first;
  // The space after the number keeps the search to object 100 itself, the first annotation of the
  // page, which was not asked for.
  EXPECT_EQ(first.find("annot 100 "), std::string::npos) << "only those named";
  // The file is left alone without -o.
  EXPECT_EQ(zztest::TempDir::read(in), fixture());
}

TEST(ZzpdfAppearance, RefusesBadArguments) {
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", fixture());
  // Each is refused for its words alone: no file, no page, a page that is 0 or not a number, an
  // unknown option, -o without a path, and a negative number where an annotation number would go.
  const std::vector<std::vector<std::string>> bad = {
      {"appearance"},
      {"appearance", in},
      {"appearance", in, "0"},
      {"appearance", in, "x"},
      {"appearance", in, "1", "--bogus"},
      {"appearance", in, "1", "-o"},
      {"appearance", in, "1", "-7"},
  };
  for (const auto &args : bad) {
    std::string printed;
    EXPECT_EQ(zzpdf(args, &printed), 2) << args.size() << ": " << printed;
  }
  std::string printed;
  // The fixture has two pages, so a page past the end counts as a bad argument, 2, while a file
  // that cannot be opened gives 1.
  EXPECT_EQ(zzpdf({"appearance", in, "3"}, &printed), 2) << printed;
  EXPECT_EQ(zzpdf({"appearance", dir.path("missing.pdf"), "1"}, &printed), 1) << printed;
  // After all the refused runs the input must still match the fixture byte for byte.
  EXPECT_EQ(zztest::TempDir::read(in), fixture());
}
