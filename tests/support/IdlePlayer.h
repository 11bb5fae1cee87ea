// A player that does nothing: loaded, with a sub-player, no view; a touch
// play answers as told. For view tests and benchmarks that need a document
// player only to hold on to; derive to note what a test asks of it.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMPlayer.h"

namespace zztest {

class IdlePlayer : public LMPlayer {
public:
  explicit IdlePlayer(bool touchAnswer = false) : touchAnswer(touchAnswer) {}
  void play() override {}
  bool playWithTouchPoint(plat::Point) override { return touchAnswer; }
  bool playWithTouchPoint(plat::Point, int) override { return touchAnswer; }
  bool isLoaded() const override { return true; }
  void load(const std::string &) override {}
  void loadDataPath(const std::string &, const std::string &) override {}
  void load() override {}
  bool hasSubPlayer() const override { return true; }
  void popup() override {}
  int repeatCount() const override { return 0; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }

  bool touchAnswer;
};

} // namespace zztest
