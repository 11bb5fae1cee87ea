// Writing a PDF through the player's models: annotations added, changed,
// reordered and removed; pages inserted, duplicated and removed; the
// player's settings and the host's blobs stored in the file. Each command
// prints what it asked, the notices the models posted and the document's
// modify flag, then saves and reads the saved file back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Media/LMMedia.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/NotificationCenter.h"

namespace zzplayer {

namespace {

const char *const annotateUsage =
    "usage: zzplayer annotate FILE PAGE OP... [-p PW] [-o OUT]\n"
    "  OP: add KIND X1 Y1 X2 Y2 [--color R,G,B] | set OBJNUM PROPERTY VALUE | remove OBJNUM\n"
    "      | order OBJNUM POSITION | image PATH X1 Y1 X2 Y2 [--fill]\n"
    "      | media CLIP X1 Y1 X2 Y2 [--type MIME] [--poster PATH|--poster-clip] [--open KEY] [--close KEY]\n"
    "        [--mode N] [--words FIRST,LAST]\n"
    "  PROPERTY: bounds X,Y,W,H | opacity V | color R,G,B|none | fill R,G,B|none | width V\n"
    "      | contents TEXT | flag N | name TEXT | date TEXT | fontsize V\n";
const char *const pagesUsage =
    "usage: zzplayer pages FILE (insert|duplicate|remove) N [--before M] [--count C] [-p PW]\n";
const char *const settingsUsage = "usage: zzplayer settings FILE [--set KEY=VALUE...] [-p PW]\n";
const char *const userdataUsage = "usage: zzplayer userdata FILE (put|get) KEY PATH [-p PW]\n";

// The whole text must be a base-10 number, so "12x" stops at "x" and is refused. strtol clamps a
// number too large for long to LONG_MAX, which the range check then refuses wherever hi is lower.
// out is written on success alone, so a caller's default outlives a bad word.
bool toInt(const std::string &text, long lo, long hi, int &out) {
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Unlike toInt, this writes out even when it answers false, so callers must look at the answer
// first. The comparison of out with itself fails for NaN, which keeps the word "nan" from passing
// as a number.
bool toDouble(const std::string &text, double &out) {
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && out == out;
}

// Comma-separated numbers, exactly n of them.
bool toNumbers(const std::string &text, std::size_t n, std::vector<double> &out) {
  out.clear();
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    double v = 0;
    if (!toDouble(part, v)) return false;
    out.push_back(v);
  }
  return out.size() == n;
}

// An empty result has two meanings, told apart by ok: with ok true the text was "none" and the
// colour is to be taken away, with ok false the text was bad and nothing should be set.
std::optional<plat::Color> toColor(const std::string &text, bool &ok) {
  ok = true;
  if (text == "none") return std::nullopt;
  std::vector<double> c;
  ok = toNumbers(text, 3, c);
  return ok ? std::optional<plat::Color>(plat::Color::rgb(c[0], c[1], c[2])) : std::nullopt;
}

// Prints every notice of the document's annotation names as it comes.
struct Notices {
  // The names come from postName, so the observers listen for this document's own notices. Each
  // closure copies its base name, since it runs long after the loop has moved on.
  explicit Notices(const std::shared_ptr<LMDocument> &doc) {
    for (const char *base : {"DisplayAddedAnnotation", "RemovedAnnotation", "ModifiedAnnotation"}) {
      const std::string name = base;
      watches.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          doc->postName(base), nullptr, [name](const plat::Notification &n) {
            // The cast is unchecked, so the notice's name decides the type of its object: a
            // modification carries a callback that leads to its annotation, the other two carry
            // the annotation itself. A missing object is printed as type -1 or refNo 0.
            if (name == "ModifiedAnnotation") {
              auto c = std::static_pointer_cast<LMModifiedCallback>(n.object);
              std::shared_ptr<LMAnnotation> a = c ? c->target() : nullptr;
              std::printf("  post %s type %ld refNo %d\n", name.c_str(), c ? c->type() : -1L, a ? a->refNo() : 0);
            } else {
              auto a = std::static_pointer_cast<LMAnnotation>(n.object);
              std::printf("  post %s refNo %d\n", name.c_str(), a ? a->refNo() : 0);
            }
          }));
    }
  }
  // Holds what addObserver returned for as long as the Notices object lives.
  std::vector<plat::Observation> watches;
};

// Searches the page's list in order, passing over null entries, and gives the first match or null.
// The returned pointer shares ownership, so a caller can still hold the annotation while it is
// being removed from the page.
std::shared_ptr<LMAnnotation> byRefNo(LMZPDFPage &page, int refNo) {
  for (const std::shared_ptr<LMAnnotation> &a : page.getAnnotations()) {
    if (a && a->refNo() == refNo) return a;
  }
  return nullptr;
}

const char *answerText(bool v) { return v ? "YES" : "NO"; }

// One set: the model's property changed, then its writer under the lock.
int setProperty(LMZPDFPage &page, const std::shared_ptr<LMAnnotation> &a, const std::string &property,
                const std::string &value) {
  // ok tells whether the words were good, wrote what the page answered. A bad value makes its
  // condition false, so the chain runs on to the last else and ends like an unknown property, with
  // status 2.
  bool ok = true;
  std::vector<double> n;
  std::optional<bool> wrote;
  // Nothing between here and updateEnd returns early, bad values included, so the two calls stay
  // paired. A new branch must keep to that.
  page.updateBegin();
  if (property == "bounds" && (ok = toNumbers(value, 4, n))) {
    // These four are origin and size, whereas add, image and media take two corners. "10,20,30,40"
    // here is a box 30 wide and 40 high, reaching to 40,60.
    a->setBounds({n[0], n[1], n[2], n[3]});
    wrote = page.updateBoundsModify(a, true);
  } else if (property == "opacity" && (ok = toNumbers(value, 1, n))) {
    a->setOpacity(n[0]);
    wrote = page.updateOpacityModify(a, true);
  } else if (property == "color") {
    std::optional<plat::Color> c = toColor(value, ok);
    // The comma operator puts both the setter and the writer under the one if, so a bad colour
    // touches neither. "none" passes with an empty colour, which is set and written like any
    // other.
    if (ok) a->setBorderColor(c), wrote = page.updateBorderColorModify(a, true);
  } else if (property == "fill") {
    std::optional<plat::Color> c = toColor(value, ok);
    if (ok) a->setFillColor(c), wrote = page.updateFillColorModify(a, true);
  } else if (property == "width" && (ok = toNumbers(value, 1, n))) {
    a->setBorderWidth(n[0]);
    wrote = page.updateBorderWidthModify(a, true);
  } else if (property == "contents") {
    a->setContents(value);
    wrote = page.updateContentsModify(a, true);
  } else if (property == "flag") {
    int f = 0;
    // The upper limit is the largest int, so the cast to unsigned changes no value. A negative or
    // larger number is refused before the annotation is touched.
    if ((ok = toInt(value, 0, 0x7fffffff, f))) a->setFlag(static_cast<std::uint32_t>(f));
    if (ok) wrote = page.updateFlagModify(a, true);
  } else if (property == "name") {
    a->setName(value);
    wrote = page.updateNameModify(a, true);
  } else if (property == "date") {
    a->setDate(value);
    wrote = page.updateDateModify(a, true);
  } else if (property == "fontsize" && (ok = toNumbers(value, 1, n))) {
    a->setFontSize(n[0]);
    wrote = page.updateFontSizeModify(a, true);
  } else {
    ok = false;
  }
  page.updateEnd();
  // Status 2 stands for bad words alone. When the page refuses the write or gives no answer, the
  // line says NO and the status is still 0, so the command goes on to its next operation.
  if (!ok) return 2;
  std::printf("set %d %s %s: %s\n", a->refNo(), property.c_str(), value.c_str(), answerText(wrote.value_or(false)));
  return 0;
}

// The media record of a screen as the players find it.
void printMedia(const std::shared_ptr<LMDocument> &doc, int refNo) {
  // The lookup goes by the screen annotation's object number. addMedia calls this straight after
  // the annotation is made, so it reports on the open document before any save.
  std::shared_ptr<LMMedia> m = LMMedia::findMediaAnnotInfoScreenRefNo(doc, refNo);
  if (!m) {
    std::printf("  media record: none\n");
    return;
  }
  std::printf("  media record: page %d index %d rendition %d clip %d type \"%s\" name \"%s\" file \"%s\" "
              "embedded %s subtitles %d mode %d autoplay %d autostop %d\n",
              m->pageNo(), m->index(), m->renditionRefNo(), m->clipRefNo(), m->type().c_str(), m->name().c_str(),
              m->fileName().c_str(), answerText(m->embedded()), m->subtitlesCount(), m->screenMode(), m->autoPlay(),
              m->autoStop());
}

// media CLIP X1 Y1 X2 Y2 [options]: a screen playing the clip; ops[k] is
// "media". The position after the operation's last word, 0 on bad words.
std::size_t addMedia(LMZPDFPage &page, const std::shared_ptr<LMDocument> &doc, const std::vector<std::string> &ops,
                     std::size_t k) {
  // The caller must have made sure that five words follow ops[k], as they are read here without a
  // check.
  std::vector<double> v;
  // Joining the words with commas lets one call check all four. A word that itself holds a comma,
  // such as "1,2", makes five parts and is refused.
  if (!toNumbers(ops[k + 2] + "," + ops[k + 3] + "," + ops[k + 4] + "," + ops[k + 5], 4, v)) return 0;
  const std::string clip = std::filesystem::absolute(ops[k + 1]).string();
  auto s = std::make_shared<LMAnnotation>();
  s->setType("Screen");
  // Turns two corners into origin and size. Corners 100,200 and 50,80 give a width of -50 and a
  // height of -120, which is why the rectangle is standardized before use.
  s->setBounds(plat::Rect{v[0], v[1], v[2] - v[0], v[3] - v[1]}.standardized());
  s->setOpacity(1);
  s->setMediaClipPath(clip);
  s->setMediaClipType("video/mp4");
  const std::string fileName = std::filesystem::path(clip).filename().string();
  s->setMediaClipName(fileName);
  s->setMediaClipFileName(fileName);
  // k now stands on Y2. From here on it marks the last word taken, and the loop looks one word
  // ahead.
  k += 5;
  // A valued option moves k twice, once in its branch and once in the loop's step. With k at 5,
  // "--type audio/mp4" is ops[6] and ops[7], and k ends at 7. The first word that is no known
  // option, or an option lacking its value, ends the loop and is left for cmdAnnotate to judge as
  // the next operation.
  for (; k + 1 < ops.size(); ++k) {
    const std::string &option = ops[k + 1];
    const bool valued = k + 2 < ops.size();
    int n = 0;
    std::vector<double> words;
    if (option == "--poster-clip") {
      s->setPosterSourceType(1);
    } else if (option == "--type" && valued) {
      s->setMediaClipType(ops[++k + 1]);
    } else if (option == "--poster" && valued) {
      s->setPosterSourceType(2);
      s->setPosterPath(std::filesystem::absolute(ops[++k + 1]).string());
    } else if (option == "--open" && valued) {
      s->setPageOpenAction(ops[++k + 1]);
    } else if (option == "--close" && valued) {
      s->setPageCloseAction(ops[++k + 1]);
    } else if (option == "--mode" && valued) {
      // Returning 0 marks bad words. It cannot be mistaken for a position, because k is at least 5
      // by now.
      if (!toInt(ops[++k + 1], 0, 3, n)) return 0;
      s->setScreenMode(n);
    } else if (option == "--words" && valued) {
      // toNumbers runs first, so words holds two entries by the time their signs are looked at.
      if (!toNumbers(ops[++k + 1], 2, words) || words[0] < 0 || words[1] < 0) return 0;
      s->setStartCaret({words[0], 0});
      s->setEndCaret({words[1], 0});
    } else {
      break;
    }
  }
  // All options are set on s before this call. The object numbers printed below are read from the
  // returned annotation, not from s.
  std::shared_ptr<LMAnnotation> a = page.addAnnotation(s);
  if (!a) {
    // A screen that could not be made is reported but is no error: the position is returned as
    // usual, and the later operations and the save still run.
    std::printf("media %s: nothing made\n", fileName.c_str());
    return k;
  }
  // The poster as the new annotation reads it: its icon.
  std::printf("media %s: refNo %d rendition %d clip %d poster %d\n", fileName.c_str(), a->refNo(), a->renditionRefNo(),
              a->mediaClipRefNo(), a->imageRef());
  printMedia(doc, a->refNo());
  // This is the index of the last word taken, not the one after it, since the caller's loop adds
  // one. A "media" at 0 with no options returns 5, and the next operation is looked for at 6.
  return k;
}

// Saves (to out, else in place) and prints the result and the saved file's
// annotations of the page as zzplayer annots reads them (opened with the
// document's password). Non-zero when the save failed.
int saveAndDump(const std::shared_ptr<LMZPDFDocument> &doc, const std::string &out, int pageNo,
                const std::string &password) {
  // A save that gives no answer counts as failed. The modify flag is printed after the save, so
  // the line shows how the save left it.
  const bool saved = out.empty() ? doc->save().value_or(false) : doc->save(out).value_or(false);
  std::printf("save: %s, modify %s\n", answerText(saved), answerText(doc->modify()));
  // The path is taken while the document is still open. The document is then closed before the
  // file is read again, so the listing comes from what was stored and not from this model.
  const std::string file = out.empty() ? doc->openedPath() : out;
  doc->close();
  if (!saved) {
    std::fprintf(stderr, "zzplayer: the changes were not saved\n");
    return 1;
  }
  // Callers with no page to show pass 0 and stop here after the save.
  if (pageNo < 1) return 0;
  std::string page = std::to_string(pageNo);
  std::vector<std::string> args = {file, "--page", page};
  if (!password.empty()) args.insert(args.end(), {"-p", password});
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop: a later
  // insertion could move the strings and leave the pointers dangling.
  for (std::string &s : args) argv.push_back(s.data());
  std::fflush(stdout);
  return cmdAnnots(static_cast<int>(argv.size()), argv.data());
}

} // namespace

int cmdAnnotate(int argc, char **argv) {
  OpenOptions o;
  int pageNo = 0;
  std::string out;
  std::vector<std::string> ops;
  // The first free word is the file, the second the page, and the rest are operations. -o and -p
  // are taken wherever they stand with a word after them, even between an operation's words. A
  // page of 0 means not yet read, which works because toInt refuses 0 here.
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "-p" && i + 1 < argc) {
      o.password = argv[++i];
    } else if (o.file.empty()) {
      o.file = a;
    } else if (pageNo == 0) {
      if (!toInt(a, 1, 1000000, pageNo)) {
        std::fputs(annotateUsage, stderr);
        return 2;
      }
    } else {
      ops.push_back(a);
    }
  }
  if (o.file.empty() || pageNo == 0 || ops.empty()) {
    std::fputs(annotateUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  // The page is not asked for when the number is past the end. The cast also gives null for a page
  // of another class, so both cases end in the same message.
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(pageNo <= doc->getPageCount() ? doc->page(pageNo) : nullptr);
  if (!page) {
    std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  // Made after the document has opened and before the first operation. It lives to the end of the
  // function, so notices posted during the save are printed too.
  Notices notices(doc);
  // Closes without saving, so one bad operation also drops the good ones before it. An operation
  // that was understood but answered NO does not come this way.
  const auto fail = [&](const char *why) {
    std::fprintf(stderr, "zzplayer: %s\n%s", why, annotateUsage);
    doc->close();
    return 2;
  };
  // At the top of each round k stands on an operation's name, and each branch leaves it on that
  // operation's last word. For "set 12 opacity 0.5" at 0, left is 3, k becomes 3, and the next
  // round starts at 4.
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const std::string &op = ops[k];
    const std::size_t left = ops.size() - k - 1;
    int refNo = 0;
    if (op == "add" && left >= 5) {
      std::vector<double> v;
      if (!toNumbers(ops[k + 2] + "," + ops[k + 3] + "," + ops[k + 4] + "," + ops[k + 5], 4, v))
        return fail("bad rectangle");
      auto s = std::make_shared<LMAnnotation>();
      s->setType(ops[k + 1]);
      s->setBounds(plat::Rect{v[0], v[1], v[2] - v[0], v[3] - v[1]}.standardized());
      s->setOpacity(1);
      s->setBorderWidth(1);
      s->setBorderColor(plat::Color::rgb(1, 0, 0));
      k += 5;
      // k stands on Y2 here, so the option is the next word and its value the one after. Without a
      // value the option is left in place and refused as an unknown operation in the next round.
      if (k + 2 < ops.size() && ops[k + 1] == "--color") {
        bool ok = true;
        // The colour is set before ok is looked at, which does no harm: on a bad colour s is given
        // up unused. "none" makes an annotation without a border colour.
        s->setBorderColor(toColor(ops[k + 2], ok));
        if (!ok) return fail("bad colour");
        k += 2;
      }
      std::shared_ptr<LMAnnotation> a = page->addAnnotation(s);
      if (a) {
        std::printf("add %s: refNo %d index %d nm %s\n", s->type().c_str(), a->refNo(), a->index(), a->nm().c_str());
      } else {
        std::printf("add %s: nothing made\n", s->type().c_str());
      }
    } else if (op == "set" && left >= 3) {
      if (!toInt(ops[k + 1], 1, 0x7fffffff, refNo)) return fail("bad object number");
      std::shared_ptr<LMAnnotation> a = byRefNo(*page, refNo);
      if (!a) return fail("no such annotation on the page");
      if (setProperty(*page, a, ops[k + 2], ops[k + 3]) != 0) return fail("bad property or value");
      k += 3;
    } else if (op == "remove" && left >= 1) {
      if (!toInt(ops[k + 1], 1, 0x7fffffff, refNo)) return fail("bad object number");
      std::shared_ptr<LMAnnotation> a = byRefNo(*page, refNo);
      if (!a) return fail("no such annotation on the page");
      std::printf("remove %d: %s\n", refNo, answerText(page->removeAnnotation(a).value_or(false)));
      k += 1;
    } else if (op == "order" && left >= 2) {
      int position = 0;
      if (!toInt(ops[k + 1], 1, 0x7fffffff, refNo) || !toInt(ops[k + 2], 0, 1000000, position))
        return fail("bad object number or position");
      std::shared_ptr<LMAnnotation> a = byRefNo(*page, refNo);
      if (!a) return fail("no such annotation on the page");
      // The new order is written between updateBegin and updateEnd, as setProperty does for its
      // writers. Positions count from 0.
      page->updateBegin();
      const bool moved = page->updateTapOrderNewIndexModify(a, position, true).value_or(false);
      page->updateEnd();
      std::printf("order %d to %d: %s\n", refNo, position, answerText(moved));
      k += 2;
    } else if (op == "image" && left >= 5) {
      std::vector<double> v;
      if (!toNumbers(ops[k + 2] + "," + ops[k + 3] + "," + ops[k + 4] + "," + ops[k + 5], 4, v))
        return fail("bad rectangle");
      auto param = std::make_shared<LMImageMakeParam>();
      param->setPageNo(pageNo);
      param->setPath(ops[k + 1]);
      param->setBounds(plat::Rect{v[0], v[1], v[2] - v[0], v[3] - v[1]}.standardized());
      // Copied before k moves on, because the result line below still needs it.
      const std::string path = ops[k + 1];
      k += 5;
      if (k + 1 < ops.size() && ops[k + 1] == "--fill") {
        param->setFitMode(0);
        ++k;
      }
      std::printf("image %s: %s\n", path.c_str(), answerText(page->appendImage(param)));
    } else if (op == "media" && left >= 5) {
      const std::size_t next = addMedia(*page, doc, ops, k);
      if (next == 0) return fail("bad media operation");
      // addMedia returns its last word's index, the same place the other branches leave k.
      k = next;
    } else {
      return fail("unknown or incomplete operation");
    }
    std::printf("  modify %s\n", answerText(doc->modify()));
  }
  // Reached when all operations were understood, even if some of them answered NO. The status is
  // that of the save and the listing after it.
  return saveAndDump(doc, out, pageNo, o.password);
}

int cmdPages(int argc, char **argv) {
  OpenOptions o;
  std::string op;
  // pageNo starts at 0, which is also a value N may have, so leaving N out passes the same number
  // to the model as giving 0.
  int pageNo = 0, before = 1, count = 1;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = true;
    if (a == "--before" && i + 1 < argc) {
      ok = toInt(argv[++i], 0, 1000000, before);
    } else if (a == "--count" && i + 1 < argc) {
      ok = toInt(argv[++i], 1, 10000, count);
    } else if (a == "-p" && i + 1 < argc) {
      o.password = argv[++i];
    } else if (o.file.empty()) {
      o.file = a;
    } else if (op.empty()) {
      op = a;
    } else if (pageNo == 0) {
      ok = toInt(a, 0, 1000000, pageNo);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fputs(pagesUsage, stderr);
      return 2;
    }
  }
  if (o.file.empty() || (op != "insert" && op != "duplicate" && op != "remove")) {
    std::fputs(pagesUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  // Asks the engine afresh on each call, so the second listing shows the page count and sizes
  // after the change. Both come from the open document: this command makes no save call of its own
  // and does not reopen the file.
  const auto list = [&](const char *when) {
    DiDAZZezevo_lib *e = doc->mainEngine();
    std::printf("%s: %d pages\n", when, e->GetNumPages());
    for (int n = 1; n <= e->GetNumPages(); ++n)
      std::printf("  page %d: %g x %g\n", n, e->GetMediaWidth(n), e->GetMediaHeight(n));
  };
  list("before");
  auto param = std::make_shared<LMPageMakeParam>();
  param->setPageNo(pageNo);
  param->setPageNoBefore(before);
  param->setCount(count);
  bool done = false;
  // op was checked before the document was opened, so exactly one of these three runs. All three
  // get the same param, with the defaults of 1 where --before or --count was not given.
  if (op == "insert") done = doc->insertPage(param);
  if (op == "duplicate") done = doc->duplicatePage(param);
  if (op == "remove") done = doc->removePage(param);
  std::printf("%s %d (before %d, count %d): %s, modify %s\n", op.c_str(), pageNo, before, count, answerText(done),
              answerText(doc->modify()));
  list("after");
  doc->close();
  return done ? 0 : 1;
}

namespace {

void printSettings(const LMPageConfig &c) {
  const auto color = [](const std::optional<plat::Color> &v) {
    if (!v) return std::string("none");
    // Four %g numbers of at most 13 characters, three commas and the closing zero come to 56, so
    // the text fits.
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", v->red(), v->green(), v->blue(), v->alpha());
    return std::string(text);
  };
  // The strings made by color last until the end of this statement, which keeps their c_str
  // pointers valid for the call.
  std::printf("checkonclick %s\nsubtitle.color %s\nbackground %s\nfit %ld\ndirection %ld\n",
              answerText(c.checkOnClick()), color(c.subtitleHighlightColor()).c_str(),
              color(c.backgroundColor()).c_str(), c.pageFittingStyle(), c.pageReadDirectionStyle());
  std::printf("rate.slow %g\nrate.normal %g\nrate.fast %g\npresenter.color %s\n", c.mediaRateSlow(),
              c.mediaRateNormal(), c.mediaRateFast(), color(c.presenterBorderColor()).c_str());
  std::printf("keeppage %s\nclipzoombox %s\nmakerows %s\npaging %s\npages %ld\nblank %ld\nscroll %ld\n",
              answerText(c.presenterKeepPage()), answerText(c.presenterClipZoomBox()),
              answerText(c.presenterObjectsRowGroup()), answerText(c.pagingEnabled()), c.displayPageCount(),
              c.blankPageCount(), c.pageScrollDirectionStyle());
}

// Changes c at once and answers whether key and value were good. The names are those printSettings
// prints, except that subtitle.color and presenter.color are printed but refused here.
bool applySetting(LMPageConfig &c, const std::string &key, const std::string &value) {
  int i = 0;
  double d = 0;
  bool ok = true;
  // For the switches, any other text counts as off and is not refused, so "true" turns one off.
  const bool on = value == "1" || value == "yes" || value == "YES";
  if (key == "checkonclick") c.setCheckOnClick(on);
  else if (key == "keeppage") c.setPresenterKeepPage(on);
  else if (key == "clipzoombox") c.setPresenterClipZoomBox(on);
  else if (key == "makerows") c.setPresenterObjectsRowGroup(on);
  else if (key == "paging") c.setPagingEnabled(on);
  else if (key == "fit" && (ok = toInt(value, 0, 7, i))) c.setPageFittingStyle(i);
  else if (key == "direction" && (ok = toInt(value, 0, 2, i))) c.setPageReadDirectionStyle(i);
  else if (key == "pages" && (ok = toInt(value, 1, 2, i))) c.setDisplayPageCount(i);
  else if (key == "blank" && (ok = toInt(value, 0, 1, i))) c.setBlankPageCount(i);
  else if (key == "scroll" && (ok = toInt(value, 0, 1, i))) c.setPageScrollDirectionStyle(i);
  else if (key == "rate.slow" && (ok = toDouble(value, d))) c.setMediaRateSlow(d);
  else if (key == "rate.normal" && (ok = toDouble(value, d))) c.setMediaRateNormal(d);
  else if (key == "rate.fast" && (ok = toDouble(value, d))) c.setMediaRateFast(d);
  else if (key == "background") {
    // Takes three numbers or "none", though printSettings shows a fourth, the alpha.
    std::optional<plat::Color> color = toColor(value, ok);
    if (ok) c.setBackgroundColor(color);
  } else ok = false;
  return ok;
}

} // namespace

int cmdSettings(int argc, char **argv) {
  OpenOptions o;
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--set" && i + 1 < argc) {
      // Every KEY=VALUE up to the next option belongs to it.
      const int first = i + 1;
      // The first word is taken even without "=", so that the check below can refuse it. Later
      // words need "=" to belong to the group: in "--set fit=2 blank=1 a.pdf" two settings are
      // taken and a.pdf is left to be read as the file.
      while (i + 1 < argc && argv[i + 1][0] != '-' && (i + 1 == first || std::strchr(argv[i + 1], '='))) {
        const std::string kv = argv[++i];
        const std::size_t eq = kv.find('=');
        if (eq == std::string::npos || eq == 0) {
          std::fputs(settingsUsage, stderr);
          return 2;
        }
        // The split is at the first "=", so "a=b=c" gives key "a" and value "b=c". The value may
        // be empty, the key may not.
        sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      }
      // Nothing was taken, because --set was followed directly by an option.
      if (i + 1 == first) {
        std::fputs(settingsUsage, stderr);
        return 2;
      }
    } else if (!parseOpenOption(argc, argv, i, o)) {
      std::fputs(settingsUsage, stderr);
      return 2;
    }
  }
  if (o.file.empty()) {
    std::fputs(settingsUsage, stderr);
    return 2;
  }
  // The configuration is handed over before the document opens, and the second opening below is
  // prepared in the same way so that the two listings can be compared.
  o.config = std::make_shared<LMPageConfig>();
  o.config->setDocumentPageLayout(true);
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  std::shared_ptr<LMPageConfig> config = doc->getPageConfig();
  std::printf("read:\n");
  printSettings(*config);
  if (sets.empty()) {
    doc->close();
    return 0;
  }
  // Settings are applied in the order given, so a repeated key ends with its last value. They
  // change the configuration in memory, and a bad one leaves before updateConfigration, so none of
  // them is written.
  for (const auto &[key, value] : sets) {
    if (!applySetting(*config, key, value)) {
      std::fprintf(stderr, "zzplayer: bad setting %s=%s\n%s", key.c_str(), value.c_str(), settingsUsage);
      doc->close();
      return 2;
    }
  }
  const bool wrote = doc->updateConfigration(config);
  std::printf("written: %s, modify %s\n", answerText(wrote), answerText(doc->modify()));
  // Taken now because saveAndDump closes the document, and the path is needed for the second
  // opening.
  const std::string file = doc->openedPath();
  // Values the file holds already leave nothing to save.
  int saved = 0;
  if (wrote) {
    saved = saveAndDump(doc, "", 0, o.password);
  } else {
    std::printf("save: nothing changed\n");
    doc->close();
  }
  OpenOptions again;
  again.file = file;
  again.password = o.password;
  again.config = std::make_shared<LMPageConfig>();
  again.config->setDocumentPageLayout(true);
  // A new model is opened, so the values printed come from the file and not from the configuration
  // just changed. This runs even after a failed save, which still makes the final status 1.
  std::shared_ptr<LMZPDFDocument> reread = openDocument(again);
  std::printf("read back:\n");
  const bool readBack = reread->isOpened();
  if (readBack) printSettings(*reread->getPageConfig());
  reread->close();
  return saved == 0 && readBack ? 0 : 1;
}

int cmdUserdata(int argc, char **argv) {
  OpenOptions o;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p" && i + 1 < argc) {
      o.password = argv[++i];
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      rest.push_back(a);
    }
  }
  if (o.file.empty() || rest.size() != 3 || (rest[0] != "put" && rest[0] != "get")) {
    std::fputs(userdataUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  int status = 0;
  if (rest[0] == "put") {
    std::ifstream in(rest[2], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened shows in the state of in. An empty file sets the fail bit of
    // bytes instead, so it passes and is stored as zero bytes.
    if (!in) {
      std::fprintf(stderr, "zzplayer: cannot read %s\n", rest[2].c_str());
      doc->close();
      return 1;
    }
    const bool put = doc->putUserKey(bytes.str(), rest[1]).value_or(false);
    std::printf("put %s: %zu bytes, %s, modify %s\n", rest[1].c_str(), bytes.str().size(), answerText(put),
                answerText(doc->modify()));
    // The save runs even when the put answered NO, but the status is 0 only when both succeeded.
    const int saved = saveAndDump(doc, "", 0, o.password);
    return put && saved == 0 ? 0 : 1;
  }
  LMBytes blob = doc->getUser(rest[1]);
  // Looked at before PATH is opened for writing, so an existing file there keeps its content when
  // the key has nothing stored.
  if (!blob) {
    std::printf("get %s: none\n", rest[1].c_str());
    status = 1;
  } else {
    std::ofstream out(rest[2], std::ios::binary | std::ios::trunc);
    out.write(blob->data(), static_cast<std::streamsize>(blob->size()));
    std::printf("get %s: %zu bytes to %s\n", rest[1].c_str(), blob->size(), rest[2].c_str());
    if (!out) status = 1;
  }
  doc->close();
  return status;
}

} // namespace zzplayer
