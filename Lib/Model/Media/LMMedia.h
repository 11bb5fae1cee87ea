// One screen annotation of a PDF with the rendition its own action plays:
// where it is (page, position, object number), the rendition and media clip
// objects, what the clip is (type, name, file name, embedded or not), its
// subtitles and window type, and whether the screen's page events play and
// stop it. Made by findMediaAnnotInfo and read by the media players; the
// record holds nothing of the engine.
#pragma once

#include <memory>
#include <string>
#include <utility>

class LMDocument;

class LMMedia {
public:
  // How a page event of the screen acts on its own rendition: autoPlay 1
  // when "PO" plays it, else 2 when "PV" does; autoStop 1 when "PC" stops
  // it, else 2 when "PI" does; 0 none.
  static constexpr int triggerNone = 0;
  static constexpr int triggerPageOpen = 1;    // "PO" or "PC"
  static constexpr int triggerPageVisible = 2; // "PV" or "PI"

  // findMediaAnnotInfo:screenRefNo: the record of screen annotation refNo,
  // looked for page by page from page 1 on the document's main engine
  // object (each page's list locked while it is read; the calling thread
  // must hold none of them). Nil when no page holds it, when its own action
  // is not a Rendition, or when the rendition has no media clip.
  static std::shared_ptr<LMMedia> findMediaAnnotInfoScreenRefNo(const std::shared_ptr<LMDocument> &document, int refNo);

  int refNo() const { return refNo_; }
  void setRefNo(int v) { refNo_ = v; }
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  int index() const { return index_; }
  void setIndex(int v) { index_ = v; }
  int renditionRefNo() const { return renditionRefNo_; }
  void setRenditionRefNo(int v) { renditionRefNo_ = v; }
  int clipRefNo() const { return clipRefNo_; }
  void setClipRefNo(int v) { clipRefNo_ = v; }
  const std::string &type() const { return type_; }
  void setType(std::string v) { type_ = std::move(v); }
  const std::string &name() const { return name_; }
  void setName(std::string v) { name_ = std::move(v); }
  const std::string &fileName() const { return fileName_; }
  void setFileName(std::string v) { fileName_ = std::move(v); }
  // name and fileName as the record was made.
  const std::string &name0() const { return name0_; }
  void setName0(std::string v) { name0_ = std::move(v); }
  const std::string &fileName0() const { return fileName0_; }
  void setFileName0(std::string v) { fileName0_ = std::move(v); }
  bool embedded() const { return embedded_; }
  void setEmbedded(bool v) { embedded_ = v; }
  int subtitlesCount() const { return subtitlesCount_; }
  void setSubtitlesCount(int v) { subtitlesCount_ = v; }
  int screenMode() const { return screenMode_; }
  void setScreenMode(int v) { screenMode_ = v; }
  int autoPlay() const { return autoPlay_; }
  void setAutoPlay(int v) { autoPlay_ = v; }
  int autoStop() const { return autoStop_; }
  void setAutoStop(int v) { autoStop_ = v; }

private:
  int refNo_ = 0, pageNo_ = 0, index_ = 0;
  int renditionRefNo_ = 0, clipRefNo_ = 0;
  std::string type_, name_, fileName_, name0_, fileName0_;
  bool embedded_ = false;
  int subtitlesCount_ = 0;
  int screenMode_ = 0;
  int autoPlay_ = triggerNone, autoStop_ = triggerNone;
};
