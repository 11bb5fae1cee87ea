// The form and quiz verbs of zzplayer script: typing into the field being
// edited, keys (Return, Tab, Shift+Tab, Escape), checking and clearing the
// quizzes of the shown pages and saving a copy. After every line it prints
// the field values that changed, and after checking or clearing each quiz
// item's result, its marks and the groups' scores.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class LMScrollView;
class LMZPDFDocument;
namespace plat {
class Layer;
}

namespace zzplayer {

class ScriptInput;

struct ScriptFormsHost {
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMZPDFDocument> doc;
  ScriptInput *input = nullptr;
  std::function<void(const std::string &)> say;
  std::function<void()> pump;
};

extern const char *const scriptFormsUsage;
// Whether the script holds a form verb: the run then assembles the
// annotation views with their form and quiz behaviours.
bool scriptUsesForms(const std::string &scriptPath);

class ScriptForms {
public:
  explicit ScriptForms(ScriptFormsHost host);
  // 1 ran, 0 no form verb, -1 a form verb that cannot be read.
  int run(const std::string &line, std::string &why);
  // The field values changed since the last report.
  void reportFields();

private:
  void reportQuizzes();
  // The keyframes of each animation running on a sticker's layer.
  void reportKeyframes(int refNo, const plat::Layer &layer);
  ScriptFormsHost host;
  std::map<std::string, std::string> values;
};

} // namespace zzplayer
