#include "pdf/doc/OptionalContent.h"

OptionalContent::OptionalContent(PDFDoc *docA) : doc(docA) {}

OptionalContent::~OptionalContent() {}

OptionalContentMembershipDict *OptionalContent::parseOCObject(Object * /*obj*/) { return nullptr; }

bool OptionalContent::evalOCObject(OptionalContentMembershipDict *ocObj, int *visible) {
  if (!ocObj) return false;
  *visible = 1;
  return true;
}
