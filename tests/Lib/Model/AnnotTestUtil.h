// Helpers of the annotation-reading tests: one-page documents whose
// annotations are given as dictionaries (numbered from 10), opened as the
// player opens them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Page/LMZPDFPage.h"

namespace zztest {

// Page 1 (200 x 200) holds annots as objects 10, 11, ...; more objects by
// number; pages 2.. are empty.
inline std::string annotsDocument(const std::vector<std::string> &annots, const std::map<int, std::string> &more = {},
                                  int pages = 1) {
  std::map<int, std::string> objects = more;
  std::string list;
  for (std::size_t i = 0; i < annots.size(); ++i) {
    const int num = 10 + static_cast<int>(i);
    objects[num] = "<< /Type /Annot " + annots[i] + " >>";
    list += std::to_string(num) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + list + "] >>";
  for (int p = 2; p <= pages; ++p) objects[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  return PdfBuilder::documentWith(pages, "", objects);
}

class AnnotReadTest : public DocumentTest {
protected:
  std::shared_ptr<LMZPDFDocument> open(const std::string &bytes, const std::string &name = "annots.pdf") {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(temp.write(name, bytes), "");
    EXPECT_TRUE(doc->isOpened());
    docs.push_back(doc);
    return doc;
  }
  static std::shared_ptr<LMZPDFPage> page(const std::shared_ptr<LMZPDFDocument> &doc, int n = 1) {
    return std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
  }
  // The annotations of page 1 of a new document holding annots.
  std::vector<std::shared_ptr<LMAnnotation>> read(const std::vector<std::string> &annots,
                                                  const std::map<int, std::string> &more = {}) {
    return page(open(annotsDocument(annots, more)))->getAnnotations();
  }
  void TearDown() override {
    for (const std::shared_ptr<LMZPDFDocument> &d : docs) d->close();
  }
  std::vector<std::shared_ptr<LMZPDFDocument>> docs;
};

} // namespace zztest
