// Chooses the player class for a media source: by file extension, by
// contents type (a file, no media yet, or bytes). Every made player gets the
// key, the façade and the document's audio auto player. Kinds whose class is
// not built answer no player; a maker can be installed for them.
#pragma once

#include <functional>
#include <memory>
#include <string>

class LMPlayer;
class lumPDFPlayer;

enum class LMPlayerKind { None, Document, GIF, Audio, SubtitleAudio, Video, FrameAnimation, HTML };

class LMPlayerFactory {
public:
  // The class name of a kind ("none" for None).
  static const char *kindName(LMPlayerKind kind);
  // Lower-cased extension of an archive the document player opens.
  static bool isCompressedDocument(const std::string &extension);
  // The GIF document's test: not a one-frame PNG (bytes when given, else
  // the file).
  static bool isAnimation(const std::string &path, const std::string *bytes);

  // The tables; the animation test is asked only where a row needs it.
  static LMPlayerKind kindForPath(const std::string &path, const std::function<bool()> &animation);
  static LMPlayerKind kindForContentsType(const std::string &type, const std::function<bool()> &animation);
  static LMPlayerKind kindForDelayLoad(const std::string &type);
  static LMPlayerKind kindForData(const std::string &type, const std::function<bool()> &animation);

  // root: the document player whose façade and auto player the new player
  // takes (may be null).
  static std::shared_ptr<LMPlayer> playerWithPath(const std::string &path, const std::string &key,
                                                  const std::shared_ptr<LMPlayer> &root);
  static std::shared_ptr<LMPlayer> playerWithPathContentsType(const std::string &path, const std::string &type,
                                                              const std::string &key,
                                                              const std::shared_ptr<LMPlayer> &root);
  static std::shared_ptr<LMPlayer> playerDelayLoadDataWithContentsType(const std::string &type, const std::string &key,
                                                                       const std::shared_ptr<LMPlayer> &root);
  static std::shared_ptr<LMPlayer> playerWithData(const std::string &bytes, const std::string &path,
                                                  const std::string &type, const std::string &key,
                                                  const std::shared_ptr<LMPlayer> &root);

  // How a kind is made: from a path, from bytes (with the path and the
  // type), or empty (both null). Null maker: the kind makes no player.
  struct Source {
    const std::string *path = nullptr;
    const std::string *bytes = nullptr;
    const std::string *type = nullptr;
  };
  using Maker =
      std::function<std::shared_ptr<LMPlayer>(const Source &source, const std::shared_ptr<lumPDFPlayer> &rootPlayer)>;
  static void setMaker(LMPlayerKind kind, Maker maker);

  // Makes the kind; a document player that cannot be made for a still
  // PNG gives way to the GIF player.
  static std::shared_ptr<LMPlayer> make(LMPlayerKind kind, const Source &source, const std::string &key,
                                        const std::shared_ptr<LMPlayer> &root);
};
