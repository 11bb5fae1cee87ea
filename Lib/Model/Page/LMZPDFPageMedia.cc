// The parts of an interactive annotation that the PDF must receive besides
// its properties: the own action of a link, the media clip, rendition and
// the actions that play and stop a screen, its poster, and the toggle-layer
// marks. The caller holds the page's list; each part finds the annotation
// by its object number.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMMedia.h"
#include "Lib/Model/Media/LMSRTParser.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Porter/Shimkit/UIImage.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/Rendition.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "util/GList.h"

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool endsWithPdf(const std::string &path) { return path.size() >= 3 && lowered(path.substr(path.size() - 3)) == "pdf"; }

// The extension of the path's last component, without its dot ("" when
// there is none; a leading dot names a hidden file, not an extension).
std::string::size_type extensionDot(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string::size_type name = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = path.rfind('.');
  return dot != std::string::npos && dot > name ? dot : std::string::npos;
}

// The caption file beside a clip: its path with the extension "srt".
std::string captionPathOf(const std::string &clip) {
  const std::string::size_type dot = extensionDot(clip);
  return (dot == std::string::npos ? clip : clip.substr(0, dot)) + ".srt";
}

// The document the player's factory makes of a media clip: by the file's
// extension as the factory reads it (mp4 video, mp3 audio), else by the
// clip's content type; none for what is neither.
std::shared_ptr<LMMediaDocument> clipDocument(const std::string &path, const std::string &contentType) {
  const std::string::size_type dot = extensionDot(path);
  const std::string extension = dot == std::string::npos ? "" : lowered(path.substr(dot + 1));
  const std::string type = lowered(contentType);
  if (extension == "mp4" || (extension != "mp3" && type.find("video") != std::string::npos))
    return std::make_shared<LMVideoDocument>();
  if (extension == "mp3" || type.find("audio") != std::string::npos) return std::make_shared<LMAudioDocument>();
  return nullptr;
}

// The picture of the clip's page 1 (a video's frame at 1 s, an audio
// file's artwork); none when the clip does not open or shows nothing.
plat::ImageRef pictureOfClip(const std::string &path, const std::string &contentType) {
  std::shared_ptr<LMMediaDocument> clip = clipDocument(path, contentType);
  if (!clip) return nullptr;
  clip->setPath(path);
  clip->open();
  plat::ImageRef picture;
  if (clip->isOpened()) {
    if (std::shared_ptr<LMPage> first = clip->page(1)) picture = first->getPageImage();
  }
  clip->close();
  return picture;
}

// Rendition action codes.
constexpr int opPlay = 0, opStop = 1, opPlayAfterPageEvent = 4;

} // namespace

//----- the link's own action and the toggle-layer marks

void LMZPDFPage::setAnnotationLinkPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify) {
  if (isClosing() || !a || !parse) return;
  int i = parse->Annot_FindAnnot(refNo);
  if (i < 0) return;
  updateHighlightingModeModify(a, modify);
  const std::string &param = a->getLinkParam();
  const std::string &op = a->linkOperator();
  const auto asInt = [](const std::string &text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); };
  int wrote = 0;
  switch (a->getLinkAction()) {
  case 1: wrote = parse->Annot_SetGoToAction(i, asInt(param), nullptr); break;
  case 3: wrote = parse->Annot_SetLaunchAction(i, wideOf(param).c_str(), 1, nullptr); break;
  case 4: wrote = parse->Annot_SetURIAction(i, wideOf(param).c_str(), nullptr); break;
  case 5: wrote = parse->Annot_SetNamedAction(i, op.c_str(), nullptr); break;
  case 7: {
    const int rendition = renditionRefNoOfScreenLockedPage(pageNo(), a->getLinkTargetRefNo());
    // A screen on another page was looked for with this page's list handed
    // back: its positions may have moved meanwhile.
    i = parse->Annot_FindAnnot(refNo);
    if (i < 0) return;
    const int code = asInt(op);
    const wchar_t *script = code == 7   ? L"diDAZ_MediaSetRate(120);"
                            : code == 6 ? L"diDAZ_MediaSetRate(100);"
                            : code == 5 ? L"diDAZ_MediaSetRate(80);"
                                        : nullptr;
    wrote = parse->Annot_SetRenditionAction(i, rendition, a->getLinkTargetRefNo(), code, nullptr, script);
    break;
  }
  case 12: wrote = parse->Annot_SetMediaAction(i, op.c_str(), a->getLinkTargetRefNo(), nullptr); break;
  case 14: wrote = parse->Annot_SetHideAction(i, asInt(op), a->getLinkTargetRefNo(), nullptr); break;
  default: break;
  }
  if (!wrote) return;
  // The action the model's links stood for is replaced.
  if (a->refNo() == refNo) forgetEngineActions(a, true);
  markModified(modify);
}

void LMZPDFPage::setAnnotationTooglePartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool) {
  if (isClosing() || !a || !parse) return;
  const int i = parse->Annot_FindAnnot(refNo);
  if (i < 0) return;
  const std::string action = a->toggleAction();
  parse->Annot_SetNameValue(i, "DIDAZ_TOGGLELAYER.ACTION", action.c_str());
  parse->Annot_SetTogglable(i, 1);
  parse->Annot_SetFlags(i, parse->Annot_GetFlags(i) | 0xC0);
  if (a->kind() == LMAnnotKind::Stamp) parse->Annot_SetAppearanceTextPosition(i, 1);
  if (action == "Puzzle" || action == "Toggle")
    parse->Annot_SetBooleanValue(i, "DIDAZ_TOGGLELAYER.INITIALHIDDEN", a->toggleInitialStateClose() ? 1 : 0);
}

int LMZPDFPage::getRenditionActionHandleScreenRefNo(int lockedPage, int screenRefNo) {
  // The engine ends the handles of a page's list when that page is
  // unlocked, so only a screen on the locked page can give one.
  if (isClosing() || !parse || lockedPage <= 0) return 0;
  const int i = parse->Annot_FindAnnot(screenRefNo);
  if (i < 0) return 0;
  const char *type = parse->Annot_GetType(i);
  if (!type || lmAnnotKindOf(type) != LMAnnotKind::Screen) return 0;
  const int handle = parse->Annot_GetActionHandle(i, nullptr);
  if (handle <= 0) return 0;
  LinkAction *action = parse->Link_GetAction(handle);
  // 7: a Rendition action.
  if (!action || parse->Link_GetType(action) != 7) {
    parse->Link_ReleaseActionHandle(handle);
    return 0;
  }
  return handle;
}

int LMZPDFPage::renditionRefNoOfScreenLockedPage(int lockedPage, int screenRefNo) {
  if (isClosing() || !parse || screenRefNo <= 0) return 0;
  if (lockedPage > 0 && parse->Annot_FindAnnot(screenRefNo) >= 0) {
    const int handle = getRenditionActionHandleScreenRefNo(lockedPage, screenRefNo);
    if (handle == 0) return 0;
    LinkAction *action = parse->Link_GetAction(handle);
    const int rendition = action ? parse->Link_GetRenditionRef(action) : 0;
    parse->Link_ReleaseActionHandle(handle);
    return rendition;
  }
  // On another page: the screen's media record tells, read while the
  // caller's list is handed back to the engine.
  std::shared_ptr<LMMedia> media;
  {
    LMAnnotPageLock::Lent lent(parse);
    media = LMMedia::findMediaAnnotInfoScreenRefNo(doc(), screenRefNo);
  }
  if (!media) plat::log::printf(plat::LogLevel::Info, "screen %d: no rendition in the document", screenRefNo);
  return media ? media->renditionRefNo() : 0;
}

void LMZPDFPage::setAnnotationRenditionPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int, bool modify) {
  if (isClosing() || !a || !parse) return;
  const std::wstring name = wideOf(a->mediaClipName());
  bool wrote = false;
  if (!a->mediaClipPath().empty() && !a->mediaClipType().empty() && a->mediaClipRefNo() == 0) {
    const int h = handleFile(a->mediaClipPath());
    if (h == 0) {
      // A clip that cannot be embedded is not made: nothing to play.
      plat::log::printf(plat::LogLevel::Warning, "media clip %s cannot be read: nothing written",
                        a->mediaClipPath().c_str());
      return;
    }
    const int clip = parse->Annot_AddMediaClipDataObj(name.c_str(), a->mediaClipType().c_str(),
                                                      wideOf(a->mediaClipFileName()).c_str(), h);
    if (clip <= 0) {
      plat::log::printf(plat::LogLevel::Warning, "media clip %s: not made", a->mediaClipPath().c_str());
      return;
    }
    a->setMediaClipRefNo(clip);
    wrote = true;
  }
  if (a->mediaClipRefNo() > 0) {
    const std::wstring title = wideOf(a->screenTitle());
    double r = -1, g = -1, b = -1;
    if (a->screenShowBackgroundColor() && a->screenBackgroundColor() && a->screenBackgroundColor()->alpha() > 0.001) {
      const plat::Color c = *a->screenBackgroundColor();
      r = c.red() * 255, g = c.green() * 255, b = c.blue() * 255;
    }
    if (a->renditionRefNo() < 1) {
      // The captions of the file beside the clip, found in the annotation's
      // stretch of the page's text.
      RenditionSubtitles captions;
      if (!a->mediaClipPath().empty())
        captions = LMSRTParser::parse(captionPathOf(a->mediaClipPath()), parse, annotationPageNo(a), a->startCaret(),
                                      a->endCaret());
      GList list;
      for (const std::unique_ptr<MediaSubtitleInfo> &caption : captions) list.append(caption.get());
      const int rendition = parse->Annot_AddRenditionObj(
          a->mediaClipRefNo(), name.c_str(), a->screenMode(), a->screenShowPlayerControl() ? 1 : 0, a->screenWidth(),
          a->screenHeight(), a->screenPosition(), a->screenShowTitleBar(), title.c_str(), r, g, b,
          captions.empty() ? nullptr : &list);
      if (rendition > 0) {
        a->setRenditionRefNo(rendition);
        wrote = true;
      }
    } else {
      wrote = parse->Annot_UpdateRenditionObj(a->renditionRefNo(), a->mediaClipRefNo(), name.c_str(), a->screenMode(),
                                              a->screenShowPlayerControl() ? 1 : 0, a->screenWidth(), a->screenHeight(),
                                              a->screenPosition(), a->screenShowTitleBar(), title.c_str(), r, g, b,
                                              1) > 0 ||
              wrote;
    }
  }
  if (wrote) markModified(modify);
}

void LMZPDFPage::setAnnotationRenditionActionPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo,
                                                             bool modify) {
  if (isClosing() || !a || !parse || a->renditionRefNo() <= 0) return;
  const int i = parse->Annot_FindAnnot(refNo);
  if (i < 0) return;
  if (modify) parse->Annot_RemoveAction(i, nullptr);
  parse->Annot_SetRenditionAction(i, a->renditionRefNo(), 0, opPlay, nullptr, nullptr);
  if (!a->pageOpenAction().empty())
    parse->Annot_SetRenditionAction(i, a->renditionRefNo(), refNo, opPlayAfterPageEvent, a->pageOpenAction().c_str(),
                                    nullptr);
  if (!a->pageCloseAction().empty())
    parse->Annot_SetRenditionAction(i, 0, refNo, opStop, a->pageCloseAction().c_str(), nullptr);
  // The actions the model's links stood for are replaced.
  if (a->refNo() == refNo) forgetEngineActions(a, true);
  markModified(modify);
}

void LMZPDFPage::setAnnotationPosterPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify) {
  if (isClosing() || !a || !parse) return;
  const int i = parse->Annot_FindAnnot(refNo);
  if (i < 0) return;
  int poster = a->posterRefNo();
  if (poster <= 0) {
    poster = 0;
    const long source = a->posterSourceType();
    const std::string path = source == 1 ? a->mediaClipPath() : a->posterPath();
    if (source == 2 && endsWithPdf(path)) {
      poster = parse->ImportPDFPageAsXForm(path.c_str(), pageNo(), 0, nullptr);
    } else if (source == 2) {
      if (plat::ImageRef image = shimkit::imageWithContentsOfFile(path)) {
        const int h = handleImageColorKey(image, std::nullopt);
        if (h != 0) poster = parse->CreateImageObj(h, nullptr);
      }
    } else if (source == 1) {
      if (plat::ImageRef picture = pictureOfClip(path, a->mediaClipType())) {
        const int h = handleImageColorKey(picture, std::nullopt);
        if (h != 0) poster = parse->CreateImageObj(h, nullptr);
      }
    }
    if ((source == 1 || source == 2) && poster <= 0) {
      // The existing icon stays rather than being removed by a poster that
      // did not load.
      plat::log::printf(plat::LogLevel::Warning, "poster %s does not load: the icon stays", path.c_str());
      return;
    }
  }
  if (poster == parse->Annot_GetAppearanceImageRefNo(i, "I")) return;
  parse->Annot_SetAppearanceTextPosition(i, 1);
  parse->Annot_SetAppearanceImageRefNo(i, poster, 0, "I");
  if (modify) setImageInfo(a);
  if (a->posterRefNo() != poster) a->setPosterRefNo(poster);
  markModified(modify);
}

void LMZPDFPage::setAnnotationScreenPartRefNoModify(const std::shared_ptr<LMAnnotation> &a, int refNo, bool modify) {
  setAnnotationRenditionPartRefNoModify(a, refNo, modify);
  setAnnotationRenditionActionPartRefNoModify(a, refNo, modify);
  setAnnotationPosterPartRefNoModify(a, refNo, modify);
}
