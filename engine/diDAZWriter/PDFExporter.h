// The editing façade of one open document over its writer: temporary
// streams and encoder chains that turn bytes into finished stream objects,
// a table of integer handles under which streams and chains cross the
// engine's façade, the catalog's /AcroForm, and saving (incrementally, with
// an optional save-history record, or as a full rewrite).
//
// Locking: the document operations take no lock; their callers hold the
// document mutex. The handle operations lock the document mutex (docMutex,
// not recursive) as listed at each; the handle table has a lock of its own,
// taken alone by MapHandle and UnmapHandle and always after the document
// mutex by the others, and nothing is called out while it is held.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CachedBlockStream;
class CEncoder;
class CFileBlockCache;
class Dict;
class GString;
class Object;
class PDFDoc;
class PDFTextExporter;
class Stream;
class XBuffer;
class XDiDAZIncrementalWriter;
class XDiDAZWriter;
class XPDObj;
class XPDObjPrivateUpdateInfo;

// Handles from here up are given out by the exporter; below, callers
// choose them.
constexpr int firstExporterHandle = 1000;

class PDFExporter {
public:
  // tempDirA (copied) may be NULL for the engine's folder; then Init.
  PDFExporter(GString *tempDirA, XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA);
  ~PDFExporter();
  PDFExporter(const PDFExporter &) = delete;
  PDFExporter &operator=(const PDFExporter &) = delete;

  // Binds the writer (NULL: none) and its document, with a new text writer
  // when a writer is given; a new shared block store is made at its next
  // use. Returns 1.
  int Init(XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA);
  // Forgets writer, document and save-history record and deletes the text
  // writer. Returns 0.
  int Close();

  const char *GetTempDir();
  XDiDAZWriter *GetWriter() const { return writer; }
  // The text writer; NULL while no writer is bound.
  PDFTextExporter *GetTextExporter() const { return textExporter.get(); }
  PDFDoc *GetDocument() const { return document; }
  int GetWritePrivateInfo() const { return writePrivateInfo; }
  void SetWritePrivateInfo(int on) { writePrivateInfo = on; }
  XPDObjPrivateUpdateInfo *GetUpdateInfo() const { return updateInfo; }
  int GetEncryptTempFiles() const { return encryptTempFiles; }

  // The document mutex of the exporter's creator (not owned).
  void SetDocMutex(std::mutex *m) { docMutex = m; }
  void LockDoc();
  void UnlockDoc();
  // Progress of the saves; 0 from the procedure stops a save.
  void SetShowProgressProc(int (*proc)(void *, long, long), void *data) {
    progressProc = proc;
    progressData = data;
  }

  // Temporary streams.
  CFileBlockCache *GetTempFileBlockCache();
  // A new empty growable stream with a file of its own; dict is taken over
  // (NULL: an empty dictionary of the document, or a null object).
  CachedBlockStream *NewTempStream(Object *dict, int memoryMB, int blockSize);
  static unsigned int CachedBlockStream_Write(void *str, const unsigned char *data, unsigned int len);
  static void CachedBlockStream_Init(void *str);
  // A callback buffer writing into str (the buffer owns its record, not
  // the stream).
  XBuffer *CreateStreamOutputXBuffer(CachedBlockStream *str);

  // Encoder chains, ending in a sink on a block stream; a chain is
  // referred to by its first stage.
  CEncoder *OpenStreamEncoder(CachedBlockStream *str, int flate);
  // On a new stream of the shared store; dict as for NewTempStream.
  CEncoder *OpenStreamEncoder(Object *dict, int flate);
  // Closes and deletes the chain; the finished stream (readable decoded,
  // written encoded), or NULL when it failed.
  Stream *CloseStreamEncoder(CEncoder *chain);
  Dict *GetDictFromStreamEncoder(CEncoder *chain);
  // Closes and deletes the chain and its stream; 0 for NULL.
  int DeleteStreamEncoder(CEncoder *chain);
  // An image XObject stream with its chain: width, height, bits per pixel
  // (1, 4, 8, else RGB), JPEG mode (1: the caller feeds JPEG data, 2 and
  // up: JPEG-encoded), colour-key mask, RGB palette and its entry count,
  // soft-mask object number, fast Flate. NULL without writer or document,
  // or for bad arguments.
  CEncoder *OpenImageStreamEncoder(Object *dict, int width, int height, int bpp, int jpegMode, int *mask,
                                   unsigned char *palette, int nPalette, int sMask, int fast);

  // The catalog's /AcroForm as a writer object with a /Fields array; NULL
  // when the catalog is not a dictionary.
  XPDObj *PrepareAcroForm();

  // Handles. Mapping 1 to 999 uses the handle given (hiding an earlier
  // mapping until the newer is removed); any other value takes the next
  // exporter handle. 0 when no handle is left.
  int MapHandle(void *obj, int handle);
  void *UnmapHandle(int handle, int remove);
  unsigned int Stream_GetLength(int handle);
  int Stream_GetData(int handle, unsigned char *buf, int n);
  // Removes the mapping; a stream under an exporter handle is deleted.
  int Stream_Delete(int handle);
  // A gmalloc'd copy of a string value, or NULL.
  char *Stream_GetStringValue(int handle, const char *key);
  GString *Stream_GetNameValue(int handle, const char *key);
  int StreamEncoder_Create(int flate);
  int StreamEncoder_PutData(int handle, unsigned char *data, int n);
  int StreamEncoder_Delete(int handle);
  // Takes value over in every case; an empty or NULL value only removes
  // the key.
  int StreamEncoder_SetStringValue(int handle, const char *key, GString *value);
  int StreamEncoder_SetNameValue(int handle, const char *key, const char *name);
  int StreamEncoder_CreateImageStream(int width, int height, int bpp, int jpegMode, int *mask, unsigned char *palette,
                                      int nPalette, int sMask, int fast);

  // Saving. 1 on success, 0 on failure; a failed save leaves the opened
  // file as it was.
  int SaveIncremental(const char *path, int history);
  // 1 when path names the document's own file: the same text, or another
  // spelling of it or a link to it.
  int IsSameFileName(const char *path);
  // A full writer on the document's bytes (source NULL) or on a file; the
  // caller closes it with CloseWriter.
  XDiDAZWriter *OpenWriter(const char *source, const char *password, int clean, int objStreams);
  // 1 (path given) or a new exporter handle of a stream holding the file;
  // 0 on failure.
  int SaveWriter(XDiDAZWriter *w, const char *path);
  int CloseWriter(XDiDAZWriter *w);
  // A compacted full rewrite with object streams; what SaveWriter returns.
  // The password opens the source (the exporter's document when NULL).
  int Compact(const char *source, const char *target, int compact, const char *password = nullptr);
  // Places record under key in the catalog's /PieceInfo; NULL (the record
  // not taken) when private records are off or the catalog is no
  // dictionary.
  XPDObj *CreatePrivatePieceInfo(const char *key, XPDObj *record);

private:
  void *lookupHandle(int handle);
  // True when path is the file the given document reads.
  static bool namesFileOf(PDFDoc *doc, const char *path);
  void removeHistoryKeys(XDiDAZWriter *w);
  CachedBlockStream *writeUpdate(XDiDAZIncrementalWriter *iw, int history);

  int writePrivateInfo = 1;
  XPDObjPrivateUpdateInfo *updateInfo = nullptr;
  PDFDoc *document = nullptr;
  int tempMemoryMB = 1;
  int encryptTempFiles = 0;
  CFileBlockCache *tempBlockCache = nullptr;
  int tempStreamCount = 0;
  // Each handle's mappings, the newest last.
  std::unordered_map<int, std::vector<void *>> handles;
  std::mutex handleMutex;
  int nextHandle = firstExporterHandle;
  std::string tempDir;
  XDiDAZWriter *writer = nullptr;
  std::unique_ptr<PDFTextExporter> textExporter;
  std::mutex *docMutex = nullptr;
  int (*progressProc)(void *, long, long) = nullptr;
  void *progressData = nullptr;
};
