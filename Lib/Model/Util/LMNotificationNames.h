// The names of the notifications the player posts and observes, in one place
// so that a poster and its observers cannot drift apart by a letter. The
// strings are what hosts and stored scripts already match, so they never
// change; a misspelt one ("PageLoadComplate") stays misspelt.
#pragma once

namespace lmnote {

// Per-document base names: posted and observed as the document's
// postName(base), the base followed by the document identifier.
inline constexpr const char kPageLoadComplate[] = "PageLoadComplate";
inline constexpr const char kPageViewOneTap[] = "PageViewOneTap";
inline constexpr const char kPageViewOneTapRequest[] = "PageViewOneTapRequest";
inline constexpr const char kDeselectOneTap[] = "DeselectOneTap";
inline constexpr const char kTextSelectionViewOneTap[] = "TextSelectionViewOneTap";
inline constexpr const char kSelectedView[] = "SelectedView";
inline constexpr const char kDeselectedView[] = "DeselectedView";
inline constexpr const char kSelectionBegin[] = "SelectionBegin";
inline constexpr const char kSelectionEnd[] = "SelectionEnd";
inline constexpr const char kReloadSelection[] = "ReloadSelection";
inline constexpr const char kScrollLock[] = "ScrollLock";
inline constexpr const char kGoAnnotationView[] = "GoAnnotationView";
inline constexpr const char kKeyboardShow[] = "KeyboardShow";
inline constexpr const char kAnnotationTouchBegin[] = "AnnotationTouchBegin";
inline constexpr const char kAnnotationTouchDown[] = "AnnotationTouchDown";
inline constexpr const char kAnnotationTouchMoved[] = "AnnotationTouchMoved";
inline constexpr const char kAnnotationTouchUp[] = "AnnotationTouchUp";
inline constexpr const char kAnnotationTouchEnd[] = "AnnotationTouchEnd";
inline constexpr const char kAnnotationTouchCancel[] = "AnnotationTouchCancel";
inline constexpr const char kDisplayAddedAnnotation[] = "DisplayAddedAnnotation";
inline constexpr const char kDisplayAddedHighlightMarkupAnnotationParam[] =
    "DisplayAddedHighlightMarkupAnnotationParam";
inline constexpr const char kModifiedAnnotation[] = "ModifiedAnnotation";
inline constexpr const char kModifiedAnnotationPath[] = "ModifiedAnnotationPath";
inline constexpr const char kRemovedAnnotation[] = "RemovedAnnotation";
inline constexpr const char kReloadPath[] = "ReloadPath";
inline constexpr const char kIntersectionRedraw[] = "IntersectionRedraw";
inline constexpr const char kDidScrap[] = "DidScrap";
inline constexpr const char kDIDAZNamedAction[] = "DIDAZNamedAction";
inline constexpr const char kViewEnable[] = "ViewEnable";
inline constexpr const char kViewDisable[] = "ViewDisable";
inline constexpr const char kLoadedScreen[] = "LoadedScreen";
inline constexpr const char kUnloadedScreen[] = "UnloadedScreen";
inline constexpr const char kPlayDidFinished[] = "PlayDidFinished";
inline constexpr const char kDoNextPlay[] = "DoNextPlay";
inline constexpr const char kDoNextAutoAudioPlay[] = "DoNextAutoAudioPlay";
inline constexpr const char kDoPrevAutoAudioPlay[] = "DoPrevAutoAudioPlay";
inline constexpr const char kAudioPlay[] = "AudioPlay";
inline constexpr const char kAudioPause[] = "AudioPause";
inline constexpr const char kAudioResume[] = "AudioResume";
inline constexpr const char kAudioStop[] = "AudioStop";
inline constexpr const char kAudioFinished[] = "AudioFinished";

// What postName answers for a document that has no identifier yet.
inline constexpr const char kPostNameError[] = "PostNameError";

// Process-wide names, posted as they stand.
inline constexpr const char kOpenCompletion[] = "openCompletion";
inline constexpr const char kPopupedPlayer[] = "popupedPlayer";
inline constexpr const char kDismissedPlayer[] = "dismissedPlayer";
inline constexpr const char kMouseSetFocus[] = "MouseSetFocus";
inline constexpr const char kMouseKillFocus[] = "MouseKillFocus";
inline constexpr const char kAutoPlayStartByPresenter[] = "AutoPlayStartByPresenter";
inline constexpr const char kHandyTextZOOM[] = "HandyTextZOOM";
inline constexpr const char kPlayerViewDismissed[] = "PlayerViewDismissed";
inline constexpr const char kDownloadOpenStart[] = "downloadOpenStart";
inline constexpr const char kOpenProgress[] = "openProgress";
inline constexpr const char kDownloadOpenEnd[] = "downloadOpenEnd";
inline constexpr const char kFastOpenTotalLength[] = "fastOpenTotalLength";
inline constexpr const char kHttpPDFOpenError[] = "httpPDFOpenError";
inline constexpr const char kFastOpenStart[] = "fastOpenStart";
inline constexpr const char kFastOpenEnd[] = "fastOpenEnd";
inline constexpr const char kFastBlockError[] = "fastBlockError";

} // namespace lmnote
