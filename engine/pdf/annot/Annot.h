// One annotation or form widget of a page as the engine keeps it: subtype,
// rectangle, flags (the /F flags and bits of the engine's own), border,
// colour, link quadrilaterals, appearance and its state, optional-content
// membership and the actions of its triggers. The constructor reads the
// dictionary once; the annotation and form managers read and change the
// record's fields directly and keep it in step with their edits.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/action/LinkAction.h"
#include "pdf/annot/AnnotBorderStyle.h"
#include "pdf/core/ExporterHooks.h"
#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/RefPtr.h"

class Array;
class Dict;
class Gfx;
class GfxFontDict;
class GfxFormXObject;
class OptionalContentMembershipDict;
class PDFDoc;
class XRef;
struct AppearanceContext;

// The /F flags (bits 0 to 11).
enum : int {
  annotFlagInvisible = 0x1,
  annotFlagHidden = 0x2,
  annotFlagPrint = 0x4,
  annotFlagNoZoom = 0x8,
  annotFlagNoRotate = 0x10,
  annotFlagNoView = 0x20,
  annotFlagReadOnly = 0x40,
  annotFlagLocked = 0x80,
  annotFlagToggleNoView = 0x100,
  annotFlagLockedContents = 0x200,
  annotFlagsPDF = 0xfff
};

// Bits of the engine's own above them, never written to /F.
enum : int {
  annotFlagEditable = 0x1000,    // being edited as a view of its own: drawn when printing or asked for
  annotFlagBackground = 0x2000,  // the page's link layer (Link, Screen, Movie, RichMedia, link stamps)
  annotFlagSubordinate = 0x4000, // a popup or a note on another annotation: never drawn
  annotFlagReply = 0x8000,       // a reply note
  annotFlagNoDisplay = 0x10000,  // never drawn
  annotFlagTogglable = 0x20000   // a toggle-layer trigger
};

// The actions of an annotation's triggers: "/" for the main action, the
// /AA keys, rich-media conditions. A key may come twice; a lookup finds the
// entry added last.
class AnnotActionTable {
public:
  void add(const char *trigger, RefPtr<LinkAction> action) { entries.emplace_back(trigger, std::move(action)); }
  // NULL when no entry has that key.
  LinkAction *lookup(const char *trigger) const;
  int getLength() const { return (int)entries.size(); }
  const std::string &getKey(int i) const { return entries[(size_t)i].first; }
  LinkAction *getAction(int i) const { return entries[(size_t)i].second.get(); }

private:
  std::vector<std::pair<std::string, RefPtr<LinkAction>>> entries;
};

class Annot {
public:
  // Reads the annotation dictionary; displayOnly skips the action table.
  // ref is a synthetic negative pair for a direct dictionary.
  Annot(PDFDoc *docA, Dict *dict, Ref *refA, int pageNumA, int displayOnly);
  ~Annot();
  Annot(const Annot &) = delete;
  Annot &operator=(const Annot &) = delete;

  int isOk() const { return ok; }
  Ref getRef() const { return ref; }
  // The subtype, "" when there is none.
  const char *getType() const { return type ? type->getCString() : ""; }
  bool isType(const char *name) const;
  int getFlags() const { return flags; }
  int getPageNum() const { return pageNum; }
  AnnotBorderStyle *getBorderStyle() { return borderStyle.get(); }
  // The box an annotation without an appearance of its own is drawn in from
  // its dictionary (where its points are, whatever its /Rect says); false
  // when it has an appearance or is not drawn that way.
  bool getDrawnFromDictionaryBox(double box[4]);
  double getXMin() const { return xMin; }
  double getYMin() const { return yMin; }
  double getXMax() const { return xMax; }
  double getYMax() const { return yMax; }

  // The annotation dictionary fetched anew; null for a direct one.
  Object *getObject(Object *out);

  // Draws the appearance (or a link's border) through the interpreter,
  // unless the flags, the optional content or the printing mode hide it;
  // apEntry names another entry of /AP to draw; includeHidden draws it
  // even when /F says Hidden.
  void draw(Gfx *gfx, int printing, int ignoreNoZoom, int includeEditable, const char *apEntry = nullptr,
            int includeHidden = 0);

  // The annotation's colour by subtype; 1 when it has one (the outputs
  // are left alone otherwise).
  int getColor(Dict *dict, double *r, double *g, double *b);
  // FieldLookup as a member.
  Object *fieldLookup(Dict *dict, Dict *defaults, const char *key, Object *out);

  // Rebuilds the action table from the dictionary; the number of entries.
  int parseActions(Dict *dict);

  // Visibility and appearance.
  // 0 only when the optional content evaluates the membership as hidden.
  int evalOCObject();
  // 0 when Hidden or NoView is set.
  int isVisible() const;
  int isNoZoom() const { return flags & annotFlagNoZoom; }
  // Whether the annotation draws an appearance of its own when shown in
  // this mode.
  int needsAppearance(int printing) const;
  int hasAppearance() const { return !appearance.isNone(); }
  // A copy of obj replaces appearanceOff (which 0), appearanceOn (1) or the
  // drawn appearance (anything else); nothing for a NULL obj.
  void setAppearance(Object *obj, int which);
  // Removes the nested appearance forms under /AP key through the writer;
  // how many were removed (0 to 2).
  int removeAppearance(Dict *dict, const char *key);
  void setApperanceName(const char *name);
  // A copy of text (NULL clears it) shown instead of the field's value,
  // in red when red is set; returns the copy.
  GString *setFormattedValue(GString *text, int red);

  // Buttons.
  // A new string: /AS (fromAS) or the first /AP /N state but "Off"; NULL for
  // other subtypes or without one.
  GString *getBtnState(int fromAS);
  void setBtnState(Dict *dict, const char *state);
  // The check shape (0 to 7) of /MK /CA, -1 without a caption.
  int getBtnShape();
  int getBtnTextPosition();

  // The image that belongs to the annotation ("DIDAZ_IMAGE").
  static int hasImageObj(Dict *dict);
  static Object *getImageObj(Dict *dict, Object *out);
  static Object *getImageStreamObj(Dict *dict, Object *out);
  // Takes image over; NULL removes the entry.
  static void setImageObj(Dict *dict, Object *image);

  // The action of a trigger ("/" or NULL or "" for the main one); NULL
  // when there is none.
  LinkAction *getAction(const char *trigger);

  // Draws the normal appearance of a markup annotation from dict (the
  // managers' writable copy) into appearance, writing only /Rect and /RD
  // into dict. formDict is the catalog's /AcroForm (NULL: none), for
  // inherited /DA and the fonts of /DR; fit lets Ink and FreeText fit the
  // rectangle to what they draw; pageRotation is the turn of the
  // annotation's page in degrees; stateName NULL asks for the normal
  // appearance. A non-null exporterA is kept for later calls; with one the
  // stream is encoded through it. 1 when a new appearance was made; 0 when
  // the annotation is refused (nothing changed) or no stream could be made
  // (no appearance is left).
  int generateAppearance(Dict *dict, Dict *formDict, int fit, AppearanceExporter *exporterA, int pageRotation,
                         const char *stateName);

  // Content pieces appended to appearanceBuffer (made when missing).
  // The colour operator of a colour array for filling or stroking; adjust
  // > 0 lightens and < 0 darkens (reversed for CMYK).
  void setColor(Array *colour, int fill, int adjust);
  // A circle counter-clockwise from its right end, filled or closed and
  // stroked.
  void drawCircle(double cx, double cy, double r, int fill);
  // The light and dark halves of a beveled or inset round border.
  void drawCircleTopLeft(double cx, double cy, double r);
  void drawCircleBottomRight(double cx, double cy, double r);
  // Without fill and stroke the path is left open for the caller to paint.
  void drawEllipse(double cx, double cy, double rx, double ry, int fill, int stroke);
  // The /LE ending at the first point of line (x1 y1 x2 y2); the rectangle
  // grows to contain it.
  void drawArrow(const double *line, const char *ending, double width, int fill);

  // Geometry. dict is the annotation's own (writable) dictionary; only its
  // entries and the cached rectangle (and a link's quadrilaterals) change.
  // Shifts rectangle and points; 1.
  int move(Dict *dict, double dx, double dy);
  // Fits the points (or the inner box of Square, Circle, FreeText) into
  // the box of the two corners; 0 for subtypes without points.
  int setPathBBox(Dict *dict, double x0, double y0, double x1, double y1);
  // The box of the points (or the inner box); the outputs are written only
  // as far as points are found. 0 for subtypes without points.
  int getPathBBox(Dict *dict, double *x0, double *y0, double *x1, double *y1);
  int getPathNum(Dict *dict);
  // The number of points of path n, copied as x, y pairs into buf when it
  // is given (size it from a call without buf).
  int getPathPoints(Dict *dict, int n, double *buf);
  // Stores count points (2 * count doubles); 0 for subtypes without points.
  int setPathPoints(Dict *dict, double *pts, int count, int replace);
  int setRect(Dict *dict, double x0, double y0, double x1, double y1);

  // Look and text, edited in dict (the annotation's own). A colour with a
  // negative component means none (removed where the subtype allows).
  int setBorderStyle(Dict *dict, int typeA, double width, double *dash, int dashCount);
  int setBorderEffect(Dict *dict, int cloudy, double intensity);
  double getTransparency(Dict *dict);
  int setTransparency(Dict *dict, double opacity);
  // The border colour of the subtype (the text colour for free text).
  int setColor(Dict *dict, double r, double g, double b);
  int getInnerColor(Dict *dict, double *r, double *g, double *b);
  int setInnerColor(Dict *dict, double r, double g, double b);
  // A new string or NULL.
  GString *getFontName(Dict *dict);
  // With an exporter the font is prepared as a resource first.
  int setFontName(Dict *dict, GString *name, AppearanceExporter *exporterA);
  double getFontSize(Dict *dict);
  int setFontSize(Dict *dict, double size);
  int getTextColor(Dict *dict, double *r, double *g, double *b);
  int setTextColor(Dict *dict, double r, double g, double b);
  // 0 left, 1 centred, 2 right (3 justified in DS only).
  int getQuadding(Dict *dict);
  int setQuadding(Dict *dict, int q);
  int getTextRotate(Dict *dict);
  // Free text turns its /RD margins along; angles are kept in 0 to 359
  // (a stamp stores the angle as given). 0 for other subtypes.
  int setTextRotate(Dict *dict, int degrees);
  // Line endings of lines and polylines: a new string or NULL.
  GString *getArrow(Dict *dict, int end);
  int setArrow(Dict *dict, const char *start, const char *end);
  // Both take their string over.
  int setContents(Dict *dict, GString *text);
  int setModifiedTime(Dict *dict, GString *date);

  // Form widgets. Writes the normal appearance of a widget from its field's
  // value and its /MK into appearance (buttonState -1, a check box's state
  // taken from the value), appearanceOn (1) or appearanceOff (0). Text
  // needs the exporter's text writer; without an exporter the stream keeps
  // a copy of its bytes. 1 when a stream was stored; 0 for an annotation
  // that is no widget or when no stream could be made (the slot is left as
  // it was).
  int generateFieldAppearance(Dict *fieldDict, Dict *widgetDict, Dict *acroForm, AppearanceExporter *exporterA,
                              int buttonState);
  // One text value laid into the widget; maxLen < 0 makes a comb of -maxLen
  // cells.
  void drawText(GString *text, GString *da, GfxFontDict *fontDict, int multiline, int maxLen, int quadding,
                int markedContent, int rotation, int bordered, Object *fontResources);
  // The visible rows of a list box from topIndex on, selected rows
  // highlighted.
  void drawListBox(GString **items, int *selected, int count, int topIndex, GString *da, GfxFontDict *fontDict,
                   int quadding, int rotation, Object *fontResources);
  // The mark of a checked box or selected radio button for the caption's
  // first character, in the DA's fill colour.
  void drawCheck(GString *caption, GString *da, int rotation, int bordered);

  // Drops the parsed appearance and anything drawn from it, so that the
  // next drawing reads the appearance again.
  void releaseAppearanceForm();

  // The record, as the managers and generators read and change it.
  PDFDoc *doc;
  XRef *xref;
  Ref ref;
  std::unique_ptr<GString> type;
  std::unique_ptr<GString> appearanceStateName;
  std::unique_ptr<GString> appearanceName;
  Object appearance;
  Object appearanceOn;
  Object appearanceOff;
  RefPtr<GfxFormXObject> appearanceForm;
  std::unique_ptr<GString> appearanceBuffer;
  double xMin, yMin, xMax, yMax;
  int flags;
  std::unique_ptr<AnnotBorderStyle> borderStyle;
  RefPtr<OptionalContentMembershipDict> optionalContent;
  int ok;
  int pageNum;
  std::unique_ptr<AnnotActionTable> actions;
  AppearanceExporter *exporter;
  std::unique_ptr<GString> formattedValue;
  int formattedValueRed;

private:
  // The catalog's /AcroForm dictionary, NULL without one.
  Dict *acroFormDict() const;
  // Left, bottom, right and top margins of the inner box; exactRD takes /RD
  // only when it has four entries.
  void innerMargins(Dict *dict, double m[4], bool exactRD);
  double lineMargin() const;
  void storeRect(Dict *dict);
  // The box (and points) of the subtitles on this page of a Screen's
  // rendition; false when there are none.
  bool subtitleBox(double *x0, double *y0, double *x1, double *y1, std::vector<double> *points);
  // Background and border of a widget from /MK; whether a border was drawn.
  int drawWidgetBorder(Dict *mk, Dict *fieldDict, const char *ft, int ff, int *rotation);
  void drawPushButton(Dict *mk, Object *resources, GString *da, GfxFontDict *fontDict, int rotation, int bordered,
                      Object *fontResources);
  void drawChoice(Dict *fieldDict, Dict *acroForm, int ff, GString *da, GfxFontDict *fontDict, int rotation,
                  int bordered, Object *fontResources);
  // The text writer of the exporter, NULL without one.
  AppearanceTextWriter *textWriter() const { return exporter ? exporter->getTextWriter() : nullptr; }
  void readRect(Dict *dict);
  void drawTextMarkup(Dict *dict, AppearanceContext *ctx);
  // Square, Circle, Polygon, PolyLine, Line and Ink.
  void drawShape(Dict *dict, AppearanceContext *ctx);
  void drawInk(Dict *dict, AppearanceContext *ctx);
  void drawBoxShape(Dict *dict, AppearanceContext *ctx);
  void drawPolyShape(Dict *dict, AppearanceContext *ctx);
  void drawLineShape(Dict *dict, AppearanceContext *ctx);
  void strokeColour(AppearanceContext *ctx, bool cloudy);
  void growRect(double d);
  // Text, FileAttachment, Sound, Caret, Link, Stamp and Screen.
  void drawIcons(Dict *dict, AppearanceContext *ctx);
  void drawIcon(Dict *dict, const char *name, AppearanceContext *ctx);
  void drawLinkBorder(Dict *dict, AppearanceContext *ctx);
  void drawImageStamp(Object *image, AppearanceContext *ctx);
  void drawButtonStyle(Dict *dict, Dict *mk, AppearanceContext *ctx);
  void drawCaption(GString *caption, GString *fontName, double fontSize, const double *fill, const double *captionBox,
                   AppearanceContext *ctx);
  void readBorder(Dict *dict);
  void readQuadPoints(Dict *dict, double **quads, int *quadCount);
  void readAppearance(Dict *dict);
  void setInternalFlags(Dict *dict);
  // The box an annotation is drawn in; noRotate is the argument for the
  // interpreter.
  void drawBox(Gfx *gfx, int printing, int ignoreNoZoom, double box[4], int *noRotate);
  // FreeText and Redact.
  void drawFreeText(Dict *dict, AppearanceContext *ctx);
  void drawRedact(Dict *dict, AppearanceContext *ctx);
  // The appearance the generator makes from the dictionary, for an
  // annotation drawn without one of its own.
  void makeDrawnForm();
  // The parsed normal appearance, else (once) the one made from the
  // dictionary; under the document's lock.
  void loadForms();

  // What makeDrawnForm made, in memory only (a save writes nothing of it),
  // and the rectangle it fills; tried once until the appearance changes.
  RefPtr<GfxFormXObject> drawnForm;
  double drawnRect[4] = {0, 0, 0, 0};
  bool drawnTried = false;
  // A direct annotation dictionary, kept for makeDrawnForm.
  Object directDict;
  // The text writer of a drawing made from the dictionary, which has no
  // exporter; NULL otherwise.
  AppearanceTextWriter *drawnTextWriter = nullptr;
};

// The largest automatic font sizes of generated text (0: no bound): single
// lines and captions, and multi-line text and list boxes. The form manager
// sets them.
extern double g_dMaxAutoFontSizeS;
extern double g_dMaxAutoFontSizeM;

// The number of components of a colour array converted to RGB (1 gray,
// 3 RGB, 4 CMYK), 0 for any other length or object; outputs are left alone
// for elements that are no numbers.
int getRGBColor(const Object &array, double *r, double *g, double *b);

// The captions of the eight check shapes ("3" "4" "l" "8" "u" "n" "H" "m");
// index 0 for any index outside them.
const char *Annot_BtnGetSahpeCaption(int index);
// The shape of a caption, 0 for one that is none of them.
int Annot_BtnGetSahpeNo(const char *caption);
