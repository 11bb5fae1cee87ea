// File keys of the standard password security handler (revisions 2 to 6).
#pragma once

class GString;

// One-shot digests of a whole message. A negative length writes nothing.
void md5(const unsigned char *message, int length, unsigned char digest[16]);
void sha256(const unsigned char *message, int length, unsigned char digest[32]);

class Decrypt {
public:
  // Checks the owner password, then the user password (the empty password
  // when userPassword is NULL), and on success writes the file key to
  // fileKey (32 bytes of room). *ownerPasswordOk becomes 1 only when the
  // owner password was proved. Returns 1 when a password was accepted.
  static int makeFileKey(int encVersion, int encRevision, int keyLength, GString *ownerKey, GString *userKey,
                         GString *ownerEnc, GString *userEnc, int permissions, GString *fileID, GString *ownerPassword,
                         GString *userPassword, unsigned char *fileKey, int encryptMetadata, int *ownerPasswordOk);

  // The user-password test of revisions 2 and 3; any other revision gives 0.
  static int makeFileKey2(int encVersion, int encRevision, int keyLength, GString *ownerKey, GString *userKey,
                          int permissions, GString *fileID, GString *userPassword, unsigned char *fileKey,
                          int encryptMetadata);

  // The revision-6 hardened hash: hash (32 bytes of input, 64 bytes of room)
  // is replaced by its first 32 bytes of output. userKey is the 48 bytes of
  // /U for the owner test, NULL for the user test.
  static void r6Hash(unsigned char *hash, int hashLen, const char *password, int pwdLen, const char *userKey);
};
