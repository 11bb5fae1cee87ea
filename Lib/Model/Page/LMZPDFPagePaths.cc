#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Page/LMZPDFPage.h"

bool LMZPDFPage::laodLineDestDisplay(const std::shared_ptr<LMAnnotation> &) { return false; }
void LMZPDFPage::getPageListIndexA(const std::shared_ptr<LMAnnotation> &, int) {}
bool LMZPDFPage::annotSetPathPointsIndexA(const std::vector<std::vector<plat::Point>> &, int) { return false; }
bool LMZPDFPage::annotSetPathPointsOriginIndexA(const std::vector<std::vector<plat::Point>> &, int) { return false; }
