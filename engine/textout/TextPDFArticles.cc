// Article-guided columns: a flow per thread with beads on the page. Not
// built yet: no flow is made, so pages with threads are ordered as pages
// without them.
#include "textout/TextPDF.h"

CTextBlock *CTextPDF::DetectColumnFromBeads(CTextPDF * /*pdf*/, GList * /*blocks*/, Article * /*article*/, int /*page*/,
                                            int & /*groupCounter*/, GList * /*barriers*/) {
  return nullptr;
}

CTextBlock *CTextPDF::DetectColumnInArticle(CTextPDF * /*pdf*/, GList * /*blocks*/, Article * /*article*/, int /*page*/,
                                            int & /*groupCounter*/, GList * /*barriers*/) {
  return nullptr;
}
