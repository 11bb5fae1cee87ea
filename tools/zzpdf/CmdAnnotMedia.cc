// zzpdf's annotation actions, images, media and connections: the
// operations annot-edit takes for them, media-export (an embedded media
// file written out) and upgrade (format 1 annotation links made format 2).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "PngFile.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/PDFDoc.h"
#include "text/WideString.h"

namespace zzpdf {

namespace {

// The returned pointer owns the array and frees it with delete[]. Where a call is passed
// wide(...).get(), the temporary lives to the end of that whole statement, so the text outlasts
// the engine call.
std::unique_ptr<wchar_t[]> wide(const std::string &utf8Text) {
  return std::unique_ptr<wchar_t[]>(UTF8StrToWStr(utf8Text.c_str()));
}

// Media files are read in blocks of this size.
constexpr size_t mediaReadBlock = 1 << 16;

// The PNG's pixels as a finished-to-be image encoder; 0 when it cannot be
// read.
int imageHandle(PDFExporter &exporter, const std::string &path) {
  zztest::RgbImage img;
  std::string err;
  if (!zztest::readPng(path, &img, &err)) {
    std::fprintf(stderr, "zzpdf: %s: %s\n", path.c_str(), err.c_str());
    return 0;
  }
  // The depth of 24 has to agree with row below, which counts three bytes for each pixel.
  const int h = exporter.StreamEncoder_CreateImageStream(img.width, img.height, 24, 0, nullptr, nullptr, 0, 0, 0);
  const int row = 3 * img.width;
  // A failed creation leaves h at 0, which skips the loop and is returned as the failure. The
  // offset is computed in size_t because it can exceed an int: row 29999 of an image 30000 pixels
  // wide starts at byte 2,699,910,000.
  for (int y = 0; h && y < img.height; ++y) {
    // A row not taken in full deletes the encoder, so a half-filled image never reaches the
    // caller.
    if (exporter.StreamEncoder_PutData(h, img.rgb.data() + (size_t)y * (size_t)row, row) != row) {
      exporter.StreamEncoder_Delete(h);
      return 0;
    }
  }
  return h;
}

// The file's bytes through a compressing encoder; 0 when it cannot be read.
int fileHandle(PDFExporter &exporter, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "zzpdf: %s: cannot be read\n", path.c_str());
    return 0;
  }
  // An empty file puts no block and still returns its handle; 0 means failure only.
  int h = exporter.StreamEncoder_Create(1);
  std::vector<unsigned char> block(mediaReadBlock);
  size_t n;
  // The loop ends at end of file, on a read error, or once a failed put has set h to 0. A block
  // holds at most 65536 bytes, so the cast of n to int loses nothing.
  while (h && (n = std::fread(block.data(), 1, block.size(), f)) > 0) {
    if (exporter.StreamEncoder_PutData(h, block.data(), (int)n) != (int)n) {
      exporter.StreamEncoder_Delete(h);
      h = 0;
    }
  }
  // fread returns 0 at the end of the file and on an error alike. Without this check a file that
  // broke off halfway would be embedded as if complete.
  if (h && std::ferror(f)) {
    exporter.StreamEncoder_Delete(h);
    h = 0;
  }
  std::fclose(f);
  return h;
}

// "clips/a.mp4" gives "a.mp4", and a path without a slash comes back whole.
std::string baseName(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Each word here has its branch in runAnnotMediaOp, so the two must change together.
const char *const kAnnotMediaOps[] = {"goto",   "uri",      "named", "js",    "hide",
                                      "launch", "noaction", "image", "media", "connect"};

// Runs the operation at w[k] on annotation i and returns how many words it used, its own included:
// "hide 12 1" returns 3. The other results are 0 for a word that is none of these operations,
// annotOpBadArgs for missing or malformed arguments, and annotOpNotApplied when the engine did not
// do it. k must be a valid index, or the unsigned left would wrap.
int runAnnotMediaOp(DiDAZZezevo_lib &lib, int i, const std::vector<std::string> &w, size_t k, const char *trigger,
                    const std::function<bool(const std::string &)> &isOp) {
  const std::string &op = w[k];
  const size_t left = w.size() - k - 1;
  // Not range-checked: a branch has to test left before it asks for an argument.
  auto arg = [&](size_t n) -> const std::string & { return w[k + 1 + n]; };
  // The engine's results above 0 count as success, and the word count then takes their place.
  auto done = [](int result, int taken) { return result > 0 ? taken : annotOpNotApplied; };
  int n = 0, flag = 0;
  if (op == "goto") {
    if (left < 1 || !parseInt(arg(0), &n)) return annotOpBadArgs;
    return done(lib.Annot_SetGoToAction(i, n, trigger), 2);
  }
  if (op == "uri") {
    if (left < 1) return annotOpBadArgs;
    return done(lib.Annot_SetURIAction(i, wide(arg(0)).get(), trigger), 2);
  }
  if (op == "named") {
    if (left < 1) return annotOpBadArgs;
    return done(lib.Annot_SetNamedAction(i, arg(0).c_str(), trigger), 2);
  }
  if (op == "js") {
    if (left < 1) return annotOpBadArgs;
    return done(lib.Annot_SetJavaScriptAction(i, wide(arg(0)).get(), trigger), 2);
  }
  if (op == "hide") {
    // The words come as number, then flag, but the engine call below takes the flag first.
    if (left < 2 || !parseInt(arg(0), &n) || !parseInt(arg(1), &flag) || (flag != 0 && flag != 1)) {
      return annotOpBadArgs;
    }
    return done(lib.Annot_SetHideAction(i, flag, n, trigger), 3);
  }
  if (op == "launch") {
    if (left < 1) return annotOpBadArgs;
    return done(lib.Annot_SetLaunchAction(i, wide(arg(0)).get(), 0, trigger), 2);
  }
  if (op == "noaction") {
    // The trigger's name is optional here. A following word that is itself an operation is left
    // alone, so "noaction uri X" removes the action for the current trigger and uri runs next.
    if (left >= 1 && !isOp(arg(0))) return done(lib.Annot_RemoveAction(i, arg(0).c_str()), 2);
    return done(lib.Annot_RemoveAction(i, trigger), 1);
  }
  if (op == "image") {
    if (left < 1) return annotOpBadArgs;
    const int h = imageHandle(*lib.GetExporter(), arg(0));
    return h ? done(lib.Annot_SetImage(i, h), 2) : annotOpNotApplied;
  }
  if (op == "media") {
    if (left < 2) return annotOpBadArgs;
    const int h = fileHandle(*lib.GetExporter(), arg(0));
    if (!h) return annotOpNotApplied;
    // Kept in a variable because the call below uses the same text three times.
    auto name = wide(baseName(arg(0)));
    return done(lib.Annot_SetRenditionAction(i, name.get(), name.get(), arg(1).c_str(), name.get(), h, 0, 1, trigger),
                3);
  }
  if (op == "connect") {
    if (left < 1 || !parseInt(arg(0), &n) || n < 0 || n > 2) return annotOpBadArgs;
    // Takes every integer after the kind, up to the first word that is not one. "connect 0 12 15
    // uri X" collects 12 and 15 and stops at uri. The list may be empty.
    std::vector<int> nums;
    int v;
    while (1 + nums.size() < left && parseInt(arg(1 + nums.size()), &v)) nums.push_back(v);
    // An unchanged list answers 0 as well: what counts is what is stored.
    lib.Annot_SetConnectedAnnots(i, nums.data(), (int)nums.size(), n);
    // Above format 1 the whole list must read back; in format 1 only its first number is compared.
    const size_t want = lib.Annot_GetLumPDFVersion() > 1 ? nums.size() : std::min<size_t>(nums.size(), 1);
    // The spare slot lets a stored list longer than expected show in the count, and gives the call
    // a buffer even when want is 0.
    std::vector<int> got(want + 1, 0);
    bool same = lib.Annot_GetConnectedAnnots(i, got.data(), (int)got.size(), n) == (int)want;
    for (size_t j = 0; same && j < want; ++j) same = got[j] == nums[j];
    // The 2 stands for the operation and its kind, so "connect 0 12 15" returns 4.
    return same ? 2 + (int)nums.size() : annotOpNotApplied;
  }
  // Cannot be mistaken for success, since an applied operation takes at least one word.
  return 0;
}

int cmdMediaExport(int argc, char **argv) {
  DocArgs a;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-p") && i + 1 < argc) {
      a.password = argv[++i];
    } else {
      words.push_back(argv[i]);
    }
  }
  int clip = 0;
  if (words.size() != 3 || !parseInt(words[1], &clip) || clip < 1) {
    std::fprintf(stderr, "usage: zzpdf media-export FILE CLIPNUM OUT [-p PASSWORD]\n");
    return 2;
  }
  // Points into words, which must stay unchanged as long as a.file is used.
  a.file = words[0].c_str();
  if (refuseOverInput(words[2].c_str(), {a.file})) return 1;
  // Declared before the document, so it is destroyed after it.
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  DiDAZAnnotManager mgr;
  mgr.Init(doc.get(), nullptr);
  // The manager is closed before the result is looked at, so success and failure share the same
  // cleanup.
  const long long written = mgr.ExportMediaClip(clip, words[2].c_str());
  mgr.Close();
  if (written <= 0) {
    std::fprintf(stderr, "zzpdf: %s: object %d is no media clip with an embedded file, or %s cannot be written\n",
                 a.file, clip, words[2].c_str());
    return 1;
  }
  std::printf("exported\t%d\t%lld\n", clip, written);
  return 0;
}

int cmdUpgrade(int argc, char **argv) {
  DocArgs a;
  const char *out = nullptr;
  for (int i = 0; i < argc; ++i) {
    // The letter after the dash selects which of the two fields gets the value. An option in last
    // place has no value and ends in the error branch.
    if ((!std::strcmp(argv[i], "-p") || !std::strcmp(argv[i], "-o")) && i + 1 < argc) {
      (argv[i][1] == 'p' ? a.password : out) = argv[i + 1];
      ++i;
    } else if (!a.file && argv[i][0] != '-') {
      a.file = argv[i];
    } else {
      // Clearing the file sends an unknown option, a second file name or an option without its
      // value to the same usage message as a missing file.
      a.file = nullptr;
      break;
    }
  }
  if (!a.file) {
    std::fprintf(stderr, "usage: zzpdf upgrade FILE [-o OUT] [-p PASSWORD]\n");
    return 2;
  }
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> e = openEditing(a, "upgraded", &code);
  if (!e) return code;
  DiDAZAnnotManager mgr;
  mgr.Init(e->doc.get(), &e->exporter);
  // Kept from before the upgrade, both to refuse a newer format without saving and to report the
  // change at the end.
  const int version = mgr.formatVersion;
  if (version > 1) {
    std::fprintf(stderr, "zzpdf: %s: the annotation format is already version %d\n", a.file, version);
    mgr.Close();
    return 1;
  }
  const int converted = mgr.UpgradeLumPDFVersion(2);
  // Read after the upgrade, so the report shows the version the manager really ended with.
  const int now = mgr.formatVersion;
  mgr.Close();
  // Without -o, out is null and the message names the input file instead. The success line is
  // printed only after the save has worked.
  if (!e->exporter.SaveIncremental(out, 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : a.file);
    return 1;
  }
  std::printf("upgraded\t%d\tversion %d to %d\n", converted, version, now);
  return 0;
}

} // namespace zzpdf
