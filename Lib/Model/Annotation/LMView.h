// What the model asks of the view that shows an item of a page's object
// tree. The annotation and subtitle views adopt it; the model holds them
// weakly and never reaches further into the view layer.
#pragma once

class LMView {
public:
  virtual ~LMView() = default;
  // The view takes part in the presenter's walk (it reacts to taps).
  virtual bool isInteraction() const { return false; }
};
