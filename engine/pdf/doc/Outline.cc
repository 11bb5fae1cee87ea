#include "pdf/doc/Outline.h"

Outline::Outline(Object * /*outlineObj*/, PDFDoc *docA) : doc(docA) {}

Outline::~Outline() {}
