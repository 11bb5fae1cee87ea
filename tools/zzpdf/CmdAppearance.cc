// zzpdf appearance: regenerates the appearance of a page's annotations (or
// of those named) as the annotation managers will, prints what each
// generation wrote, and with -o installs each as /AP /N through the writer
// and saves an incremental update.

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Commands.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/stream/Stream.h"

namespace zzpdf {

namespace {

// An empty objects set selects all annotations of the page. A null out means that nothing is
// installed or saved.
struct AppearanceArgs {
  DocArgs doc;
  int page = 0;
  std::set<int> objects;
  bool fit = false;
  const char *state = nullptr;
  bool noExporter = false;
  const char *out = nullptr;
};

int usageAppearance() {
  std::fprintf(stderr, "usage: zzpdf appearance FILE PAGE [OBJNUM...] [-p PASSWORD] [--fit] [--state NAME]\n"
                       "       [--no-exporter] [-o OUT]\n");
  return 2;
}

// The words without a dash are the file, the page and then object numbers, in that order; options
// may stand anywhere between them.
bool parseAppearanceArgs(int argc, char **argv, AppearanceArgs *a) {
  bool havePage = false;
  for (int i = 0; i < argc; ++i) {
    const std::string opt = argv[i];
    if ((opt == "-p" || opt == "-o" || opt == "--state") && i + 1 < argc) {
      // The value is taken as it stands, even with a leading dash. An option in last place fails
      // the test above and is refused as an unknown one.
      const char *value = argv[++i];
      (opt == "-p" ? a->doc.password : opt == "-o" ? a->out : a->state) = value;
    } else if (opt == "--fit") {
      a->fit = true;
    } else if (opt == "--no-exporter") {
      a->noExporter = true;
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else if (!havePage) {
      // Only the lower limit can be checked here; cmdAppearance checks the upper one once the
      // document is open.
      if (!parseInt(opt, &a->page) || a->page < 1) return false;
      havePage = true;
    } else {
      int num;
      if (!parseInt(opt, &num) || num < 0) return false;
      // A number given twice is stored once.
      a->objects.insert(num);
    }
  }
  return a->doc.file && havePage;
}

// An entry that is not a number prints as 0, so the others keep their places; something that is
// not an array prints as "-".
std::string numbers(Object &arr) {
  if (!arr.isArray()) return "-";
  std::string s;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object o;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%g", i ? " " : "", arr.arrayGet(i, &o)->isNum() ? o.getNum() : 0.0);
    s += buf;
  }
  return s;
}

std::string streamBytes(Object &str) {
  std::string s;
  Stream *st = str.getStream();
  st->reset();
  // c is an int so that the byte 0xFF stays different from EOF.
  for (int c; (c = st->getChar()) != EOF;) s += (char)c;
  st->close();
  return s;
}

// /AP /N of dict becomes a new writer object holding the stream; the other
// appearances stay.
bool install(XDiDAZIncrementalWriter *writer, Dict *dict, Object *stream) {
  // Created first, so a failure here leaves the annotation's dictionary untouched.
  XPDObj *form = writer->NewObject();
  if (!form) return false;
  Object copy;
  // The writer's object gets a copy, and the annotation keeps its own stream.
  form->SetObj(stream->copy(&copy));
  Object old, ap, v;
  // A fresh dictionary is built instead of changing the old one, which may be an object of its
  // own. From an /AP with N and D, D is carried over and N is replaced, together with any states
  // it held.
  ap.initDict(dict->getXRef());
  if (dict->lookup("AP", &old)->isDict()) {
    for (int i = 0; i < old.dictGetLength(); ++i) {
      // Values are taken without following references, so a D that refers to another object still
      // does.
      if (strcmp(old.dictGetKey(i), "N") != 0) ap.dictSet(old.dictGetKey(i), old.dictGetValNF(i, &v));
    }
  }
  // N points at the writer's new object directly; it is not a reference by number.
  ap.dictSet("N", v.initPtr(form));
  dict->set("AP", &ap);
  return true;
}

} // namespace

// Returns 2 for bad arguments or a page out of range, and 1 if an annotation failed or the save
// did.
int cmdAppearance(int argc, char **argv) {
  AppearanceArgs a;
  if (!parseAppearanceArgs(argc, argv, &a)) return usageAppearance();
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(a.doc, "edited", &code);
  if (!edited) return code;
  Editing &e = *edited;
  PDFDoc *doc = e.doc.get();
  Catalog *catalog = doc->getCatalog();
  if (a.page > catalog->getNumPages()) {
    std::fprintf(stderr, "zzpdf: %s has pages 1 to %d\n", a.doc.file, catalog->getNumPages());
    return 2;
  }
  Page *page = catalog->getPage(a.page);
  Annots *list = page && page->isOk() ? page->getAnnotList(catalog, 0, 1) : nullptr;
  if (!list) {
    std::fprintf(stderr, "zzpdf: page %d: its annotations cannot be read\n", a.page);
    return 1;
  }
  Dict *formDict = catalog->getAcroForm()->isDict() ? catalog->getAcroForm()->getDict() : nullptr;
  const int rotation = catalog->getPageRotate(a.page);
  int failed = 0, installed = 0;
  for (int i = 0; i < list->getNumAnnots(); ++i) {
    Annot *annot = list->getAnnot(i);
    if (!a.objects.empty() && !a.objects.count(annot->ref.num)) continue;
    std::printf("annot %d %d %s\n", annot->ref.num, annot->ref.gen, annot->getType());
    // The generator changes the dictionary it is given, so it gets the writer's copy, the one
    // SaveIncremental can write out.
    XPDObj *held = e.writer->TouchObject(annot->ref.num, annot->ref.gen);
    Object *dict = held ? held->GetObj() : nullptr;
    if (!dict || !dict->isDict()) {
      std::printf("unchanged: no writable copy\n");
      ++failed;
      continue;
    }
    const int made = annot->generateAppearance(dict->getDict(), formDict, a.fit ? 1 : 0,
                                               a.noExporter ? nullptr : &e.exporter, rotation, a.state);
    // Having nothing to generate is not a failure and leaves the exit code alone.
    if (!made) {
      std::printf("no new appearance\n");
      continue;
    }
    // Read after the generation and from the same dictionary, so both lines show any change it
    // made to Rect or RD.
    Object rect, rd;
    std::printf("rect %s\n", numbers(*dict->dictLookup("Rect", &rect)).c_str());
    std::printf("rd %s\n", numbers(*dict->dictLookup("RD", &rd)).c_str());
    const std::string content = streamBytes(annot->appearance);
    // A line break is added only when the content is not empty and lacks one at its end, so the
    // next annotation starts on a line of its own.
    std::printf("content %zu\n%s%s", content.size(), content.c_str(),
                content.empty() || content.back() == '\n' ? "" : "\n");
    if (a.out) {
      if (install(e.writer.get(), dict->getDict(), &annot->appearance)) {
        ++installed;
      } else {
        std::fprintf(stderr, "zzpdf: annotation %d: its appearance cannot be installed\n", annot->ref.num);
        ++failed;
      }
    }
  }
  // Runs once, after all annotations. The ones that worked are saved even if others failed, and
  // the exit code then still reports the failure.
  if (a.out && !e.exporter.SaveIncremental(a.out, 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed\n", a.out);
    return 1;
  }
  if (a.out) std::printf("installed %d\n", installed);
  return failed ? 1 : 0;
}

} // namespace zzpdf
