// The behaviour of a toggle layer: a tap shows or hides the annotation
// (through its opacity and the view's alpha, by the toggle model's state),
// and toggles with the same group identifier on the same page act
// together: in a "MutuallyExclusive" group opening one closes the others
// (an open member takes no tap until another closes it), in an "InUnison"
// group all take the same state, and a group may open or close all its
// members at once. A toggle may drive a linked animation annotation, step
// the object presenter ("Zoom"), or show its picture in a popup player
// (modal) instead of fading in place.
//
// The groups live on the document player (tapGroups), across the pages of
// one document, each under its lock; the group operations work on copies.
// Made with no link. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "platform/base/NotificationCenter.h"

class LMKnowledgeTap;
struct LMTapGroups;

class LMKnowledgeTapDecorator : public LMDecorator {
public:
  LMKnowledgeTapDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                          const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc);
  ~LMKnowledgeTapDecorator() override;

  bool isSelected() override { return false; }
  void setState(bool state);
  void playWithTouchPoint(plat::Point p) override;
  void stop() override;
  void operation() override { play(); }
  // Once; a second call does nothing.
  void initProperties();
  void toggleActionSubAction(bool doSubAction);
  void playWithOpacity(double opacity, bool doSubAction);
  void actionStartOpacity(double opacity, bool doSubAction);
  void subAction();
  void initialState() override;
  void openState() override;
  bool isPlaying() override;
  bool isPresenterPlaying() { return isPlaying(); }
  bool isPresenterPause() { return isPause(); }
  bool canPresenterFocusIn() override;
  void createPlayer();
  bool popupAble() override;
  bool isPopup() override;
  void popup() override;
  // Leaves the group (the group's entry goes with its last member) and
  // releases the popup player; the state is left as it is.
  void close() override;

  std::shared_ptr<LMKnowledgeTap> knowleadTap() const { return knowleadTap_.lock(); }
  void setKnowleadTap(const std::shared_ptr<LMKnowledgeTap> &t) { knowleadTap_ = t; }
  // The popup player's registry key: the document and the annotation.
  std::string popupKey() const;

protected:
  void didInit() override;

private:
  void doPopup();
  bool isZoom() const;
  std::shared_ptr<LMTapGroups> groups(bool create) const;
  // The group's members (a copy), this one included; empty without a group.
  std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> members() const;
  bool onSamePage(const LMKnowledgeTapDecorator &other) const;
  // Open (YES) or close this toggle as a tap would, when it is not already.
  void setAndApply(bool state, bool doSubAction);
  // A group change: the members on this page that pass take the state
  // first, then each shows it. Every member then agrees with the state,
  // so none of them passes the change on again: a group of any size costs
  // one pass, with no recursion.
  void moveMembers(const std::vector<std::shared_ptr<LMKnowledgeTapDecorator>> &all, bool state, bool doSubAction,
                   const std::function<bool(LMKnowledgeTapDecorator &)> &passes);
  // A member's part of a group change: its visible change without passing
  // it on.
  void showAsMember(double opacity, bool doSubAction);

  bool isInit_ = false;
  std::weak_ptr<LMKnowledgeTap> knowleadTap_;
  std::string registeredGroup_;
  // The popup player's "dismissedPlayer": the toggle is closed then.
  plat::Observation dismissed_;
};
