// Told by the GIF animation view when an animation has finished.
#pragma once

class LMGIFAnimationViewDelegate {
public:
  virtual ~LMGIFAnimationViewDelegate() = default;
  virtual void animaitonDidFinished() = 0;
};
