/*
 * Builds the media actions and the MultimediaFile objects they carry, and rewrites raw PCM sounds
 * as WAV. parseMovie, parseSound and parseRichMedia hold a new file in a unique_ptr until an
 * action takes it over, so a rejected file is freed on the way out. The content type steers the
 * rest: it comes from the caller, the stream or the file name, and it picks the action class for
 * rich media. convertPCM2WAVE swaps both the stream and the content type of the file, after which
 * isPCM() no longer holds.
 */
#include "pdf/action/MediaAction.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/action/CWaveMaker.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/Error.h"

namespace {

GString *copyOrNull(GString *s) { return s ? s->copy() : nullptr; }

// A null string matches nothing, so an asset without a content type falls through to the file-name
// test.
bool startsWith(GString *s, const char *prefix) { return s && !strncmp(s->getCString(), prefix, strlen(prefix)); }

// Three ways an asset can play.
enum AssetKind { assetNone, assetMovie, assetSound, assetSlides };

// The kind an asset's file name gives: the last four characters upper-cased
// for names of five or more characters, the whole name otherwise.
AssetKind kindFromName(GString *name, const char *subtype, MultimediaFile *media) {
  if (!name) return assetNone;
  wchar_t *w = PDFStrToWStr(static_cast<const GString *>(name));
  int len = my_wcslen(w);
  // "intro.m4a" gives ".m4a", upper-cased below to ".M4A". A name of four characters or fewer is
  // compared as it is, so ".ZIP" matches and ".zip" does not.
  std::wstring ending(len >= 5 ? w + len - 4 : w);
  delete[] w;
  if (len >= 5) {
    for (wchar_t &c : ending) {
      if (c >= L'a' && c <= L'z') c = c - L'a' + L'A';
    }
  }
  bool flash = subtype && !strcmp(subtype, "Flash");
  if (ending == L".SWF") {
    // An SWF file counts just under a Flash subtype; with any other subtype it is skipped, even
    // where that subtype would make another file a movie.
    if (!flash) return assetNone;
    media->setContentType(new GString("application/x-shockwave-flash"));
    return assetMovie;
  }
  if (ending == L".ZIP") {
    // Must equal the slide-show type that LinkAction.cc checks for, or the two routes to a slide
    // show would label their files differently.
    media->setContentType(new GString("application/vnd.didaz.zip-slideshow"));
    return assetSlides;
  }
  // The extension is tested before the subtype, so an .m4a file under "Video" is still a sound. A
  // name such as "talk.mp3" is decided by the subtype alone.
  if (ending == L".M4A") return assetSound;
  if (subtype && !strcmp(subtype, "Sound")) return assetSound;
  if (subtype && !strcmp(subtype, "Video")) return assetMovie;
  return assetNone;
}

// The first subtype name of the rich-media content, its first
// configuration, or that configuration's first instance.
std::string richMediaSubtype(Object *content) {
  // The search goes from the outermost dictionary inwards and stops at the first name found. The
  // name is returned as a std::string because the Object holding it ends with this function.
  Object st;
  if (content->dictLookup("Subtype", &st)->isName()) return st.getName();
  Object configs, config;
  if (!content->dictLookup("Configurations", &configs)->isArray() || configs.arrayGetLength() < 1) return "";
  if (!configs.arrayGet(0, &config)->isDict()) return "";
  if (config.dictLookup("Subtype", &st)->isName()) return st.getName();
  Object instances, inst;
  if (!config.dictLookup("Instances", &instances)->isArray() || instances.arrayGetLength() < 1) return "";
  if (!instances.arrayGet(0, &inst)->isDict()) return "";
  if (inst.dictLookup("Subtype", &st)->isName()) return st.getName();
  return "";
}

} // namespace

//------------------------------------------------------------------------
// MultimediaFile
//------------------------------------------------------------------------

MultimediaFile::MultimediaFile(Object *spec, GString *contentTypeA, Object *specNF)
    : embeddedRef{-1, -1}, contentType(contentTypeA), size(0) {
  // The reference of the specification itself takes precedence. {-1, -1} means no reference is
  // known yet.
  if (specNF && isRefLike(*specNF)) embeddedRef = refOf(*specNF);
  if (spec->isString()) {
    fileName.reset(spec->getString()->copy());
    return;
  }
  if (spec->isDict()) {
    Object ef, f;
    if (spec->dictLookup("EF", &ef)->isDict() && ef.dictLookup("F", &f)->isStream()) {
      stream = std::move(f);
      // A content type passed by the caller wins over the Subtype of the stream. Dates and size
      // are read in either case.
      readStreamParams(stream.streamGetDict(), !contentType);
      // With no reference to the specification, the one to the embedded stream identifies the file
      // instead.
      if (embeddedRef.num < 1) {
        Object fNF;
        if (isRefLike(*ef.dictLookupNF("F", &fNF))) embeddedRef = refOf(fNF);
      }
    }
    Object uf, fn, desc;
    // UF is preferred to F when both are strings.
    if (spec->dictLookup("UF", &uf)->isString()) {
      fileName.reset(uf.getString()->copy());
    } else if (spec->dictLookup("F", &fn)->isString()) {
      fileName.reset(fn.getString()->copy());
    }
    if (spec->dictLookup("Desc", &desc)->isString()) description.reset(desc.getString()->copy());
    return;
  }
  if (spec->isStream()) {
    spec->copy(&stream);
    // For a bare stream, a given content type ends the work here, so the dates stay unset and the
    // size stays 0.
    if (contentType) return;
    readStreamParams(stream.streamGetDict(), true);
  }
}

MultimediaFile::MultimediaFile(const MultimediaFile *other)
    : embeddedRef(other->embeddedRef), fileName(copyOrNull(other->fileName.get())),
      contentType(copyOrNull(other->contentType.get())), description(copyOrNull(other->description.get())),
      creationDate(copyOrNull(other->creationDate.get())), modDate(copyOrNull(other->modDate.get())),
      size(other->size) {
  other->stream.copy(&stream);
}

MultimediaFile::~MultimediaFile() = default;

void MultimediaFile::readStreamParams(Dict *streamDict, bool takeSubtype) {
  if (!streamDict) return;
  Object st, params;
  // contentType is replaced just when a name is present, so a stream without Subtype leaves it
  // unset for later guessing by file name.
  if (takeSubtype && streamDict->lookup("Subtype", &st)->isName()) contentType.reset(new GString(st.getName()));
  if (streamDict->lookup("Params", &params)->isDict()) {
    Object md, cd;
    if (params.dictLookup("ModDate", &md)->isString()) modDate.reset(md.getString()->copy());
    if (params.dictLookup("CreationDate", &cd)->isString()) creationDate.reset(cd.getString()->copy());
    // The current size is passed as the default and so survives a missing entry.
    size = params.lookupInt("Size", size);
  }
}

// Moves the object out of str, so the caller must not rely on its content afterwards.
void MultimediaFile::setStream(Object *str) { stream = std::move(*str); }

//------------------------------------------------------------------------
// Media actions
//------------------------------------------------------------------------

LinkMediaFileAction::LinkMediaFileAction(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA)
    : annotRef(annotRefA ? *annotRefA : Ref{0, 0}), windowType(windowTypeA), media(mediaA) {}

// Takes over operationA as well, which may be null: parseRichMedia passes none.
LinkMovie::LinkMovie(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA, GString *operationA)
    : LinkMediaFileAction(mediaA, annotRefA, windowTypeA), operation(operationA) {}

LinkSound::LinkSound(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA)
    : LinkMediaFileAction(mediaA, annotRefA, windowTypeA) {}

LinkSlideImages::LinkSlideImages(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA)
    : LinkMediaFileAction(mediaA, annotRefA, windowTypeA) {}

// Both parts are optional while reading: command stays null unless C is a string, and the target
// stays {0, 0} unless it is a reference.
LinkMediaExecute::LinkMediaExecute(Object *cmdDict, Object *targetNF) : targetRef{0, 0} {
  if (cmdDict->isDict()) {
    Object c;
    if (cmdDict->dictLookupNF("C", &c)->isString()) command.reset(c.getString()->copy());
  }
  if (isRefLike(*targetNF)) targetRef = refOf(*targetNF);
}

LinkMediaExecute::LinkMediaExecute(GString *commandA, Ref target) : command(commandA), targetRef(target) {}

LinkFileAttachment::LinkFileAttachment(MultimediaFile *mediaA) : media(mediaA) {}

LinkMovie *LinkAction::parseMovie(Object *movie, Ref *annotRef, GString *operation) {
  // Owned from the first line, so that each early return frees the string.
  std::unique_ptr<GString> op(operation);
  if (!movie->isDict()) {
    error(errSyntaxError, -1, "Bad Movie Dictionary");
    return nullptr;
  }
  Object f, fNF;
  movie->dictLookup("F", &f);
  // The unresolved entry is passed along so that the file can remember the reference it came from.
  movie->dictLookupNF("F", &fNF);
  auto media = std::make_unique<MultimediaFile>(&f, nullptr, &fNF);
  if (!media->isOk()) return nullptr;
  return new LinkMovie(media.release(), annotRef, mediaWindowEmbedded, op.release());
}

LinkSound *LinkAction::parseSound(Object *sound, Object *soundNF, Ref *annotRef) {
  if (!sound->isStream()) {
    error(errSyntaxError, -1, "Bad Sound Dictionary");
    return nullptr;
  }
  Dict *d = sound->streamGetDict();
  Object r;
  int rate = 0;
  if (d->lookup("R", &r)->isInt()) {
    rate = r.getInt();
  } else if (r.isReal()) {
    double v = r.getReal();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. 22050.0 gives 22050, while 0.5 gives 0 and is rejected below.
    rate = v > 0 && v < 2147483647.0 ? static_cast<int>(v) : 0;
  }
  int bits = d->lookupInt("B", 8);
  // A missing B counts as 8 bits. Without a positive rate and a width of 8, 16 or 32 no action is
  // made, so a 12-bit sound gives nullptr.
  if (rate <= 0 || (bits != 8 && bits != 16 && bits != 32)) return nullptr;
  // The type given here is the mark that isPCM() looks for later.
  auto media = std::make_unique<MultimediaFile>(sound, new GString("audio/pcm"), soundNF);
  if (!media->isOk()) return nullptr;
  return new LinkSound(media.release(), annotRef, mediaWindowEmbedded);
}

LinkAction *LinkAction::parseRichMedia(Dict *annot, Ref *annotRef) {
  Object content;
  if (!annot->lookup("RichMediaContent", &content)->isDict()) {
    error(errSyntaxError, -1, "Bad annotation action");
    return nullptr;
  }
  std::string subtype = richMediaSubtype(&content);
  const char *st = subtype.empty() ? nullptr : subtype.c_str();
  Object assets, names;
  // One asset needs two array elements, its key and its file specification.
  if (!content.dictLookup("Assets", &assets)->isDict() || !assets.dictLookup("Names", &names)->isArray() ||
      names.arrayGetLength() < 2) {
    return nullptr;
  }
  LinkAction *result = nullptr;
  // Keys and values alternate, so the specifications sit at 1, 3, 5 and so on. The loop ends with
  // the first asset that can play; later ones are not looked at.
  for (int i = 1; i < names.arrayGetLength() && !result; i += 2) {
    Object spec, specNF;
    if (!names.arrayGet(i, &spec)->isDict()) continue;
    names.arrayGetNF(i, &specNF);
    auto media = std::make_unique<MultimediaFile>(&spec, nullptr, &specNF);
    GString *ct = media->getContentType();
    AssetKind kind = assetNone;
    // The content type decides where it can; the file name is the fallback for missing or other
    // types.
    if (ct && !ct->cmp("application/x-shockwave-flash") && st && !strcmp(st, "Flash")) {
      kind = assetMovie;
    } else if (startsWith(ct, "audio/")) {
      kind = assetSound;
    } else if (startsWith(ct, "video/")) {
      kind = assetMovie;
    } else {
      // name may point into this object, so key has to live until kindFromName returns.
      Object key;
      GString *name = media->getFileName();
      // An asset without a file name is judged by its key in the Names array, which comes just
      // before the specification.
      if (!name && names.arrayGet(i - 1, &key)->isString()) name = key.getString();
      kind = kindFromName(name, st, media.get());
    }
    switch (kind) {
    case assetMovie: result = new LinkMovie(media.release(), annotRef, mediaWindowEmbedded, nullptr); break;
    case assetSound: result = new LinkSound(media.release(), annotRef, mediaWindowHidden); break;
    case assetSlides: result = new LinkSlideImages(media.release(), annotRef, mediaWindowEmbedded); break;
    // Nothing takes the file over in this case, so the unique_ptr frees it and the search goes on.
    case assetNone: break;
    }
  }
  if (!result) return nullptr;
  if (!result->isOk()) {
    delete result;
    return nullptr;
  }
  if (result->getKind() == actionMovie) {
    Object settings, activation, presentation, window;
    // The window goes from embedded to floating just when the whole chain of dictionaries down to
    // Window is present. A missing link leaves the movie embedded and without a size set here.
    if (annot->lookup("RichMediaSettings", &settings)->isDict() &&
        settings.dictLookup("Activation", &activation)->isDict() &&
        activation.dictLookup("Presentation", &presentation)->isDict() &&
        presentation.dictLookup("Window", &window)->isDict()) {
      auto *movie = static_cast<LinkMovie *>(result);
      movie->setWindowType(mediaWindowFloating);
      Object w, h;
      int width = window.dictLookup("Width", &w)->lookupInt("Default", 0);
      int height = window.dictLookup("Height", &h)->lookupInt("Default", 0);
      movie->setSize(width, height);
    }
  }
  return result;
}

//------------------------------------------------------------------------
// PCM to WAV
//------------------------------------------------------------------------

int LinkSound::isPCM() {
  MultimediaFile *media = getMediaFile();
  return media && media->getStream()->isStream() && media->getContentType() &&
         !media->getContentType()->cmp("audio/pcm");
}

// Writes the sound to out as WAV and then makes out the stream of the media file. Returns 0 on
// failure with the media file still holding its PCM stream and type, though out may have been
// partly written by then.
int LinkSound::convertPCM2WAVE(CachedBlockStream *out) {
  MultimediaFile *media = getMediaFile();
  if (!media || !media->getStream()->isStream() || !out) return 0;
  Object *sound = media->getStream();
  CWaveMaker wave;
  Dict *d = sound->streamGetDict();
  Object r;
  if (d->lookup("R", &r)->isInt()) {
    wave.setRate(r.getInt());
  } else if (r.isReal()) {
    double v = r.getReal();
    // The same conversion as in parseSound: a real rate outside the range of int becomes 0.
    wave.setRate(v > 0 && v < 2147483647.0 ? static_cast<int>(v) : 0);
  }
  // Channels and bits are set just when present, so otherwise CWaveMaker keeps its own defaults.
  // An encoding name not listed below does the same.
  if (auto c = d->lookupInt("C")) wave.setChannels(*c);
  if (auto b = d->lookupInt("B")) wave.setBits(*b);
  std::string e = d->lookupName("E");
  if (e == "Signed") {
    wave.setEncoding(waveSigned);
  } else if (e == "muLaw") {
    wave.setEncoding(waveMuLaw);
  } else if (e == "ALaw") {
    wave.setEncoding(waveALaw);
  }
  if (!wave.Wave_Create(out)) return 0;

  // Whole samples only: a short last piece is dropped.
  int bps = wave.getBytesPerSample();
  // The size is a multiple of the sample size. Fewer than bps bytes are carried over between
  // reads, so there is room left for the next one.
  std::vector<unsigned char> buf(static_cast<size_t>(bps) * CWaveMaker::bufferSamples);
  int held = 0;
  sound->streamReset();
  Stream *str = sound->getStream();
  int n;
  bool more = true;
  while (more &&
         (n = str->getBlock(reinterpret_cast<char *>(buf.data()) + held, static_cast<int>(buf.size()) - held)) > 0) {
    held += n;
    // With 2 bytes per sample and 7 bytes held, whole is 6: three samples are written, the last
    // byte moves to the front, and the next read continues at offset 1.
    int whole = held - held % bps;
    for (int i = 0; i < whole; i += bps) {
      if (!wave.Wave_Write(buf.data() + i, bps)) {
        // The flag ends the outer loop too, since break leaves just the inner one. The source
        // stream and the WAV writer are still closed below.
        more = false;
        break;
      }
    }
    std::memmove(buf.data(), buf.data() + whole, static_cast<size_t>(held - whole));
    held -= whole;
  }
  sound->streamClose();
  int ok = wave.Wave_Close();
  if (!ok) return 0;

  // The swap waits until the WAV is complete. It replaces the object that d and str were taken
  // from, so neither may be used after setStream.
  Object wav;
  wav.initStream(out);
  media->setStream(&wav);
  media->setContentType(new GString("audio/wav"));
  return 1;
}
