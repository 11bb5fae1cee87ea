// zzpdf attach and zzpdf userdata: the files embedded in a document and
// the player's user data kept in its catalog, listed, added, read and
// removed through the engine object; changes are saved in place or to OUT.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace zzpdf {

namespace {

// Serves two commands over one kind of engine object: one for embedded files, one for user data
// entries. Each parses its arguments into StoreArgs, checks the operation word and its operand
// count before anything is opened, then opens the document and branches on the operation. Listing
// and getting return without a save, while adding, putting and deleting end in save, whose result
// becomes the exit code. Bytes to be stored run from readInput through feed into an encoder
// handle, which the final Put call receives. Usage errors exit with 2, failed operations with 1.
struct StoreArgs {
  DocArgs doc;
  std::vector<std::string> words; // the operation and its operands
  std::string key, desc, out;
  bool haveKey = false, encrypt = false;
};

// FILE, the words and the options (-p, -o; --key, --desc, --encrypt where
// allowed).
bool parseStoreArgs(int argc, char **argv, bool userData, StoreArgs *a) {
  for (int i = 0; i < argc; ++i) {
    const std::string opt = argv[i];
    // An option standing last without its value matches none of the valued branches, falls through
    // to the dash test and fails the parse.
    const bool hasValue = i + 1 < argc;
    if (opt == "-p" && hasValue) {
      a->doc.password = argv[++i];
    } else if (opt == "-o" && hasValue) {
      a->out = argv[++i];
    } else if (!userData && opt == "--key" && hasValue) {
      a->key = argv[++i];
      // Tells an explicit but empty key from no key at all; cmdAttach passes a null key when this
      // stays false.
      a->haveKey = true;
    } else if (!userData && opt == "--desc" && hasValue) {
      a->desc = argv[++i];
    } else if (userData && opt == "--encrypt") {
      a->encrypt = true;
    } else if (!opt.empty() && opt[0] == '-' && opt != "-") {
      // A lone "-" or an empty argument is not refused here; it goes on as FILE or as a word.
      return false;
    } else if (!a->doc.file) {
      // The first argument that is no option becomes FILE, wherever the options stand. It points
      // into argv and is not copied.
      a->doc.file = argv[i];
    } else {
      a->words.push_back(opt);
    }
  }
  // At least one word is required, so both commands can read words[0] without testing.
  return a->doc.file != nullptr && !a->words.empty();
}

std::wstring wide(const std::string &utf8) {
  // The array from the converter is owned here and freed after the copy; a null result becomes an
  // empty string.
  std::unique_ptr<wchar_t[]> w(UTF8StrToWStr(utf8.c_str()));
  return w ? std::wstring(w.get()) : std::wstring();
}

std::string baseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  // "docs/a.txt" gives "a.txt", a name without a slash comes back whole, and "docs/" gives an
  // empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the file; false (after saying why) when it cannot be read.
bool readInput(const std::string &path, std::string *bytes) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "zzpdf: %s: cannot be read\n", path.c_str());
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
  // apart, and it must be asked before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) std::fprintf(stderr, "zzpdf: %s: cannot be read\n", path.c_str());
  return ok;
}

// Puts the bytes into an encoder handle; false when the engine refused.
bool feed(DiDAZZezevo_lib &lib, int handle, std::string &bytes) {
  // Empty input makes no call and counts as fed.
  for (size_t done = 0; done < bytes.size();) {
    // Pieces are capped at 1048576 bytes, which also keeps the cast within int: 2500000 bytes go
    // as 1048576, 1048576 and 402848.
    const int n = (int)std::min<size_t>(bytes.size() - done, 1 << 20);
    // A piece taken in part counts as a refusal; the rest is not retried.
    if (lib.StreamEncoder_PutData(handle, (unsigned char *)bytes.data() + done, n) != n) return false;
    done += (size_t)n;
  }
  return true;
}

int save(DiDAZZezevo_lib &lib, const StoreArgs &a) {
  // An empty or absent -o becomes a null path, the request to save in place. Any result but 1 is a
  // failure.
  if (lib.SaveAs(a.out.empty() ? nullptr : a.out.c_str(), 0, nullptr) == 1) return 0;
  std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", a.out.empty() ? a.doc.file : a.out.c_str());
  return 1;
}

int usageAttach() {
  std::fprintf(stderr, "usage: zzpdf attach FILE (list | add PATH [--key KEY] [--desc TEXT] | get KEY OUT | "
                       "delete KEY) [-p PASSWORD] [-o OUT]\n");
  return 2;
}

int usageUserData() {
  std::fprintf(stderr, "usage: zzpdf userdata FILE (list CATEGORY | put CATEGORY TITLE PATH [--encrypt] | get "
                       "CATEGORY TITLE OUT) [-p PASSWORD] [-o OUT]\n");
  return 2;
}

// The text of a string the engine handed over, which is freed.
std::string taken(GString *s) {
  // Takes ownership, so callers must pass a string they own and must not use it afterwards.
  std::unique_ptr<GString> owned(s);
  return pdfText(owned.get());
}

void listAttachments(DiDAZZezevo_lib &lib) {
  const int n = lib.Attachment_GetCount();
  std::printf("attachments %d\n", n);
  for (int i = 0; i < n; ++i) {
    const std::string key = taken(lib.Attachment_GetName(i));
    const std::string file = taken(lib.Attachment_GetFileName(i));
    const std::string type = taken(lib.Attachment_GetType(i));
    const std::string desc = taken(lib.Attachment_GetDesc(i));
    // The columns are index, key, file name, size, type and description, parted by tabs.
    std::printf("%d\t%s\t%s\t%d\t%s\t%s\n", i, key.c_str(), file.c_str(), lib.Attachment_GetSize(i), type.c_str(),
                desc.c_str());
  }
}

} // namespace

int cmdAttach(int argc, char **argv) {
  StoreArgs a;
  if (!parseStoreArgs(argc, argv, false, &a)) return usageAttach();
  const std::string &op = a.words[0];
  const size_t operands = a.words.size() - 1;
  // The operation word itself is not counted: "get KEY OUT" is three words and two operands.
  // Passing this test is what makes the later reads of words[1] and words[2] valid.
  if (!((op == "list" && operands == 0) || (op == "add" && operands == 1) || (op == "get" && operands == 2) ||
        (op == "delete" && operands == 1))) {
    return usageAttach();
  }
  setErrorCallback(printMessage, nullptr);
  // Declared before the engine object, so it is destroyed after it and covers the engine's whole
  // life.
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(lib, a.doc)) return code;
  if (op == "list") {
    listAttachments(lib);
    return 0;
  }
  if (op == "get") {
    // Tested before the export, since OUT is opened for writing there and FILE is still being
    // read.
    if (refuseOverInput(a.words[2].c_str(), {a.doc.file})) return 1;
    if (lib.Attachment_Export(wide(a.words[1]).c_str(), nullptr, nullptr, a.words[2].c_str()) > 0) return 0;
    std::fprintf(stderr, "zzpdf: %s: no attachment %s, or %s cannot be written\n", a.doc.file, a.words[1].c_str(),
                 a.words[2].c_str());
    return 1;
  }
  if (op == "delete") {
    // A failed delete returns below without a save, so FILE is left alone.
    if (lib.Attachment_Delete(wide(a.words[1]).c_str(), nullptr, nullptr)) return save(lib, a);
    std::fprintf(stderr, "zzpdf: %s: no attachment %s\n", a.doc.file, a.words[1].c_str());
    return 1;
  }
  std::string bytes;
  // The input is read before an encoder exists, so an unreadable PATH leaves no handle to clean
  // up.
  if (!readInput(a.words[1], &bytes)) return 1;
  const std::string name = baseName(a.words[1]);
  const int handle =
      lib.Attachment_CreateStreamEncoder((int)std::min<size_t>(bytes.size(), 0x7fffffff), nullptr, nullptr, nullptr, 1);
  // The order matters: a zero handle skips feed, and a failed feed skips the Put. The wide strings
  // are temporaries that live until the whole condition is evaluated, long enough for the call
  // that takes their pointers.
  if (!handle || !feed(lib, handle, bytes) ||
      !lib.Attachment_Put(a.haveKey ? wide(a.key).c_str() : nullptr, name.c_str(), wide(name).c_str(),
                          wide(a.desc).c_str(), handle)) {
    // Reached with a live handle when feeding or putting failed; after a successful Put the handle
    // is not deleted here.
    if (handle) lib.StreamEncoder_Delete(handle);
    std::fprintf(stderr, "zzpdf: %s: %s could not be attached\n", a.doc.file, a.words[1].c_str());
    return 1;
  }
  return save(lib, a);
}

int cmdUserData(int argc, char **argv) {
  StoreArgs a;
  if (!parseStoreArgs(argc, argv, true, &a)) return usageUserData();
  const std::string &op = a.words[0];
  const size_t operands = a.words.size() - 1;
  if (!((op == "list" && operands == 1) || (op == "put" && operands == 3) || (op == "get" && operands == 3))) {
    return usageUserData();
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(lib, a.doc)) return code;
  // Points into a.words, which must not change from here on; the same holds for title below.
  const char *category = a.words[1].c_str();
  if (op == "list") {
    const int n = lib.UserData_GetCount(category);
    std::printf("entries %d\n", n);
    for (int i = 0; i < n; ++i) {
      // The caller owns the returned title and deletes it after printing; a null title prints as
      // "-".
      GString *title = lib.UserData_GetName(category, i);
      std::printf("%d\t%s\t%d\n", i, title ? title->getCString() : "-", lib.UserData_GetSize(category, i));
      delete title;
    }
    return 0;
  }
  const char *title = a.words[2].c_str();
  if (op == "get") {
    if (refuseOverInput(a.words[3].c_str(), {a.doc.file})) return 1;
    if (lib.UserData_Export(category, title, a.words[3].c_str()) > 0) return 0;
    std::fprintf(stderr, "zzpdf: %s: no user data %s %s, or %s cannot be written\n", a.doc.file, category, title,
                 a.words[3].c_str());
    return 1;
  }
  std::string bytes;
  if (!readInput(a.words[3], &bytes)) return 1;
  const int handle = lib.UserData_CreateStreamEncoder(1, a.encrypt ? 1 : 0);
  // Same chain as in cmdAttach: no handle, no feeding; no complete feeding, no entry.
  if (!handle || !feed(lib, handle, bytes) || !lib.UserData_Put(category, title, handle)) {
    if (handle) lib.StreamEncoder_Delete(handle);
    std::fprintf(stderr, "zzpdf: %s: the user data could not be stored\n", a.doc.file);
    return 1;
  }
  return save(lib, a);
}

} // namespace zzpdf
