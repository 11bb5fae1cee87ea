/*
 * Passes the background colour to the layer and turns asynchronous script answers into a value
 * that can be read at once.
 */
#include "Porter/Shimkit/UIWebView.h"

void UIWebView::setBackgroundColor(std::optional<UIColor> color) {
  background = color;
  layer()->setBackgroundColor(color);
}

std::optional<std::string> UIWebView::stringByEvaluatingJavaScriptFromString(const std::optional<std::string> &script) {
  if (script) {
    // Held weakly, so an answer arriving after the view has gone finds nothing to write to.
    std::weak_ptr<std::optional<std::string>> kept = answer;
    evaluateJavaScript(*script, [kept](const plat::ScriptResult &result) {
      if (!result.ok || !result.isString) return;
      if (auto k = kept.lock()) *k = result.value;
    });
  }
  return *answer;
}
