// Toggle layers of a page: each named layer clicked in turn, and after each
// click every layer's state and its annotation's opacity.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"

namespace zzplayer {

namespace togglefields {

// Plays a series of clicks on the toggle layers of one page and shows their effect. cmdToggle
// checks the arguments, collects the page's annotations that have a knowledgeTap, prints them once
// as they start out, then toggles the named ones in the order given. printLayers runs again after
// each toggle, so the output is a sequence of full states. The document is closed without being
// saved.
const char *const toggleUsage = "usage: zzplayer toggle FILE PAGE OBJNUM... [-p PW]\n";

// Each annotation passed in must have a knowledgeTap, as it is used here without a test; cmdToggle
// puts no others in the list.
void printLayers(const std::vector<std::shared_ptr<LMAnnotation>> &layers) {
  for (const auto &a : layers) {
    const auto tap = a->knowledgeTap();
    std::printf("  %d %s %s opacity %s group \"%s\"\n", a->refNo(), a->toggleAction().c_str(),
                tap->state() ? "open" : "closed", lm::toString(a->opacity()).c_str(), tap->groupID().c_str());
  }
}

} // namespace togglefields

int cmdToggle(int argc, char **argv) {
  using namespace togglefields;
  OpenOptions o;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p") {
      if (!parseOpenOption(argc, argv, i, o)) {
        std::fputs(toggleUsage, stderr);
        return 2;
      }
    } else {
      rest.push_back(a);
    }
  }
  int pageNo = 0;
  if (rest.size() < 3 || !positiveInt(rest[1].c_str(), &pageNo)) {
    std::fputs(toggleUsage, stderr);
    return 2;
  }
  std::vector<int> clicks;
  // All object numbers are checked before the document is opened, so a malformed one stops the
  // command before the first toggle.
  for (std::size_t i = 2; i < rest.size(); ++i) {
    int n = 0;
    if (!positiveInt(rest[i].c_str(), &n)) {
      std::fputs(toggleUsage, stderr);
      return 2;
    }
    clicks.push_back(n);
  }
  o.file = rest[0];
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  auto page = pageNo <= doc->getPageCount() ? std::dynamic_pointer_cast<LMZPDFPage>(doc->page(pageNo)) : nullptr;
  if (!page) {
    std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  // Collected once and reused. The list shares the page's annotation objects, so each printout
  // reads their current state.
  std::vector<std::shared_ptr<LMAnnotation>> layers;
  for (const auto &a : page->getAnnotations()) {
    if (a && a->knowledgeTap()) layers.push_back(a);
  }
  std::printf("initial\n");
  printLayers(layers);
  int status = 0;
  // A number given twice is toggled twice. One that is no toggle layer sets the status to 1, but
  // the clicks after it still run.
  for (int refNo : clicks) {
    std::shared_ptr<LMAnnotation> a = page->getAnnotationWithRefNo(refNo);
    if (!a || !a->knowledgeTap()) {
      std::fprintf(stderr, "zzplayer: object %d is no toggle layer of page %d\n", refNo, pageNo);
      status = 1;
      continue;
    }
    a->knowledgeTap()->toggle();
    std::printf("toggle %d\n", refNo);
    // Prints the whole list, not just the clicked layer, so that changes to other layers show as
    // well.
    printLayers(layers);
  }
  doc->close();
  return status;
}

} // namespace zzplayer
