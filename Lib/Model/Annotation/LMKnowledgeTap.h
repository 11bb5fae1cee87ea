// A toggle layer: an annotation the reader opens and closes with a click,
// with its settings from the annotation's "DIDAZ_TOGGLELAYER." entries, its
// open or closed state and its place in a named group of layers.
//
// Groups are per document: two documents with a group of the same name
// never touch each other's layers, a re-read annotation replaces its own
// record in its group, and a group goes when its document goes. Within a
// group only members of the same page are aligned. The registry is locked
// for every lookup and insertion; toggles and accessors belong on the main
// thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LMAnnotation;

class LMKnowledgeTap : public std::enable_shared_from_this<LMKnowledgeTap> {
public:
  using Group = std::vector<std::shared_ptr<LMKnowledgeTap>>;

  // The record of an annotation with a toggle action, entered in its group;
  // sets the annotation's opacity for its initial appearance.
  static std::shared_ptr<LMKnowledgeTap> make(const std::shared_ptr<LMAnnotation> &annotation);

  // 0 for an open layer that starts shown, 1 for a closed one; reversed for
  // a layer that starts hidden.
  double getStateOpacity(bool state) const;
  double getStateOpacity() const { return getStateOpacity(state_); }

  void initial();
  // One click on the layer.
  void toggle();
  void open();
  void close();
  void playWithOpacityDoSubAction(double opacity, bool doSubAction);
  void toggleActionSubAction(bool doSubAction);
  void actionStartOpacityDoSubAction(double opacity, bool doSubAction);
  void subAction();
  // Modal layers are shown by the view; nothing to do here.
  void popup() {}

  bool state() const { return state_; }
  void setState(bool v) { state_ = v; }
  bool initialOpen() const { return initialOpen_; }
  bool initialHidden() const { return initialHidden_; }
  int animationRef() const { return animationRef_; }
  bool isTTS() const { return isTTS_; }
  bool isIndependent() const { return isIndependent_; }
  bool isDisabled() const { return isDisabled_; }
  bool isModal() const { return isModal_; }
  // 0 none, 1 open every member of the page, 2 close every member.
  int resetGroupType() const { return resetGroupType_; }
  const std::string &groupID() const { return groupID_; }
  // "MutuallyExclusive" or "InUnison"; other names align nothing.
  const std::string &groupType() const { return groupType_; }
  // LMPlayState: 2 while a play runs, 4 when finished; 1 and 2 block a play.
  long currentState() const { return currentState_; }
  void setCurrentState(long v) { currentState_ = v; }
  // A snapshot of the group's members (this one included); empty without a group.
  Group group() const;
  int pageNo() const { return pageNo_; }
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }

  // Groups of live documents (for tests and diagnostics).
  static std::size_t registeredGroupCount();

  // A group's member list with its lock (the registry's item).
  struct Members;

private:
  bool blocked() const { return currentState_ == 1 || currentState_ == 2; }
  // The members on this record's page other than this one.
  Group pageMates() const;
  void play() { playWithOpacityDoSubAction(getStateOpacity(), true); }
  void setAnnotationOpacity(double opacity);

  bool state_ = false;
  bool initialOpen_ = false, initialHidden_ = false;
  int animationRef_ = 0;
  bool isTTS_ = false, isIndependent_ = false, isDisabled_ = false, isModal_ = false;
  int resetGroupType_ = 0;
  std::string groupID_;
  std::string groupType_ = "InUnison";
  long currentState_ = 0;
  std::weak_ptr<Members> group_;
  int pageNo_ = 0;
  int refNo_ = 0;
  std::weak_ptr<LMAnnotation> annotation_;
};
