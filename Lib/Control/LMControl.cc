#include "Lib/Control/LMControl.h"

#include "Lib/View/LMAnnotationView.h"

namespace lmcontrol {

void registerAnnotationViews() { LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation); }

} // namespace lmcontrol
