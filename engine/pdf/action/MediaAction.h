// Actions that play or hand out a media file (movies, sounds, slide shows
// made from zip archives, rich-media commands, file attachments), the media
// file record they share, and the conversion of raw PCM sound into WAV.
#pragma once

#include <memory>

#include "pdf/action/LinkAction.h"
#include "pdf/core/Object.h"
#include "util/GString.h"

class CachedBlockStream;

//------------------------------------------------------------------------
// MultimediaFile
//------------------------------------------------------------------------

// One media file. Only named, never opened: a file name from a document is
// data for the caller, not a path the engine reads, writes or runs.
class MultimediaFile {
public:
  // contentType is taken over (may be nullptr); specNF is the file entry as
  // stored (may be nullptr).
  MultimediaFile(Object *spec, GString *contentTypeA, Object *specNF);
  explicit MultimediaFile(const MultimediaFile *other);
  virtual ~MultimediaFile();
  MultimediaFile(const MultimediaFile &) = delete;
  MultimediaFile &operator=(const MultimediaFile &) = delete;

  // Usable: embedded (a stream) or named.
  int isOk() const { return stream.isStream() || fileName; }
  Ref getEmbeddedRef() const { return embeddedRef; }
  Object *getStream() { return &stream; }
  GString *getFileName() { return fileName.get(); }
  GString *getContentType() { return contentType.get(); }
  // Replaces the content type, taking ct over.
  void setContentType(GString *ct) { contentType.reset(ct); }
  GString *getDescription() { return description.get(); }
  GString *getCreationDate() { return creationDate.get(); }
  GString *getModDate() { return modDate.get(); }
  int getSize() const { return size; }

  // The media file now holds str (taken over) as its stream.
  void setStream(Object *str);

private:
  void readStreamParams(Dict *streamDict, bool takeSubtype);

  Ref embeddedRef;
  Object stream;
  std::unique_ptr<GString> fileName;
  std::unique_ptr<GString> contentType;
  std::unique_ptr<GString> description;
  std::unique_ptr<GString> creationDate;
  std::unique_ptr<GString> modDate;
  int size;
};

//------------------------------------------------------------------------
// Media actions
//------------------------------------------------------------------------

// Window types of media actions.
enum { mediaWindowFloating = 0, mediaWindowFullScreen = 1, mediaWindowHidden = 2, mediaWindowEmbedded = 3 };

// Base of the actions that carry an annotation, a window type and a file.
class LinkMediaFileAction : public LinkAction {
public:
  int isOk() override { return media && media->isOk(); }
  Ref getAnnotRef() const { return annotRef; }
  int getWindowType() const { return windowType; }
  void setWindowType(int t) { windowType = t; }
  MultimediaFile *getMediaFile() { return media.get(); }

protected:
  // media is taken over.
  LinkMediaFileAction(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA);

private:
  Ref annotRef;
  int windowType;
  std::unique_ptr<MultimediaFile> media;
};

class LinkMovie : public LinkMediaFileAction {
public:
  // media and operation are taken over.
  LinkMovie(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA, GString *operationA);
  ActionKind getKind() override { return actionMovie; }
  GString *getOperation() { return operation.get(); }
  int getWindowPosition() const { return windowPosition; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  void setSize(int w, int h) {
    width = w;
    height = h;
  }

private:
  std::unique_ptr<GString> operation;
  int windowPosition = 4;
  int width = 100;
  int height = 100;
};

class LinkSound : public LinkMediaFileAction {
public:
  LinkSound(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA);
  ActionKind getKind() override { return actionSound; }
  // Embedded raw PCM (content type "audio/pcm").
  int isPCM();
  // Writes the sound as WAV into out, which the media file then holds as
  // its stream (taken over on success, content type "audio/wav"); 0 when
  // the file is not embedded or its parameters cannot make a WAV file.
  int convertPCM2WAVE(CachedBlockStream *out);
};

class LinkSlideImages : public LinkMediaFileAction {
public:
  LinkSlideImages(MultimediaFile *mediaA, Ref *annotRefA, int windowTypeA);
  ActionKind getKind() override { return actionSlideImages; }
};

class LinkMediaExecute : public LinkAction {
public:
  // From a command dictionary and the target entry as stored.
  LinkMediaExecute(Object *cmdDict, Object *targetNF);
  // commandA is taken over.
  LinkMediaExecute(GString *commandA, Ref target);
  int isOk() override { return command && targetRef.num > 0; }
  ActionKind getKind() override { return actionMediaExecute; }
  GString *getCommand() { return command.get(); }
  Ref getTargetRef() const { return targetRef; }

private:
  std::unique_ptr<GString> command;
  Ref targetRef;
};

class LinkFileAttachment : public LinkAction {
public:
  explicit LinkFileAttachment(MultimediaFile *mediaA);
  int isOk() override { return media && media->isOk(); }
  ActionKind getKind() override { return actionFileAttachment; }
  MultimediaFile *getMediaFile() { return media.get(); }

private:
  std::unique_ptr<MultimediaFile> media;
};
