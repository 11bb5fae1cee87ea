// What a document player asks of its document's audio auto player when it
// routes named actions and presenter steps: whether auto play is switched
// on, and the steps to the next and previous audio. Playing and stopping
// are the player protocol's own (isPlaying, stop).
#pragma once

#include "Lib/Model/Player/LMPlayer.h"

class LMAutoPlaySteps : public LMPlayer {
public:
  // The document's configuration has automatic audio play on.
  virtual bool getEnable() const = 0;
  // Skip to the next or previous audio; true when auto play moved.
  virtual bool next() = 0;
  virtual bool prev() = 0;
};
