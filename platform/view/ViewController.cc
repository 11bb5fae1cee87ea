/*
 * Makes the view lazily: view() runs loadView and viewDidLoad while none is held, so a view passed
 * to setView beforehand skips both hooks.
 */
#include "platform/view/ViewController.h"

#include "platform/view/View.h"

namespace plat {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

const std::shared_ptr<View> &ViewController::view() {
  if (!loaded) {
    loadView();
    if (!loaded) loaded = View::create();
    viewDidLoad();
  }
  return loaded;
}

void ViewController::setView(std::shared_ptr<View> view) { loaded = std::move(view); }

void ViewController::loadView() { loaded = View::create(); }

} // namespace plat
