// Fixtures of the engine-object tests: documents of coloured pages written
// to a private folder, an engine object over them with the test's global
// parameters, and buffers to draw into.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineParams.h"
#include "TempDir.h"
#include "facade/DiDAZZezevo_lib.h"

class GString;

namespace facadetest {

// One page: its content, media box and further page entries (/Rotate,
// /CropBox, /Annots, /Resources).
struct PageSpec {
  PageSpec(std::string contentA = "", std::string mediaBoxA = "[0 0 612 792]", std::string entriesA = "")
      : content(std::move(contentA)), mediaBox(std::move(mediaBoxA)), entries(std::move(entriesA)) {}
  std::string content;
  std::string mediaBox;
  std::string entries;
};

// A document of these pages (objects 3.. pages, 100 + i their contents)
// with further objects by number.
std::string documentOf(const std::vector<PageSpec> &pages, const std::map<int, std::string> &objects = {});

// Three rectangles in three colours: the picture of most drawing tests.
const char *const colouredContent = "1 0 0 rg 50 50 200 300 re f 0 0.5 1 rg 300 400 250 300 re f "
                                    "0.2 0.8 0.2 rg 10 700 590 80 re f";

// An engine object on a private folder, with the test's parameters.
class Engine {
public:
  Engine();
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  DiDAZZezevo_lib *operator->() { return lib.get(); }
  DiDAZZezevo_lib &operator*() { return *lib; }
  // Writes bytes to a file of the folder and opens it (24 bits,
  // anti-aliased); 1 when it opened.
  int open(const std::string &bytes, const char *password = nullptr, const std::string &name = "doc.pdf");
  const std::string &path() const { return file; }
  const zztest::TempDir &dir() const { return params.dir(); }

private:
  zztest::EngineParams params;
  std::string file;
  std::unique_ptr<DiDAZZezevo_lib> lib;
};

// Pixels of a picture of width x height at a depth, rows tightly packed.
struct Picture {
  Picture(int w, int h, int depth, unsigned char fill = 0x5a)
      : width(w), height(h), rowBytes(depth == 1 ? (w + 7) / 8 : w * (depth / 8)), bytes((size_t)rowBytes * h, fill) {}
  unsigned char *data() { return bytes.data(); }
  const unsigned char *at(int x, int y, int bpp) const { return bytes.data() + (size_t)y * rowBytes + x * bpp; }
  int width, height, rowBytes;
  std::vector<unsigned char> bytes;
};

// The bytes of a string the engine handed over (and frees here); "<null>"
// for none.
std::string takenText(GString *s);
// The bytes of a stream handle the engine handed over, read to the end and
// deleted; "" for none.
std::string takenStream(DiDAZZezevo_lib &lib, int handle);

// The page drawn the way zzpdf render draws it (one RGB device, 72 dpi ·
// zoom/100, content without annotations or with all of them), as RGB rows.
Picture directRender(PDFDoc *doc, int page, double zoom, int annotMode);

// Saves the engine's document into its file (qpdf checking the result when
// it is there) and opens the saved bytes.
std::unique_ptr<PDFDoc> saveAndReopen(Engine &e);

// The widget numbers of every field of the engine's form, in field order.
// Each widget is read, so one freed under its field shows under ASan.
std::vector<std::vector<int>> fieldWidgets(DiDAZZezevo_lib &e);

} // namespace facadetest
