// zzpdf place and pieces: an image (PPM, PGM or PNG, its transparency as a
// soft mask), a page of another file or a text box drawn into a rectangle
// of a page as a named piece through the engine object, saved as an
// incremental update; a piece's XObjects and rectangles listed, or the
// piece removed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "PngFile.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "text/WideString.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace zzpdf {

namespace {

// A side of a PPM or PGM image at most this long.
constexpr int maxImageSide = 20000;

struct PlaceArgs {
  DocArgs doc;
  std::string positional[5];
  int nPositional = 0;
  const char *image = nullptr;
  const char *page = nullptr;
  const char *text = nullptr;
  const char *font = nullptr;
  double size = 12;
  int rotate = 0;
  bool rotated = false;
  double opacity = -1;
  const char *piece = nullptr;
  const char *out = nullptr;
};

int usagePlace() {
  std::fprintf(stderr,
               "usage: zzpdf place FILE PAGE X1 Y1 X2 Y2 (--image IMG.ppm|.png | --page SRC.pdf:N | --text TEXT\n"
               "                   [--font NAME] [--size S]) [--rotate DEG] [--opacity O] [--piece NAME]\n"
               "                   [-p PASSWORD] [-o OUT]\n");
  return 2;
}

bool parsePlaceArgs(int argc, char **argv, PlaceArgs *a) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--image" || arg == "--page" || arg == "--text" || arg == "--font" ||
                            arg == "--size" || arg == "--rotate" || arg == "--opacity" || arg == "--piece" ||
                            arg == "-p" || arg == "-o";
    if (takesValue && i + 1 >= argc) return false;
    if (arg == "--image") {
      a->image = argv[++i];
    } else if (arg == "--page") {
      a->page = argv[++i];
    } else if (arg == "--text") {
      a->text = argv[++i];
    } else if (arg == "--font") {
      a->font = argv[++i];
    } else if (arg == "--size") {
      if (!parseDouble(argv[++i], &a->size) || !(a->size > 0)) return false;
    } else if (arg == "--rotate") {
      if (!parseInt(argv[++i], &a->rotate)) return false;
      a->rotated = true;
    } else if (arg == "--opacity") {
      if (!parseDouble(argv[++i], &a->opacity) || !(a->opacity >= 0 && a->opacity <= 1)) return false;
    } else if (arg == "--piece") {
      a->piece = argv[++i];
    } else if (arg == "-p") {
      a->doc.password = argv[++i];
    } else if (arg == "-o") {
      a->out = argv[++i];
    } else if (a->nPositional < 6 && (a->nPositional >= 2 || arg.empty() || arg[0] != '-')) {
      if (a->nPositional == 0) {
        a->doc.file = argv[i];
      } else {
        a->positional[a->nPositional - 1] = arg;
      }
      ++a->nPositional;
    } else {
      return false;
    }
  }
  const int sources = (a->image != nullptr) + (a->page != nullptr) + (a->text != nullptr);
  return a->nPositional == 6 && sources == 1 && (!a->font || a->text);
}

// A binary PPM (P6) or PGM (P5) with samples of one byte, or a PNG with
// its alpha plane (empty when it has none).
struct Picture {
  int width = 0, height = 0, components = 0;
  std::string samples;
  std::string alpha;
};

bool readHeaderNumber(FILE *f, int *out) {
  int c = std::fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(f);
  }
  long v = 0;
  if (c < '0' || c > '9') return false;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    if (v > 1000000) return false;
    c = std::fgetc(f);
  }
  // One whitespace byte ends the number (and the header after the maximum).
  if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  *out = (int)v;
  return true;
}

bool readPngPicture(const char *path, Picture *p, std::string *why) {
  zztest::RgbImage img;
  std::vector<unsigned char> alpha;
  std::string err;
  if (!zztest::readPng(path, &img, &alpha, &err)) {
    *why = "is a damaged PNG image";
    return false;
  }
  if (img.width > maxImageSide || img.height > maxImageSide) {
    *why = "has a size or sample depth that is not supported";
    return false;
  }
  p->width = img.width;
  p->height = img.height;
  p->components = 3;
  p->samples.assign(img.rgb.begin(), img.rgb.end());
  p->alpha.assign(alpha.begin(), alpha.end());
  return true;
}

bool readPicture(const char *path, Picture *p, std::string *why) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) {
    *why = "cannot be opened";
    return false;
  }
  char signature[8];
  if (std::fread(signature, 1, 8, f.get()) == 8 && !std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8)) {
    f.reset();
    return readPngPicture(path, p, why);
  }
  std::rewind(f.get());
  char magic[2];
  int maxval = 0;
  if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) {
    *why = "is no binary PPM or PGM image";
    return false;
  }
  p->components = magic[1] == '6' ? 3 : 1;
  if (!readHeaderNumber(f.get(), &p->width) || !readHeaderNumber(f.get(), &p->height) ||
      !readHeaderNumber(f.get(), &maxval)) {
    *why = "has a damaged header";
    return false;
  }
  if (p->width < 1 || p->height < 1 || p->width > maxImageSide || p->height > maxImageSide || maxval < 1 ||
      maxval > 255) {
    *why = "has a size or sample depth that is not supported";
    return false;
  }
  const size_t bytes = (size_t)p->width * (size_t)p->height * (size_t)p->components;
  p->samples.resize(bytes);
  if (std::fread(p->samples.data(), 1, bytes, f.get()) != bytes) {
    *why = "is shorter than its header says";
    return false;
  }
  if (maxval != 255) {
    for (char &s : p->samples) s = (char)((unsigned char)s * 255 / maxval);
  }
  return true;
}

// A finished image stream encoder holding samples of width x height
// (components 1 or 3) with a soft mask when sMask > 0; 0 on failure.
int imageStream(DiDAZZezevo_lib &lib, int width, int height, int components, const std::string &samples, int sMask) {
  const int handle =
      lib.StreamEncoder_CreateImageStream(width, height, components == 3 ? 24 : 8, 0, nullptr, nullptr, 0, sMask, 0);
  if (!handle) return 0;
  const int row = width * components;
  for (int y = 0; y < height; ++y) {
    auto *data = reinterpret_cast<unsigned char *>(const_cast<char *>(samples.data())) + (size_t)y * row;
    if (lib.StreamEncoder_PutData(handle, data, row) != row) {
      lib.StreamEncoder_Delete(handle);
      return 0;
    }
  }
  return handle;
}

// The picture's encoder, its alpha made a soft mask first; 0 on failure.
int pictureStream(DiDAZZezevo_lib &lib, const Picture &p) {
  int mask = 0;
  if (!p.alpha.empty()) {
    const int alpha = imageStream(lib, p.width, p.height, 1, p.alpha, 0);
    mask = alpha ? lib.AppendAlphaImage(alpha, 0) : 0;
    if (!mask) return 0;
  }
  return imageStream(lib, p.width, p.height, p.components, p.samples, mask);
}

// The XObject to place for --page or --text (or the image made an object);
// 0 after printing why.
int makeXObject(DiDAZZezevo_lib &lib, const PlaceArgs &a, const double box[4], const Picture *picture) {
  if (picture) {
    const int handle = pictureStream(lib, *picture);
    const int num = handle ? lib.CreateImageObj(handle, a.piece) : 0;
    if (!num) std::fprintf(stderr, "zzpdf: %s: the image cannot be stored\n", a.image);
    return num;
  }
  if (a.page) {
    std::string path = a.page;
    int n = 1;
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos && parseInt(path.substr(colon + 1), &n)) path.resize(colon);
    const int num = lib.ImportPDFPageAsXForm(path.c_str(), n, 0, a.piece);
    if (!num) std::fprintf(stderr, "zzpdf: %s: page %d cannot be brought in\n", path.c_str(), n);
    return num;
  }
  std::unique_ptr<wchar_t[]> wide(UTF8StrToWStr(a.text));
  const double w = box[2] > box[0] ? box[2] - box[0] : box[0] - box[2];
  const double h = box[3] > box[1] ? box[3] - box[1] : box[1] - box[3];
  int num = wide ? lib.CreateTextBoxXForm(wide.get(), 0, 0, 0, w, h, a.font, a.size, 0, 1) : 0;
  // Listed with the piece like the other kinds.
  if (num && a.piece) lib.SetXFormPieceInfo(num, "diDAZZezevo_Update", a.piece, nullptr, nullptr);
  if (!num) std::fprintf(stderr, "zzpdf: %s: the text cannot be laid out\n", a.doc.file);
  return num;
}

// The part of box (x1 y1 x2 y2, page space) a text form of w x h is placed
// in: its own size (made smaller only where the box is too small), turned
// with the page and by DEG degrees more; at the upper left of the box as
// the page is viewed, or centred when turned by DEG.
void textBox(DiDAZZezevo_lib &lib, int pageNum, const PlaceArgs &a, double w, double h, double box[4]) {
  Catalog *cat = lib.GetDoc()->getCatalog();
  Page *page = pageNum >= 1 && pageNum <= cat->getNumPages() ? cat->getPage(pageNum) : nullptr;
  if (!page) return;
  const int pageRotate = page->getRotate();
  const double xMin = std::min(box[0], box[2]), xMax = std::max(box[0], box[2]);
  const double yMin = std::min(box[1], box[3]), yMax = std::max(box[1], box[3]);
  const double turn = (pageRotate + (a.rotated ? a.rotate : 0)) * M_PI / 180;
  const double c = std::fabs(std::cos(turn)), s = std::fabs(std::sin(turn));
  // The form's extent on the page once turned.
  const double ew = w * c + h * s, eh = w * s + h * c;
  if (ew <= 0 || eh <= 0 || xMax <= xMin || yMax <= yMin) return;
  const double k = std::min({1.0, (xMax - xMin) / ew, (yMax - yMin) / eh});
  const double pw = ew * k, ph = eh * k;
  if (a.rotated) {
    const double cx = (xMin + xMax) / 2, cy = (yMin + yMax) / 2;
    box[0] = cx - pw / 2, box[1] = cy - ph / 2, box[2] = cx + pw / 2, box[3] = cy + ph / 2;
    return;
  }
  // The corner that is the upper left when the page is shown turned.
  const bool right = pageRotate == 180 || pageRotate == 270;
  const bool top = pageRotate == 0 || pageRotate == 270;
  box[0] = right ? xMax - pw : xMin;
  box[2] = box[0] + pw;
  box[1] = top ? yMax - ph : yMin;
  box[3] = box[1] + ph;
}

} // namespace

int cmdPlace(int argc, char **argv) {
  PlaceArgs a;
  if (!parsePlaceArgs(argc, argv, &a)) return usagePlace();
  int pageNum;
  double box[4];
  if (!parseInt(a.positional[0], &pageNum)) return usagePlace();
  for (int i = 0; i < 4; ++i) {
    if (!parseDouble(a.positional[1 + i], &box[i])) return usagePlace();
  }
  // OUT other than FILE is a new file: never the one a page comes from.
  if (a.page && a.out && !sameFile(a.out, a.doc.file)) {
    std::string source = a.page;
    int n = 1;
    const size_t colon = source.rfind(':');
    if (colon != std::string::npos && parseInt(source.substr(colon + 1), &n)) source.resize(colon);
    if (refuseOverInput(a.out, {source.c_str()})) return 1;
  }
  Picture picture;
  std::string why;
  if (a.image && !readPicture(a.image, &picture, &why)) {
    std::fprintf(stderr, "zzpdf: %s: %s\n", a.image, why.c_str());
    return 1;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(lib, a.doc)) return code;
  int placed;
  if (a.image && !a.rotated && a.opacity < 0) {
    const int handle = pictureStream(lib, picture);
    placed = handle ? lib.AppendImage(handle, pageNum, box[0], box[1], box[2], box[3], a.piece, 0) : 0;
  } else {
    int num = makeXObject(lib, a, box, a.image ? &picture : nullptr);
    if (!num) return 1;
    // Text keeps the size it was laid out at: never stretched to the box.
    double w = 0, h = 0;
    if (a.text && lib.XForm_GetSize(num, &w, &h)) textBox(lib, pageNum, a, w, h, box);
    if (a.opacity >= 0) {
      num = lib.CreateWrapperXForm(num, a.opacity, nullptr, nullptr, a.piece, 0);
      if (!num) {
        std::fprintf(stderr, "zzpdf: %s: the opacity cannot be applied\n", a.doc.file);
        return 1;
      }
    }
    placed = a.rotated ? lib.AppendXFormRotated(num, pageNum, box[0], box[1], box[2], box[3], a.rotate, 0, a.piece, 0)
                       : lib.AppendXForm(num, pageNum, box[0], box[1], box[2], box[3], a.piece, 0);
  }
  if (placed != 1) {
    std::fprintf(stderr, "zzpdf: %s: placing on page %d failed; nothing saved\n", a.doc.file, pageNum);
    return 1;
  }
  if (!lib.SaveAs(a.out, 0, nullptr)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", a.out ? a.out : a.doc.file);
    return 1;
  }
  return 0;
}

int cmdPieces(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  std::string positional[2];
  int nPositional = 0;
  bool remove = false, bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "-p" || arg == "-o") {
      bad = i + 1 >= argc;
      if (!bad) (arg == "-p" ? d.password : out) = argv[++i];
    } else if (arg == "--delete") {
      remove = true;
    } else if (!d.file) {
      d.file = argv[i];
    } else if (nPositional < 2) {
      positional[nPositional++] = arg;
    } else {
      bad = true;
    }
  }
  int pageNum = 0;
  if (bad || !d.file || nPositional != 2 || !parseInt(positional[0], &pageNum) || (out && !remove)) {
    std::fprintf(stderr, "usage: zzpdf pieces FILE PAGE PIECE [--delete] [-p PASSWORD] [-o OUT]\n");
    return 2;
  }
  const char *piece = positional[1].c_str();
  int code;
  std::unique_ptr<Editing> edited = openEditing(d, remove ? "edited" : "read", &code);
  if (!edited) return code;
  Editing &e = *edited;
  DiDAZMaker m(&e.exporter, 0);
  if (remove) {
    if (!m.DeleteMarkedContentFromPage(pageNum, piece, nullptr, nullptr)) {
      std::fprintf(stderr, "zzpdf: %s: page %d has no piece %s; nothing saved\n", d.file, pageNum, piece);
      return 1;
    }
    if (!e.exporter.SaveIncremental(out, 0)) {
      std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
      return 1;
    }
    return 0;
  }
  GList *names = m.GetMarkedContentsFromPage(pageNum, piece, nullptr);
  if (!names) {
    std::fprintf(stderr, "zzpdf: %s: page %d has no piece %s\n", d.file, pageNum, piece);
    return 1;
  }
  for (int i = 0; i < names->getLength(); ++i) {
    std::unique_ptr<GString> name(static_cast<GString *>(names->get(i)));
    const int count = m.GetMarkedContentPiece(pageNum, piece, name->getCString(), nullptr, -1);
    if (count == 0) std::printf("%s\n", name->getCString());
    for (int k = 0; k < count; ++k) {
      double x0, y0, x1, y1;
      if (m.GetMarkedContentPieceBBox(pageNum, piece, name->getCString(), &x0, &y0, &x1, &y1, k)) {
        std::printf("%s %g %g %g %g\n", name->getCString(), x0, y0, x1, y1);
      } else {
        std::printf("%s\n", name->getCString());
      }
    }
  }
  delete names;
  return 0;
}

} // namespace zzpdf
