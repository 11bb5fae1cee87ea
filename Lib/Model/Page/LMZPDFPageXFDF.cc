// A PDF page's part of XFDF: its markup annotations written, an element
// matched to the annotation of its name (updated in place) or added as a
// new annotation, and every markup annotation removed.
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Xml.h"

// False means the page was not handled: it is closing, there is no param, or the param does not
// accept its number. A page without markup annotations still returns true.
bool LMZPDFPage::exportXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  if (isClosing() || !param || !param->isInPageAccepts(pageNo())) return false;
  for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
    if (a && a->isMarkup()) a->exportXFDF(*param);
  }
  return true;
}

// An empty name matches nothing, so it cannot pick out an annotation whose nm is empty. Of several
// with the same name, the first in page order is returned.
std::shared_ptr<LMAnnotation> LMZPDFPage::findAnnotation(const std::string &name) {
  if (name.empty()) return nullptr;
  for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
    if (a && a->nm() == name) return a;
  }
  return nullptr;
}

// Works on the param's current element. A closing page, a missing param or a node that is no
// element returns false without a note; each later failure leaves one through noteSkipped().
bool LMZPDFPage::importXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  if (isClosing() || !param) return false;
  const std::shared_ptr<plat::xml::Node> e = param->currentNode();
  if (!e || !e->isElement()) return false;
  const std::string kind = LMAnnotation::kindOfXFDFElementName(e->name());
  const std::string where = "<" + e->name() + "> of page " + std::to_string(pageNo());
  if (kind.empty()) {
    plat::log::printf(plat::LogLevel::Info, "XFDF element <%s> names no markup kind: skipped", e->name().c_str());
    param->noteSkipped(where + ": names no markup kind");
    return false;
  }
  const std::string name = e->attribute("name").value_or("");

  // The page's annotations by name, made once per import.
  std::map<int, LMXFDFParam::NameIndex> &indexes = param->annotationNames();
  auto made = indexes.find(pageNo());
  if (made == indexes.end()) {
    LMXFDFParam::NameIndex index;
    for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
      // emplace keeps the first annotation of a repeated name, as findAnnotation() does.
      if (a && !a->nm().empty()) index.emplace(a->nm(), a);
    }
    made = indexes.emplace(pageNo(), std::move(index)).first;
  }
  LMXFDFParam::NameIndex &index = made->second;
  std::shared_ptr<LMAnnotation> found;
  if (!name.empty()) {
    // The index does not own the annotations: one that is gone locks to null, and the element is
    // then added as new.
    if (auto at = index.find(name); at != index.end()) found = at->second.lock();
  }

  const std::shared_ptr<LMAnnotationDelegate> delegate = param->delegate();
  if (found) {
    // When updateBegin() fails the annotation has not been touched, so this path leaves without
    // calling updateEnd().
    if (!updateBegin()) {
      param->noteSkipped(where + ": its annotation \"" + name + "\" could not be locked");
      return false;
    }
    if (delegate) found->setDelegate(delegate);
    found->importXFDFModifiyUpdate(*param, true);
    updateEnd();
    param->noteImported();
    if (auto view = std::dynamic_pointer_cast<LMAnnotationViewSync>(found->view())) {
      // The refresh runs later on the main queue; the captured shared pointer keeps the view alive
      // until then.
      plat::Dispatch::main()->async([view] {
        view->reload();
        view->redraw();
      });
    }
    return true;
  }

  auto request = std::make_shared<LMMarkupAnnotationParam>();
  if (delegate) request->setDelegate(delegate);
  request->setType(kind);
  request->setSubject(e->attribute("subject").value_or(""));
  request->setAuthor(e->attribute("title").value_or(""));
  if (e->hasAttribute("name")) request->setNm(name);
  // detached only serves to read the element: the page makes the added annotation from its
  // markupParam().
  std::shared_ptr<LMAnnotation> detached = LMAnnotation::makeWithParam(request);
  if (delegate) detached->setDelegate(delegate);
  detached->setPage(shared_from_this());
  detached->importXFDF(*param);
  std::shared_ptr<LMAnnotation> added = addMarkupAnnotation(detached->markupParam());
  if (!added) {
    param->noteSkipped(where + ": " +
                       (detached->isTextSelectionPath() ? "no text under it" : "the page made no annotation of it"));
    return false;
  }
  param->noteImported();
  // What the attribute record does not carry: the lock and the dates.
  if (updateBegin()) {
    // Only differences are written, and an empty date in detached does not clear the one the added
    // annotation has.
    if (added->isLocked() != detached->isLocked()) added->updateLock(detached->isLocked());
    if (!detached->creationDate().empty() && added->creationDate() != detached->creationDate())
      added->updateCreationDate(detached->creationDate());
    if (!detached->date().empty() && added->date() != detached->date()) added->updateDate(detached->date());
    updateEnd();
  }
  // Enters a name not yet in the index, so that a later element of that name updates this
  // annotation instead of adding another.
  if (!added->nm().empty()) index.emplace(added->nm(), added);
  return true;
}

bool LMZPDFPage::removeAllMarkupAnnotation() {
  if (isClosing()) return false;
  // Put back at the end, so a caller that had already set noPost keeps it.
  const bool quiet = noPost();
  setNoPost(true);
  // A copy, so that removing annotations cannot disturb the list being walked.
  const std::vector<std::shared_ptr<LMAnnotation>> list = getAnnotations();
  for (const std::shared_ptr<LMAnnotation> &a : list) {
    if (!a || !a->isMarkup()) continue;
    if (a->view()) {
      a->removeFromPage(false);
    } else {
      removeAnnotation(a);
    }
  }
  setNoPost(quiet);
  return true;
}
