// Owns a view and its life: the view is made by loadView on first use
// (a plain view unless a subclass makes another), then viewDidLoad runs.
// The appearance hooks are for subclasses; a window calls none of them.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/view/Responder.h"

namespace plat {

class View;

class ViewController : public Responder {
public:
  ViewController();
  ~ViewController() override;

  const std::shared_ptr<View> &view();
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return loaded != nullptr; }
  const std::string &title() const { return name; }
  void setTitle(std::string title) { name = std::move(title); }

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewWillDisappear() {}

private:
  std::shared_ptr<View> loaded;
  std::string name;
};

} // namespace plat
