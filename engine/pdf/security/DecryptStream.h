// Decrypts the data of one object of an encrypted document: its streams and,
// through a memory stream, its strings.
#pragma once

#include <memory>

#include "crypto/ARC4.h"
#include "pdf/stream/Stream.h"

class Rijndael;
class XRef;

class DecryptStream : public FilterStream {
public:
  // Takes strA over. fileKeyA holds keyLengthA bytes (at most 32 are used).
  DecryptStream(Stream *strA, const unsigned char *fileKeyA, CryptAlgorithm algoA, int keyLengthA, int objNumA,
                int objGenA);
  ~DecryptStream() override;

  // How a stream with dictionary streamDict is encrypted in a document with
  // the given /Encrypt dictionary: 0 when its data is stored as it stands
  // (an XMP /Metadata stream under /EncryptMetadata false, or an /Identity
  // or /None crypt filter named in its own /Filter); else 1, with *algo set
  // to the cipher of the crypt filter it names (unchanged otherwise).
  static int isEncryptedStream(Object *encryptDict, Dict *streamDict, CryptAlgorithm *algo);
  // The same with the /Encrypt dictionary of xref's trailer, looked up only
  // for streams that may be stored plain.
  static int isEncryptedStream(XRef *xref, Dict *streamDict, CryptAlgorithm *algo);

  Stream *copy() override;
  int getKind() override { return strWeird; }
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  int isBinary(int last = 1) override { return str->isBinary(last); }
  Stream *getUndecodedStream() override { return this; }
  GString *getPSFilter(int, const char *) override { return nullptr; }

private:
  int fillBuf();
  int readRaw(unsigned char *p, int n);

  unsigned char fileKey[32];
  int keyLength;
  CryptAlgorithm algo;
  int objNum, objGen;
  unsigned char objKey[32];
  int objKeyLength;

  // RC4 state.
  ARC4_KEY rc4;
  // AES state (CBC chaining lives in the cipher object).
  std::unique_ptr<Rijndael> aes;
  int ended;

  unsigned char buf[4096];
  unsigned char *bufPtr;
  unsigned char *bufEnd;
};
