// The decorator library's entry: installs the assembled annotation view as
// the page views' annotation-view maker and registers the decorator kinds
// built so far with the view's table of constructors by kind. A kind not
// registered here gets no decorator.
#pragma once

namespace lmcontrol {

// Idempotent; the application and the drivers call it once before opening
// documents.
void registerAnnotationViews();
// registerAnnotationViews unless a maker is installed already (the
// application's, or a test's fake): the document player calls it, so a host
// that never registered still gets its annotations' behaviours.
void ensureAnnotationViews();
// The built kinds only (link, media, toggle layer); registerAnnotationViews
// calls it. A kind registered again replaces the earlier constructor.
void registerDecoratorKinds();

} // namespace lmcontrol
