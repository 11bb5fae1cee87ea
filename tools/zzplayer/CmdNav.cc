// zzplayer outline, bookmarks and attachments: the document model's outline
// lists, page bookmarks and embedded files; changes are saved through the
// engine object in place or to OUT.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Outlines/LMOutlines.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileManager.h"

namespace zzplayer {

namespace {

// Three commands share one course: read the options, open the document, apply a change if one was
// asked for, print what the document model then holds, and close it. Wrong usage returns 2 before
// a document is opened, while a document that does not open or a change that fails returns 1. The
// outline command only reads. The bookmark and attachment commands alter the open document first
// and hand it to saveChanges only when the alteration went through. Their final listing or count
// comes from the open document, not from the saved file.
const char *outlineUsage = "usage: zzplayer outline FILE [-p PW] [--flat DEPTH] [--kids ID]\n";
const char *bookmarksUsage = "usage: zzplayer bookmarks FILE [-p PW] [--add PAGE MEMO] [--remove PAGE] [-o OUT]\n";
const char *attachmentsUsage = "usage: zzplayer attachments FILE [-p PW] (list | add NAME PATH [--desc TEXT] |\n"
                               "                            get NAME OUT | update NAME --desc TEXT | remove NAME)\n"
                               "                            [-o OUT]\n";

// Accepts a whole decimal number from 0 to 1000000000, so the cast to int cannot overflow;
// strtol's clamped result for a longer number is above the limit and is refused too. "12" gives
// 12, while "", "12x" and "-1" give false. out is written only on success, so a caller's default
// survives a bad value.
bool navNumber(const char *s, int &out) {
  char *end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end || v < 0 || v > 1000000000) return false;
  out = static_cast<int>(v);
  return true;
}

// Prints one tab-separated row: id, indented title, target, number of kids. A missing key prints
// as "-", so the columns stay in place whatever the entry holds.
void printEntry(const LMOutlines::Entry &e) {
  auto text = [&](const char *key) {
    auto it = e.find(key);
    return it == e.end() ? std::string("-") : it->second.stringOr("-");
  };
  auto number = [&](const char *key) {
    auto it = e.find(key);
    return it == e.end() ? std::string("-") : std::to_string(it->second.toInt32());
  };
  // A missing depth counts as the top level. Each level indents the title by two spaces, so depth
  // 3 gives six.
  const int depth = e.count("depth") ? e.at("depth").toInt32() : 0;
  // A link address takes precedence over a destination page; an entry with neither prints "-".
  const std::string target = e.count("uri") ? text("uri") : number("destPage");
  std::printf("%s\t%s%s\t%s\t%s\n", text("id").c_str(), std::string(static_cast<std::size_t>(2 * depth), ' ').c_str(),
              text("title").c_str(), target.c_str(), number("kids").c_str());
}

// Saves the engine's changes to out, or in place; 0 when saved.
int saveChanges(LMZPDFDocument &doc, const std::string &file, const std::string &out) {
  DiDAZZezevo_lib *engine = doc.mainEngine();
  // Read before saving, so that an error left by an earlier call is not reported as the reason for
  // this one. The text is printed only if it is not empty and differs from this one.
  const std::string before = DiDAZZezevo_LastEngineError();
  // A null path asks for saving in place. Any result but 1 counts as a failure.
  if (!engine || engine->SaveAs(out.empty() ? nullptr : out.c_str(), 0, nullptr) != 1) {
    const std::string why = DiDAZZezevo_LastEngineError();
    std::fprintf(stderr, "zzplayer: %s: the changes cannot be saved%s%s\n", out.empty() ? file.c_str() : out.c_str(),
                 why.empty() || why == before ? "" : ": ", why.empty() || why == before ? "" : why.c_str());
    return 1;
  }
  return 0;
}

std::string dateText(const std::optional<plat::Date> &d) { return d ? lm::toString(*d) : "-"; }

} // namespace

int cmdOutline(int argc, char **argv) {
  OpenOptions open;
  // -1 stands for "no --flat"; navNumber refuses negative numbers, so the user cannot ask for it.
  int flatDepth = -1;
  std::string kids;
  bool haveKids = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // A bad depth fails this test and falls through to parseOpenOption, as an unknown option does.
    if (a == "--flat" && i + 1 < argc && navNumber(argv[i + 1], flatDepth)) {
      ++i;
    } else if (a == "--kids" && i + 1 < argc) {
      kids = argv[++i];
      haveKids = true;
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(outlineUsage, stderr);
      return 2;
    }
  }
  if (open.file.empty()) {
    std::fputs(outlineUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: %s: not opened\n", open.file.c_str());
    return 1;
  }
  std::printf("outlineCount: %d\n", doc->outlineCount().value_or(0));
  // Without options the whole tree, as an outline panel lists it flat.
  LMOutlines outlines(doc, flatDepth != -1 || !haveKids, flatDepth == -1 ? INT_MAX : flatDepth);
  if (haveKids) outlines.push(kids);
  for (const LMOutlines::Entry &e : outlines.currentArray()) printEntry(e);
  if (haveKids) std::printf("canPop: %s\n", outlines.canPop() ? "YES" : "NO");
  doc->close();
  return 0;
}

int cmdBookmarks(int argc, char **argv) {
  OpenOptions open;
  std::string out;
  // 0 means "not asked for", which is why the options below insist on a page above 0.
  int addPage = 0, removePage = 0;
  std::string memo;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes two values, so i + 2 must still be inside argv. If --add is repeated, the last page
    // and memo win.
    if (a == "--add" && i + 2 < argc && navNumber(argv[i + 1], addPage) && addPage > 0) {
      memo = argv[i + 2];
      i += 2;
    } else if (a == "--remove" && i + 1 < argc && navNumber(argv[i + 1], removePage) && removePage > 0) {
      ++i;
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(bookmarksUsage, stderr);
      return 2;
    }
  }
  if (open.file.empty()) {
    std::fputs(bookmarksUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: %s: not opened\n", open.file.c_str());
    return 1;
  }
  const int pages = doc->getPageCount();
  int status = 0;
  // Both pages are checked before either change, so one bad number leaves the document untouched.
  // With 10 pages, --add 12 --remove 3 reports page 12 and removes nothing.
  if (addPage > pages || removePage > pages) {
    std::fprintf(stderr, "zzplayer: no page %d\n", addPage > pages ? addPage : removePage);
    status = 1;
  } else if (addPage || removePage) {
    if (addPage) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(addPage));
      // An existing bookmark is not replaced, which keeps its memo. The refusal sets status, and
      // that also keeps a --remove of the same run from being saved.
      if (page->hasBookmark()) {
        std::fprintf(stderr, "zzplayer: page %d has a bookmark already\n", addPage);
        status = 1;
      } else {
        auto bookmark = std::make_shared<LMBookmark>();
        bookmark->setPageNo(addPage);
        bookmark->setMemo(memo);
        page->setBookmark(bookmark);
      }
    }
    // Runs after the add, so naming the same page in both options ends with no bookmark there.
    if (removePage) {
      auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(removePage));
      page->getBookmark();
      page->setBookmark(nullptr);
    }
    // The file is written only if nothing was refused and the document reports a modification.
    if (status == 0 && doc->modify()) status = saveChanges(*doc, open.file, out);
  }
  // Pages count from 1. The loop also runs after a refused change or a failed save, so the list is
  // printed in either case.
  for (int p = 1; p <= pages; ++p) {
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(p));
    std::shared_ptr<LMBookmark> b = page ? page->getBookmark() : nullptr;
    if (!b) continue;
    std::printf("%d\t%s\t%.3f %.3f %.3f\t%s\n", p, dateText(b->date()).c_str(), b->redColor(), b->greenColor(),
                b->blueColor(), b->memo() ? b->memo()->c_str() : "-");
  }
  doc->close();
  return status;
}

int cmdAttachments(int argc, char **argv) {
  OpenOptions open;
  std::string out, desc;
  bool haveDesc = false;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--desc" && i + 1 < argc) {
      desc = argv[++i];
      haveDesc = true;
    } else if (open.file.empty() && parseOpenOption(argc, argv, i, open)) {
      continue;
    } else if (!a.empty() && a[0] != '-') {
      words.push_back(a);
    } else if (!parseOpenOption(argc, argv, i, open)) {
      std::fputs(attachmentsUsage, stderr);
      return 2;
    }
  }
  const std::string op = words.empty() ? "" : words[0];
  const std::size_t n = words.size();
  // The word count must match the operation exactly. update also needs --desc; haveDesc rather
  // than the text is tested, so an empty description can be set on purpose.
  if (open.file.empty() || !((op == "list" && n == 1) || (op == "add" && n == 3) || (op == "get" && n == 3) ||
                             (op == "update" && n == 2 && haveDesc) || (op == "remove" && n == 2))) {
    std::fputs(attachmentsUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(open);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: %s: not opened\n", open.file.c_str());
    return 1;
  }
  auto request = std::make_shared<LMDocumentMakeParam>();
  // For each operation but list, the second word is the attachment's name.
  if (n > 1) request->setName(words[1]);
  int status = 0;
  if (op == "list") {
    // value_or returns the vector by value, and the loop keeps that copy alive until it ends. No
    // result is treated as an empty list.
    for (const auto &e : doc->allAttachments().value_or(std::vector<std::shared_ptr<LMDocumentMakeParam>>{}))
      std::printf("%d\t%s\t%lld\t%s\t%s\t%s\t%s\n", e->index(), e->name().value_or("").c_str(),
                  static_cast<long long>(e->fileSize().value_or(0)), e->mimeType().value_or("").c_str(),
                  dateText(e->creationDate()).c_str(), dateText(e->modificationDate()).c_str(),
                  e->desc().value_or("").c_str());
  } else if (op == "get") {
    request->setPath(words[2]);
    // Always into the file: the tool's job is to write OUT.
    request->setMimeType("application/octet-stream; video");
    // A missing result counts as a failure, the same as false.
    if (!doc->getAttachments(request).value_or(false)) {
      std::fprintf(stderr, "zzplayer: %s: no attachment %s written to %s\n", open.file.c_str(), words[1].c_str(),
                   words[2].c_str());
      status = 1;
    }
  } else {
    bool done = false;
    if (op == "add") {
      request->setPath(words[2]);
      if (haveDesc) request->setDesc(desc);
      done = doc->addAttachments(request).value_or(false);
    } else if (op == "update") {
      request->setDesc(desc);
      done = doc->updateAttachments(request).value_or(false);
    } else {
      done = doc->removeAttachments(request).value_or(false);
    }
    if (!done) {
      std::fprintf(stderr, "zzplayer: %s: %s %s refused\n", open.file.c_str(), op.c_str(), words[1].c_str());
      status = 1;
    } else {
      // Reached only when the document accepted the change, so a refused one never touches a file.
      status = saveChanges(*doc, open.file, out);
    }
  }
  // Printed after failures too, so the count line alone does not show success; the exit status
  // does.
  std::printf("count: %d\n", doc->attachmentsCount().value_or(0));
  doc->close();
  return status;
}

} // namespace zzplayer
