// Embedded files: the /Filespec dictionary that names an embedded-file
// stream.
#pragma once

class Object;
class XDiDAZWriter;
class XPDObj;
class XRef;

// A new writer object holding a /Filespec dictionary: /Type /Filespec, /F
// the file name's bytes and /UF the wide file name (each only when given,
// not empty), /Desc the description (only when not empty) and /EF /F data
// (a reference or writer-held object of the embedded-file stream). Wide
// strings are written as UTF-16BE with the FE FF mark, characters above
// U+FFFF left out. NULL when the writer makes no object.
XPDObj *MakeEmbeddedFilespec(XDiDAZWriter *writer, XRef *xref, const char *fileName, const wchar_t *wideFileName,
                             const wchar_t *description, Object *data);
