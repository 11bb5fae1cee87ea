// Free functions that package engine calls for the player: the outline as
// one XML document, PDF text strings as UTF-8 or UCS-2, carets as plain
// integers (word, character) and the text between two of them, and a whole
// document downloaded into the engine object's spooled stream. Outputs are
// written only when the engine call answers 1.
//
// Text strings are decoded by their byte-order mark (FE FF, FF FE) or
// through PDFDocEncoding, where a tab becomes a space and CR or CR LF one
// line feed. Surrogate pairs are joined; a lone half becomes U+FFFD. The
// UCS-2 forms write characters beyond U+FFFF as their two units.
#pragma once

class DiDAZZezevo_lib;
class GString;
class UnicodeMap;

// Appends pdfStr decoded as above through map (nothing without one),
// XML-escaped when escape is set: characters up to U+0020 become spaces,
// the five markup characters entities.
void appendPDFText(UnicodeMap *map, GString *pdfStr, bool escape, GString *out);

// A new string: the XML header, <outlines>, an <outline> element per item
// (page, open flag, escaped title), </outlines>; each line ends with a line
// feed. Null without an engine.
GString *IOS_PDFZezevo_getOutlineXML(DiDAZZezevo_lib *engine);
// Append the decoded pdfStr to out; nothing when pdfStr has no data.
void IOS_PDFZezevo_getUTF8String(GString *pdfStr, GString *out);
void IOS_PDFZezevo_getUCS2String(GString *pdfStr, GString *out);
void IOS_PDFZezevo_getUCS2LEString(GString *pdfStr, GString *out);
// A new UTF-8 string, pdfStr deleted; null (pdfStr kept) when it has no
// data.
GString *IOS_PDFZezevo_getUTF8StringWithDeleteAlloc(GString *pdfStr);

// The caret nearest to a device point of the page at zoom percent, or to a
// page point; 1 with the caret in *word, *ch.
int IOS_PDFZezevo_findCaretPos(int page, double zoom, int x, int y, int *word, int *ch, DiDAZZezevo_lib *engine);
int IOS_PDFZezevo_findCaretPos(int page, double x, double y, int *word, int *ch, DiDAZZezevo_lib *engine);
// 1 with the caret's box.
int IOS_PDFZezevo_getCaretBox(int page, int word, int ch, double *x1, double *y1, double *x2, double *y2,
                              DiDAZZezevo_lib *engine);
// 1 with the first and last carets of line 1 to the count, each as two
// integers (word, character); either output may be null.
int IOS_PDFZezevo_getLineCaretPos(int page, int line, int *first, int *last, DiDAZZezevo_lib *engine);
// The text between the carets as a new UTF-8 string ending with a NUL byte
// counted in its length; null when nothing is selected.
GString *IOS_PDFZezevo_getTextInRange(int page, int fromWord, int fromChar, int toWord, int toChar,
                                      DiDAZZezevo_lib *engine);

// Writes the embedded file of link i of the page to path ("wb", in blocks
// of 131072 bytes); nothing is written when the link has no stream or the
// file cannot be made. Refuses (0, nothing written) while another page's
// links are locked: the index would name one of those. Links the caller
// locked on this page stay locked. 1 when the page's links were locked,
// else 0 (-1 for a page out of range).
int IOS_PDFZezevo_saveStreamToFile(const char *path, int page, int i, DiDAZZezevo_lib *engine);
// The destination page of link i of the page; 0 when none.
int IOS_PDFZezevo_getPageNumberWithLinkIndex(int page, int i, DiDAZZezevo_lib *engine);
// Annotation i's subtype, contents, author or subject as a new UTF-8
// string ending with a NUL byte counted in its length; null when absent.
GString *IOS_PDFZezevo_annot_GetType(int i, DiDAZZezevo_lib *engine);
GString *IOS_PDFZezevo_annot_GetContents(int i, DiDAZZezevo_lib *engine);
GString *IOS_PDFZezevo_annot_GetAuthor(int i, DiDAZZezevo_lib *engine);
GString *IOS_PDFZezevo_annot_GetSubject(int i, DiDAZZezevo_lib *engine);
// The thread's information entry the same way.
GString *IOS_PDFZezevo_getArticleInfo(int thread, const char *key, DiDAZZezevo_lib *engine);
// A text markup annotation from caret (fromWord, fromChar) to (toWord,
// toChar), added at the end of the locked annotation page; the engine's
// result.
int IOS_PDFZezevo_annot_AddTextMarkup(const char *type, int fromWord, int fromChar, int toWord, int toChar, int r,
                                      int g, int b, double opacity, const wchar_t *contents, const wchar_t *subject,
                                      int editable, DiDAZZezevo_lib *engine);

// Reads the document at url through the registered HTTP bridge into a new
// spooled stream of the engine object (cacheMB of memory, encrypted when
// asked), which OpenStream then opens; 0 when the whole body arrived, 1
// otherwise (no bridge, no answer, fewer bytes than the server announced,
// a store that fell short), the stream then deleted. The third argument
// has no effect.
int CreateHttpStream(DiDAZZezevo_lib *engine, const char *url, bool unused, int cacheMB, bool encrypt);
