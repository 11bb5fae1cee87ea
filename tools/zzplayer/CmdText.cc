// zzplayer find and text: a page model's search hits with their context
// and boxes, and its text, XML, paragraphs, text under an annotation, box
// detection and images.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Image/LMImageRecognition.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMStringUtil.h"

namespace zzplayer {

namespace {

// Prints what the page model finds in a document's text: cmdFind searches the whole document,
// while cmdText shows one page in a chosen mode. Both read their own options first and leave the
// rest to parseOpenOption, then open the document, ask LMZPDFPage objects for results and print
// them through the small formatters here. Results that the model does not supply count as empty.
// Both return 2 for bad arguments and 1 when the document or the thing asked for is not there.
const char *findUsage = "usage: zzplayer find FILE WORDS... [-p PW] [--context BEFORE,AFTER] [--case] [--whole]\n";
const char *textUsage =
    "usage: zzplayer text FILE PAGE [-p PW] [--parse-only] [--xml | --paragraphs | --area OBJNUM |\n"
    "                     --box X,Y | --box-rect X,Y,W,H | --images]\n";

// Numbers separated by commas, exactly count of them.
bool textNumbers(const std::string &s, std::size_t count, std::vector<double> &out) {
  // Cleared before parsing, so out holds usable numbers only when the result is true; after a
  // failure it may be empty or partly filled.
  out.clear();
  for (const std::string &part : lm::split(s, ",")) {
    char *end = nullptr;
    const double v = std::strtod(part.c_str(), &end);
    // The empty test is needed because strtod on "" stops at the final zero and would pass as the
    // number 0, as in "1,".
    if (part.empty() || *end || !std::isfinite(v)) return false;
    out.push_back(v);
  }
  // "1,2,3" parses completely but is refused when count is 2.
  return out.size() == count;
}

// One line: tabs and line ends as blanks.
std::string oneLine(const std::string &s) {
  // Carriage returns are dropped rather than turned into blanks, so "a\r\nb" becomes "a b" with
  // one blank. Callers use tabs between columns and one line per record, which text containing
  // either would break.
  std::string out;
  for (char c : s)
    if (c != '\r') out += (c == '\n' || c == '\t') ? ' ' : c;
  return out;
}

// Writes each quad as its four corners, x before y, and puts "; " between quads, so a hit with
// several boxes still fits in one column.
std::string hitQuads(const std::vector<LMTextSelection::Quad> &boxes) {
  std::string out;
  for (const LMTextSelection::Quad &q : boxes) {
    char buf[256];
    // snprintf never writes past buf and ends it with a zero, so very large coordinates would be
    // cut off rather than overrun it.
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f", q[0].x, q[0].y, q[1].x, q[1].y, q[2].x,
                  q[2].y, q[3].x, q[3].y);
    out += (out.empty() ? "" : "; ") + std::string(buf);
  }
  return out;
}

std::string textRect(const plat::Rect &r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return buf;
}

// Tells three outcomes apart: no image at all, an image in which no box was recognised, and an
// image with a box. The colour line appears only when a colour was picked.
void printRecognition(const std::shared_ptr<LMImage> &image) {
  if (!image) {
    std::printf("no image\n");
    return;
  }
  // The casts make the arguments match %llu whatever integer type the image uses for its size.
  std::printf("image: %llu x %llu\n", static_cast<unsigned long long>(image->width()),
              static_cast<unsigned long long>(image->height()));
  std::shared_ptr<LMImageRecognition> r = image->recognitionResult();
  if (!r) {
    std::printf("no box\n");
    return;
  }
  std::printf("box: %s\n", textRect(r->bounds()).c_str());
  if (r->pickColor())
    std::printf("colour: %.3f %.3f %.3f %.3f\n", r->pickColor()->red(), r->pickColor()->green(), r->pickColor()->blue(),
                r->pickColor()->alpha());
  std::printf("pickBounds: %s\n", textRect(r->pickBounds()).c_str());
}

} // namespace

int cmdFind(int argc, char **argv) {
  OpenOptions open;
  std::string words;
  // Without --context, 64 characters are requested on each side of a hit.
  std::vector<double> context{64, 64};
  bool caseSensitive = false, whole = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--context" && i + 1 < argc) {
      // The limits of 0 and 1e6 keep the later conversion to int in range. That conversion cuts
      // off fractions, so 2.9 becomes 2.
      if (!textNumbers(argv[++i], 2, context) || context[0] < 0 || context[1] < 0 || context[0] > 1e6 ||
          context[1] > 1e6) {
        std::fputs(findUsage, stderr);
        return 2;
      }
    } else if (a == "--case") {
      caseSensitive = true;
    } else if (a == "--whole") {
      whole = true;
    } else if (!open.file.empty() && !a.empty() && a[0] != '-') {
      // Bare arguments count as words only once the file is known; the first one goes on to
      // parseOpenOption. After the file, the arguments red and fox are joined to "red fox".
      words += (words.empty() ? "" : " ") + a;
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(findUsage, stderr);
      return 2;
    }
  }
  if (open.file.empty() || words.empty()) {
    std::fputs(findUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: %s: not opened (code %d)\n", open.file.c_str(), doc->openErrorCode().value_or(-1));
    return 1;
  }
  // The text finder's part: the document searches for the trimmed words.
  doc->setSearchWords(lm::trim(words));
  // One request serves all the pages; it gets the words as joined, together with the matching
  // options.
  auto request = std::make_shared<LMTextSelection>();
  request->setSearch(words);
  request->setCaseSensitive(caseSensitive);
  request->setWholeWordOnly(whole);
  request->setSearchWordPrevCharCount(static_cast<int>(context[0]));
  request->setSearchWordNextCharCount(static_cast<int>(context[1]));
  int hits = 0;
  for (int p = 1; p <= doc->getPageCount(); ++p) {
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(p));
    if (!page) continue;
    // A page without a result becomes an empty list. value_or returns the vector by value, and the
    // loop keeps it alive while it runs.
    for (const std::shared_ptr<LMTextSelection> &hit :
         page->searchText(request).value_or(std::vector<std::shared_ptr<LMTextSelection>>{})) {
      std::printf("%d\t%s\t%s\n", p, oneLine(hit->contents().value_or("")).c_str(),
                  hitQuads(hit->pathsOrigin()).c_str());
      ++hits;
    }
  }
  std::printf("%d hits\n", hits);
  doc->close();
  return 0;
}

// The mode is kept as a string and the last mode option given wins. numbers is shared by --box and
// --box-rect, and is read only in the mode whose parse succeeded last.
int cmdText(int argc, char **argv) {
  OpenOptions open;
  int pageNo = 0;
  std::string mode = "text";
  std::vector<double> numbers;
  int objNum = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--xml" || a == "--paragraphs" || a == "--images") {
      // Cuts off the two dashes, so "--xml" becomes "xml", the name tested further down.
      mode = a.substr(2);
    } else if (a == "--area" && i + 1 < argc) {
      mode = "area";
      objNum = std::atoi(argv[++i]);
    } else if (a == "--box" && i + 1 < argc && textNumbers(argv[i + 1], 2, numbers)) {
      mode = "box";
      // The numbers were already parsed in the condition, and i moves past them only here. With
      // malformed numbers the branch is not taken and parseOpenOption gets the option instead.
      ++i;
    } else if (a == "--box-rect" && i + 1 < argc && textNumbers(argv[i + 1], 4, numbers)) {
      mode = "box-rect";
      ++i;
    } else if (!open.file.empty() && pageNo == 0 && !a.empty() && a[0] != '-') {
      // 0 stands for "no page given yet", so a number below 1 is refused at once.
      pageNo = std::atoi(a.c_str());
      if (pageNo < 1) {
        std::fputs(textUsage, stderr);
        return 2;
      }
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(textUsage, stderr);
      return 2;
    }
  }
  if (open.file.empty() || pageNo == 0) {
    std::fputs(textUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(pageNo));
  if (!doc->isOpened() || !page || pageNo > doc->getPageCount()) {
    std::fprintf(stderr, "zzplayer: %s: no page %d\n", open.file.c_str(), pageNo);
    doc->close();
    return 1;
  }
  if (mode == "text") {
    const std::string text = page->text().value_or("");
    // Written by length rather than as a C string, so a zero byte inside the text does not cut it
    // short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::printf("\n");
  } else if (mode == "xml") {
    const std::string xml = page->textXMLData().value_or("");
    // Unlike the plain text, the XML gets no line end added.
    std::fwrite(xml.data(), 1, xml.size(), stdout);
  } else if (mode == "paragraphs") {
    for (const std::shared_ptr<LMTextSelection> &p :
         page->getTextParagraph().value_or(std::vector<std::shared_ptr<LMTextSelection>>{}))
      std::printf("%g,%g-%g,%g\t%s\t%s\n", p->startCaret().x, p->startCaret().y, p->endCaret().x, p->endCaret().y,
                  textRect(p->frame()).c_str(), oneLine(p->contents().value_or("")).c_str());
  } else if (mode == "area") {
    std::shared_ptr<LMAnnotation> annotation = page->getAnnotationWithRefNo(objNum);
    if (!annotation) {
      std::fprintf(stderr, "zzplayer: no annotation %d on page %d\n", objNum, pageNo);
      doc->close();
      return 1;
    }
    const std::optional<std::string> text = page->getAreaTextAnnotation(annotation);
    // "(none)" means that the model gave no text; text that is present but empty prints a blank
    // line.
    std::printf("%s\n", text ? text->c_str() : "(none)");
  } else if (mode == "box") {
    printRecognition(page->detectBoxWithPickPoint({numbers[0], numbers[1]}));
  } else if (mode == "box-rect") {
    printRecognition(page->detectBoxWithPickRect({numbers[0], numbers[1], numbers[2], numbers[3]}));
  } else {
    // The remaining mode is images, as the branches above take the other names that mode can hold.
    for (const std::shared_ptr<LMImage> &image : page->images().value_or(std::vector<std::shared_ptr<LMImage>>{})) {
      // Holding the shared pointer keeps the bytes alive while their size is read; an image
      // without data is listed with 0 bytes.
      std::shared_ptr<const std::string> data = image->imageData();
      std::printf("%d\t%s\t%zu bytes\n", image->refNo(), textRect(image->pageBounds()).c_str(),
                  data ? data->size() : 0);
    }
  }
  doc->close();
  return 0;
}

} // namespace zzplayer
