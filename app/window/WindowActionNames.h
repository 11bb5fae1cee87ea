// The names of the actions keys, menus and buttons send, in one place so
// that a key map, a menu and the dispatcher that runs the action cannot
// drift apart by a letter. Scripts and tests send the same strings, so they
// never change; a misspelt one ("contiuousOnePage") stays misspelt.
#pragma once

namespace windowaction {

// The application's: its menu, and the shortcuts it runs itself.
inline constexpr const char kTerminate[] = "terminate";
inline constexpr const char kOpenDocument[] = "openDocument";
inline constexpr const char kShowHelp[] = "showHelp";
inline constexpr const char kOrderFrontStandardAboutPanel[] = "orderFrontStandardAboutPanel";
inline constexpr const char kPerformClose[] = "performClose";
inline constexpr const char kSaveDocument[] = "saveDocument";
inline constexpr const char kSaveDocumentAs[] = "saveDocumentAs";
// Menu items that no dispatcher here runs: the platform's, or hidden.
inline constexpr const char kDuplicateDocument[] = "duplicateDocument";
inline constexpr const char kRenameDocument[] = "renameDocument";
inline constexpr const char kMoveDocument[] = "moveDocument";
inline constexpr const char kShare[] = "share";
inline constexpr const char kRunPageLayout[] = "runPageLayout";
inline constexpr const char kCut[] = "cut";
inline constexpr const char kCopy[] = "copy";
inline constexpr const char kPaste[] = "paste";
inline constexpr const char kPasteAsPlainText[] = "pasteAsPlainText";
inline constexpr const char kDelete[] = "delete";

// The window's: its shortcuts, toolbar buttons and side column.
inline constexpr const char kOnePage[] = "onePage";
inline constexpr const char kContiuousOnePage[] = "contiuousOnePage";
inline constexpr const char kTwoPage[] = "twoPage";
inline constexpr const char kContiuousTwoPage[] = "contiuousTwoPage";
inline constexpr const char kPageMode[] = "pageMode";
inline constexpr const char kBlackScreen[] = "blackScreen";
inline constexpr const char kInk[] = "ink";
inline constexpr const char kFitToWidth[] = "fitToWidth";
inline constexpr const char kFitToHeight[] = "fitToHeight";
inline constexpr const char kReplaceOpen[] = "replaceOpen";
inline constexpr const char kToggleLeftView[] = "toggleLeftView";
inline constexpr const char kFind[] = "find";
inline constexpr const char kFindNext[] = "findNext";
inline constexpr const char kFindPrev[] = "findPrev";
inline constexpr const char kToggleFullScreen[] = "toggleFullScreen";
inline constexpr const char kPrintDocument[] = "printDocument";
inline constexpr const char kAddBookmark[] = "addBookmark";

// The presenter's plain keys.
inline constexpr const char kPresenterEscape[] = "presenterEscape";
inline constexpr const char kPresenterMenu[] = "presenterMenu";
inline constexpr const char kSelectKeyboardMode[] = "selectKeyboardMode";
inline constexpr const char kSelectTouchMode[] = "selectTouchMode";
inline constexpr const char kSelectAnnotationMode[] = "selectAnnotationMode";
inline constexpr const char kAutoPlay[] = "autoPlay";

// The document view's: its keys and context menus.
inline constexpr const char kGoToNextPage[] = "goToNextPage";
inline constexpr const char kGoToPreviousPage[] = "goToPreviousPage";
inline constexpr const char kGoToFirstPage[] = "goToFirstPage";
inline constexpr const char kGoToLastPage[] = "goToLastPage";
inline constexpr const char kZoomIn[] = "zoomIn";
inline constexpr const char kZoomOut[] = "zoomOut";
inline constexpr const char kOnePageMode[] = "onePageMode";
inline constexpr const char kTwoPageMode[] = "twoPageMode";
inline constexpr const char kChangeViewMode[] = "changeViewMode";
inline constexpr const char kFit[] = "fit";
inline constexpr const char kFocusPageField[] = "focusPageField";
inline constexpr const char kStartSpeaking[] = "startSpeaking";
inline constexpr const char kStopSpeaking[] = "stopSpeaking";
inline constexpr const char kCopyText[] = "copyText";
inline constexpr const char kLookupInDictionary[] = "lookupInDictionary";
inline constexpr const char kHighlightAnnot[] = "highlightAnnot";
inline constexpr const char kDeleteAnnotation[] = "deleteAnnotation";

} // namespace windowaction
