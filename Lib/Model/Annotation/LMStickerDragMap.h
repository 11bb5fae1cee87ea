// The shared drag-and-drop map of stickers: which annotations of a page
// take part in a drag-and-drop exercise under one identifier, as drop
// areas ("area") or as a path to follow ("path"). The page model fills it
// each time it reads an annotation with a drag-and-drop identifier; the
// sticker decorator reads it. Keys are made of the document, the page
// number, the identifier and the type.
//
// The map holds its annotations weakly: an annotation freed with its page
// leaves the map by itself, and one registered again is not listed twice.
//
// Threads: one lock guards the map; no call leaves it held.
#pragma once

#include <memory>
#include <string>
#include <vector>

class LMAnnotation;
class LMDocument;

class LMStickerDragMap {
public:
  // setDragNDrapObject:forKey:type: adds the annotation under the key of
  // its page's document and number; nothing for a null annotation, an
  // empty identifier or an annotation without a page.
  static void setDragNDrapObjectForKeyType(const std::shared_ptr<LMAnnotation> &annotation,
                                           const std::string &identifier, const std::string &type);
  // The live annotations registered under the key, in registration order.
  static std::vector<std::shared_ptr<LMAnnotation>> objectsForKeyType(const std::shared_ptr<LMDocument> &document,
                                                                      int pageNo, const std::string &identifier,
                                                                      const std::string &type);
  // getDragNDrapPageObjects: the live annotations of every key of that page
  // (of that document and number, never of another page whose number starts
  // with the same digits), key by key.
  static std::vector<std::shared_ptr<LMAnnotation>> objectsOfPage(const std::shared_ptr<LMDocument> &document,
                                                                  int pageNo);
  // Forgets every entry of the document (when it closes).
  static void removeDocument(const std::shared_ptr<LMDocument> &document);
};
