// zzpdf save and set-info: full rewrites and incremental updates.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace zzpdf {

// save: a full rewrite of the document.
struct SaveArgs {
  // The pointers in this struct point into argv, so nothing here is freed and a null means the
  // option was not given.
  const char *in = nullptr;
  const char *out = nullptr;
  const char *password = nullptr;
  bool objStm = false;
  bool compact = false;
  bool compress = false;
  bool decrypt = false;
  int revision = 0; // 0: no new passwords
  const char *owner = nullptr;
  const char *user = nullptr;
  // Handed to SetPasswd as unsigned, which keeps the bit pattern: -3904 becomes 0xFFFFF0C0.
  int perms = -3904;
  // --allow: the rights granted, through the page editor.
  bool allowGiven = false;
  bool allow[4] = {false, false, false, false}; // print, modify, copy, annots
};

// "print,modify,copy,annots" in any order and subset; "" grants none.
bool parseAllow(const std::string &text, bool allow[4]) {
  // The order here fixes the index of each right in allow[], and encryptWithRights passes the
  // entries on by those indexes. Reordering the names alone would grant the wrong rights.
  static const char *const names[4] = {"print", "modify", "copy", "annots"};
  size_t start = 0;
  // A trailing comma is accepted: for "print," start becomes 6, the size of the text, and the loop
  // ends. An empty word before a comma, as in "print,,copy", matches no name and fails.
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    bool known = false;
    for (int k = 0; k < 4; ++k) {
      // Flags are set and never cleared, so a repeated word is harmless. On failure the words
      // already read stay set; the caller must drop the result.
      if (word == names[k]) allow[k] = known = true;
    }
    if (!known) return false;
    start = end + 1;
  }
  return true;
}

// Words that are not options fill IN and then OUT, and a third one fails. Which options go
// together is checked after the loop, so their order on the command line does not matter.
bool parseSaveArgs(int argc, char **argv, SaveArgs *a) {
  bool havePerms = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Captures i by reference and moves it on, so that the operand is not read again as an option.
    // The next word is taken as it is, even when it starts with a dash.
    auto value = [&](const char **v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char *v = nullptr;
    if (arg == "-p") {
      if (!value(&a->password)) return false;
    } else if (arg == "--objstm") {
      a->objStm = true;
    } else if (arg == "--compact") {
      a->compact = true;
    } else if (arg == "--compress") {
      a->compress = true;
    } else if (arg == "--decrypt") {
      a->decrypt = true;
    } else if (arg == "--encrypt") {
      // Zero is kept to mean "no new passwords", so it cannot be asked for here; 2 to 6 pass.
      if (!value(&v) || !parseInt(v, &a->revision) || a->revision < 2 || a->revision > 6) return false;
    } else if (arg == "--owner") {
      if (!value(&a->owner)) return false;
    } else if (arg == "--user") {
      if (!value(&a->user)) return false;
    } else if (arg == "--perms") {
      if (!value(&v) || !parseInt(v, &a->perms)) return false;
      havePerms = true;
    } else if (arg == "--allow") {
      if (!value(&v) || !parseAllow(v, a->allow)) return false;
      a->allowGiven = true;
    } else if (!a->in) {
      a->in = argv[i];
    } else if (!a->out) {
      a->out = argv[i];
    } else {
      return false;
    }
  }
  if (!a->in || !a->out) return false;
  // The page editor is handed only passwords, the four rights and the revision. Options it would
  // not receive are refused here instead of being dropped silently.
  if (a->allowGiven) {
    // Either password may be left out, not both.
    return a->revision && (a->owner || a->user) && !havePerms && !a->decrypt && !a->objStm && !a->compact &&
           !a->compress;
  }
  // Without --allow, both passwords must be named. Only the pointers are tested, so an empty
  // string counts as given.
  if (a->revision && (!a->owner || !a->user || a->decrypt)) return false;
  if (!a->revision && (a->owner || a->user)) return false;
  return true;
}

// save --objstm --compact: the exporter's compaction of the opened
// document.
int compactDocument(const DocArgs &d, const char *out) {
  int code;
  std::unique_ptr<Editing> edited = openEditing(d, "rewritten", &code);
  if (!edited) return code;
  Editing &e = *edited;
  // Checked before Compact runs, so a document opened with lesser rights produces no output.
  if (!openedAsOwner(e.doc.get())) {
    std::fprintf(stderr, "zzpdf: %s: compacting an encrypted document needs its owner password\n", d.file);
    return 1;
  }
  if (!e.exporter.Compact(nullptr, out, 1, d.password)) {
    std::fprintf(stderr, "zzpdf: %s: writing failed; nothing written\n", out);
    return 1;
  }
  return 0;
}

// save --encrypt --allow: the page editor's encryption of a file.
int encryptWithRights(const SaveArgs &a) {
  setErrorCallback(printMessage, nullptr);
  DiDAZMaker m(new PDFExporter(nullptr, nullptr, 0, 1), 1);
  // Success is 1 here, while the XDiDAZWriter calls in cmdSave report success as 0. This path
  // takes the file by name and does not go through openDoc.
  const int r = m.EncryptByPasswordEx(a.in, a.password, a.out, a.owner, a.user, a.allow[0], a.allow[1], a.allow[2],
                                      a.allow[3], a.revision, 1, nullptr);
  if (r != 1) {
    std::fprintf(stderr,
                 "zzpdf: %s: encrypting failed (a wrong password, or the owner password needed); nothing "
                 "written\n",
                 a.in);
    return 1;
  }
  return 0;
}

// Chooses one of three routes: the page editor for --allow, the exporter for --objstm with
// --compact alone, and the writer for the rest. The overwrite check comes before the choice, so it
// covers all three.
int cmdSave(int argc, char **argv) {
  SaveArgs a;
  if (!parseSaveArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: zzpdf save IN OUT [-p PASSWORD] [--objstm] [--compact] [--compress]\n"
                         "                 [--encrypt R --owner PW --user PW [--perms P|--allow LIST]] [--decrypt]\n");
    return 2;
  }
  DocArgs d;
  d.file = a.in;
  d.password = a.password;
  // A full rewrite never goes over the file it reads.
  if (refuseOverInput(a.out, {a.in})) return 1;
  if (a.allowGiven) return encryptWithRights(a);
  // Adding --compress, --encrypt or --decrypt sends the same pair of options to the writer below,
  // since compactDocument has no way to pass them on.
  if (a.objStm && a.compact && !a.compress && !a.revision && !a.decrypt) return compactDocument(d, a.out);
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(d, &code);
  if (!doc) return code;
  XDiDAZWriter writer;
  // The writer owns the document from here on.
  int r = writer.AttachPDFDoc(doc.release());
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: cannot be rewritten (code %d)\n", a.in, r);
    return 1;
  }
  writer.SetCleanOption(1);
  // One flag drives both settings because objects inside object streams can only be located
  // through a cross-reference stream.
  writer.SetXRefStreamOption(a.objStm);
  writer.SetObjStreamOption(a.objStm);
  writer.SetCompactOption(a.compact);
  writer.SetRecompressOption(a.compress);
  if (a.revision) {
    // 40-bit RC4 at revision 2, 128-bit keys otherwise.
    unsigned int bits = a.revision == 2 ? 40 : a.revision <= 4 ? 128 : 256;
    // By now bits is 40 for revision 2, 128 for 3 and 4, and 256 for 5 and 6.
    r = writer.SetPasswd(bits, static_cast<unsigned int>(a.perms), a.owner, a.user, a.revision, true, nullptr);
    // The writer may settle on another revision than the one asked for. This is caught before
    // WriteToFile, so no file appears with a different encryption than requested.
    if (!r && writer.GetEncrypter()->GetRevision() != a.revision) {
      std::fprintf(stderr, "zzpdf: permissions %d cannot be written at revision %d\n", a.perms, a.revision);
      return 1;
    }
  } else if (a.decrypt) {
    r = writer.SetPasswd(0, 0, nullptr, nullptr, 0, false, nullptr);
  }
  // Serves both branches above. With neither taken, r is still 0 from AttachPDFDoc and the check
  // passes.
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: the encryption cannot be changed without the owner password\n", a.in);
    return 1;
  }
  // A failed write leaves an existing file at the target as it was.
  r = writer.WriteToFile(a.out);
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: writing failed (code %d); nothing written\n", a.out, r);
    return 1;
  }
  return 0;
}

// set-info: one entry of the document information dictionary, saved as
// an incremental update.
int cmdSetInfo(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  bool history = false;
  // FILE, KEY and VALUE in that order; options may stand between them.
  std::string positional[3];
  int n = 0;
  bool bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    if (!std::strcmp(argv[i], "-p") || !std::strcmp(argv[i], "-o")) {
      if (i + 1 >= argc) {
        bad = true;
      } else if (argv[i][1] == 'p') {
        d.password = argv[++i];
      } else {
        out = argv[++i];
      }
    } else if (!std::strcmp(argv[i], "--history")) {
      history = true;
    } else if (n < 3) {
      positional[n++] = argv[i];
    } else {
      bad = true;
    }
  }
  // An empty VALUE is allowed, an empty KEY is not.
  if (bad || n != 3 || positional[1].empty()) {
    std::fprintf(stderr, "usage: zzpdf set-info FILE KEY VALUE [-o OUT] [-p PASSWORD] [--history]\n");
    return 2;
  }
  // Borrows the buffer of positional[0], which must stay unchanged for as long as d is used.
  d.file = positional[0].c_str();
  int code;
  std::unique_ptr<Editing> edited = openEditing(d, "edited", &code);
  if (!edited) return code;
  Editing &e = *edited;
  wchar_t *text = UTF8StrToWStr(positional[2].c_str());
  // Both the wide text and the converted string are owned here: the first is an array and needs
  // delete[], the second is released once SetDocInfo has returned, whether or not it succeeded.
  GString *value = WStrToPDFStr(text);
  delete[] text;
  const int set = e.exporter.SetDocInfo(positional[1].c_str(), value);
  delete value;
  if (!set) {
    std::fprintf(stderr, "zzpdf: %s: the document information cannot be set\n", d.file);
    return 1;
  }
  // Without -o, out is null and the messages name the input file instead.
  if (!e.exporter.SaveIncremental(out, history ? 1 : 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
