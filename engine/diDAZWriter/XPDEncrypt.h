// Standard password encryption of written output: the encryption
// dictionary's values for revisions 2 to 6 (RC4 with 40- to 128-bit keys,
// AES-128, AES-256) and the per-object encryption of strings and streams.
// Passwords are used while SetPasswd computes and are not kept.
#pragma once

#include <string>

class CachedBlockStream;
class Stream;
class XBuffer;

enum XCryptAlgorithm : int { xcryptRC4 = 0, xcryptAES128 = 1, xcryptAES256 = 2 };

class XPDEncrypt {
public:
  // 128-bit RC4 with random passwords and a new identifier.
  XPDEncrypt();
  virtual ~XPDEncrypt();
  XPDEncrypt(const XPDEncrypt &) = delete;
  XPDEncrypt &operator=(const XPDEncrypt &) = delete;

  // Either password NULL: both become random. revision 6 with AES-256
  // writes revision 6 (its hardened hash); otherwise the revision follows
  // the key length and the algorithm.
  void SetPasswd(unsigned int keyBits, unsigned int permissions, const char *ownerPassword, const char *userPassword,
                 XCryptAlgorithm alg, bool encryptMetadataA, bool newIdentifier, int revisionA = 0);
  // The file key becomes the bytes of the hex text (at most 32); the
  // dictionary values stay.
  void SetEncKey(const char *hex, XCryptAlgorithm alg);
  // The file identifier becomes these 16 bytes; returns its hex text.
  const char *SetFileID(const unsigned char *id);
  // A new random file identifier; returns its hex text.
  const char *ComputeIDString();
  // A NUL-terminated password padded or cut to 32 bytes.
  static void PasswdPadding(const unsigned char *password, unsigned char *out);

  // Encrypts the buffer's contents in place for object (num, gen): the new
  // length, or -1 (nothing changed) for an unknown algorithm.
  long EncryptData(XBuffer *data, int num, int gen);
  // Writes src's bytes encrypted into target: target's length, or 0 when
  // that failed or the algorithm is unknown.
  long EncryptStream(Stream *src, int num, int gen, CachedBlockStream *target);

  XCryptAlgorithm GetAlgorithm() const { return algorithm; }
  int GetRevision() const { return revision; }
  int GetVersion() const { return version; }
  int GetPermissions() const { return permissions; }
  bool GetEncryptMetadata() const { return encryptMetadata; }
  int GetKeyLength() const { return keyLength; }
  const unsigned char *GetFileKey() const { return fileKey; }
  const char *GetIDText() const { return idText; }
  const unsigned char *GetFileID() const { return fileID; }
  // /O and /U: 48 bytes from revision 5 on, else 32.
  int GetOULength() const { return revision >= 5 ? 48 : 32; }
  const unsigned char *GetO() const { return O; }
  const unsigned char *GetU() const { return U; }
  const unsigned char *GetOE() const { return OE; }
  const unsigned char *GetUE() const { return UE; }
  const unsigned char *GetPerms() const { return Perms; }

private:
  void ComputeOwnerPassword(const char *ownerPassword, const char *userPassword);
  void ComputeEncryptionKey(const char *userPassword);
  void ComputeUserPassword(const char *userPassword);
  void computeR56User(const char *userPassword);
  void computeR56Owner(const char *ownerPassword, const char *userPassword);
  void computePerms();
  // Key of one object: 16 or fewer bytes (RC4, AES-128) or the file key.
  int objectKey(int num, int gen, unsigned char *key) const;

  XCryptAlgorithm algorithm = xcryptRC4;
  int revision = 3;
  int version = 2;
  int permissions = -3904;
  bool encryptMetadata = true;
  int keyLength = 16;
  unsigned char fileKey[32] = {};
  unsigned char fileID[16] = {};
  char idText[33] = {};
  unsigned char O[48] = {};
  unsigned char U[48] = {};
  unsigned char OE[32] = {};
  unsigned char UE[32] = {};
  unsigned char Perms[16] = {};
};
