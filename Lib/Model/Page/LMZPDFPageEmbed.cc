#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Page/LMZPDFPage.h"

int LMZPDFPage::handleImageColorKey(const plat::ImageRef &, const std::optional<plat::Color> &) { return 0; }
int LMZPDFPage::handleFile(const std::string &) { return 0; }
void LMZPDFPage::setImageInfo(const std::shared_ptr<LMAnnotation> &) {}
