// What the model asks of the view that shows an item of a page's object
// tree. The annotation and subtitle views adopt it; the model holds them
// weakly and never reaches further into the view layer.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/Geometry.h"

class LMAnnotation;
class LMImage;

class LMTreeItemView {
public:
  virtual ~LMTreeItemView() = default;
  // The view takes part in the presenter's walk (it reacts to taps).
  virtual bool isInteraction() { return false; }
};

// What an annotation's edits ask of its view. An annotation view adopts it
// besides LMTreeItemView; the annotation asks for it by cast and sends nothing to a
// view without it. Main thread.
class LMAnnotationViewSync {
public:
  virtual ~LMAnnotationViewSync() = default;
  // The appearance picture the view shows, if any.
  virtual std::shared_ptr<LMImage> lmImage() const = 0;
  virtual void setLmImage(std::shared_ptr<LMImage> image) = 0;
  // Renders a new appearance picture.
  virtual void redraw() = 0;
  // Drops the layer's contents and has it draw again.
  virtual void clearLayerContents() = 0;
  virtual void displayLayer() = 0;
  virtual void setAlpha(double alpha) = 0;
  virtual plat::Rect frame() const = 0;
  virtual void setFrame(const plat::Rect &frame) = 0;
  virtual void setCenter(plat::Point center) = 0;
  virtual plat::Rect bounds() const = 0;
  // The superview's bounds, nothing without a superview.
  virtual std::optional<plat::Rect> superviewBounds() const = 0;
  virtual plat::Point convertPointToSuperview(plat::Point point) const = 0;
  virtual void reload() = 0;
  virtual void reloadPath() = 0;
  // Deselects, stops its behaviours and leaves its superview.
  virtual void removeFromPage(bool animated) = 0;
  virtual bool displayStrokeBegin() = 0;
  virtual void displayStrokeAddPoint(plat::Point point) = 0;
  virtual void displayStrokeEnd() = 0;
  // Text input at the point, in superview coordinates.
  virtual void inputText(plat::Point point) = 0;
  // Ends the view's selection (a view that is not selected does nothing).
  virtual void postDeselect() {}
  // Drops the stroke preview under way.
  virtual void displayStokeCancel() {}
};

// What the page's view does for annotation views when an annotation comes
// back on its page: the page view adopts it and the page model holds it
// weakly.
class LMAnnotationViewHost {
public:
  virtual ~LMAnnotationViewHost() = default;
  virtual void addAnnotationView(const std::shared_ptr<LMTreeItemView> &view) = 0;
  // A new view for the annotation, with the page view's player.
  virtual std::shared_ptr<LMTreeItemView> makeAnnotationView(const std::shared_ptr<LMAnnotation> &annotation) = 0;
};
