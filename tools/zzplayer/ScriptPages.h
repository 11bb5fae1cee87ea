// The page verbs of zzplayer script: search hits, presenter steps, page
// insertion and removal, reload, a size change (the three rotation steps)
// and a memory warning. Each prints what it did, the log lines it wrote
// and, from the first of them on, the page loads.
#pragma once

#include <functional>
#include <memory>
#include <string>

class LMScrollView;
class LMZPDFDocument;
namespace plat {
class View;
}

namespace zzplayer {

struct ScriptPagesHost {
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMZPDFDocument> doc;
  // The view's superview, resized with it.
  std::shared_ptr<plat::View> host;
  std::function<void(const std::string &)> say;
  std::function<void()> pump;
};

// The page verbs' usage lines.
extern const char *const scriptPagesUsage;
// Whether the script holds a verb that edits the document's pages (the run
// then works on a copy of the file).
bool scriptEditsPages(const std::string &scriptPath);

class ScriptPages {
public:
  explicit ScriptPages(ScriptPagesHost host);
  ~ScriptPages();
  // 1 the line was a page verb and ran, 0 it is none, -1 a page verb that
  // cannot be read (why says what is wrong).
  int run(const std::string &line, std::string &why);

private:
  void watchLoads();
  std::string currentObjectText() const;
  ScriptPagesHost host;
  struct Watch;
  std::unique_ptr<Watch> watch;
};

} // namespace zzplayer
