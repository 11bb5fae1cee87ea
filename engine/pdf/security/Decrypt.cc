/*
 * Derives an encrypted document's file key from a password and proves the password against the
 * stored /O and /U values. makeFileKey splits by revision: 5 and 6 hash the password with stored
 * salts and unwrap a stored key, while 2 and 3 compute the key from the password in makeFileKey2
 * and then test it. On both paths a given owner password is tried before the user password.
 * fileKey also serves as working space, so its content counts only when 1 is returned.
 */
#include "pdf/security/Decrypt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <stringprep.h>

#include "crypto/ARC4.h"
#include "crypto/Rijndael.h"
#include "crypto/SHA2.h"
#include "crypto/XMD5.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/LazyLibrary.h"
#include "util/SecureWipe.h"

namespace {

const unsigned char passwordPad[32] = {0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e,
                                       0x56, 0xff, 0xfa, 0x01, 0x08, 0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68,
                                       0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

// Revisions 5 and 6 take at most this many bytes of a password.
constexpr int maxR6PasswordLength = 127;

// RC4 is its own inverse, so this both encrypts and decrypts, in place. The state is set up anew
// on each call, so the keystream starts from its beginning every time.
void rc4Crypt(const unsigned char *key, int keyLen, unsigned char *data, int len) {
  ARC4_KEY state;
  ARC4_set_key(&state, keyLen, key);
  ARC4(&state, (size_t)len, data, data);
  secureWipe(&state, sizeof state);
}

// The password padded (or cut) to 32 bytes.
void padPassword(GString *pw, unsigned char *out) {
  // A 5-byte password is followed by the first 27 pad bytes; a null or empty one gives the pad
  // itself; from 32 bytes on no pad is added.
  int n = pw ? pw->getLength() : 0;
  if (n > 32) n = 32;
  if (n > 0) memcpy(out, pw->getCString(), (size_t)n);
  memcpy(out + n, passwordPad, (size_t)(32 - n));
}

// An out-of-range length becomes the maximum, not the nearest bound: with maxLen 16, both 0 and 40
// give 16, while 5 stays 5.
int clampKeyLength(int keyLength, int maxLen) { return (keyLength < 1 || keyLength > maxLen) ? maxLen : keyLength; }

// SHA-256 of password || salt || extra (extra may be NULL), then for
// revision 6 the hardened hash; 32 bytes to out. pwLen is at most 127.
void r56Hash(int revision, const char *pw, int pwLen, const char *salt, const char *extra, unsigned char *out) {
  // The longest input fills this exactly: 127 + 8 + 48 = 183 bytes. passwordForms keeps pwLen
  // within that.
  unsigned char msg[maxR6PasswordLength + 8 + 48];
  int n = 0;
  memcpy(msg, pw, (size_t)pwLen);
  n += pwLen;
  memcpy(msg + n, salt, 8);
  n += 8;
  if (extra) {
    memcpy(msg + n, extra, 48);
    n += 48;
  }
  unsigned char hash[64];
  sha256(msg, n, hash);
  secureWipe(msg, sizeof msg);
  if (revision == 6) Decrypt::r6Hash(hash, 32, pw, pwLen, extra);
  memcpy(out, hash, 32);
  secureWipe(hash, sizeof hash);
}

// AES-256-CBC with a zero vector over the 32 bytes of /OE or /UE.
void unwrapFileKey(const unsigned char *key, GString *enc, unsigned char *fileKey) {
  // The wrapped key is exactly two cipher blocks without padding, so plain blockDecrypt is used;
  // makeFileKeyR56 has checked the length of 32.
  Rijndael aes;
  aes.init(Rijndael::CBC, Rijndael::Decrypt, key, Rijndael::Key32Bytes, nullptr);
  aes.blockDecrypt((const unsigned char *)enc->getCString(), 32, fileKey);
}

// A password's bytes that wipe themselves when they go.
struct PasswordBytes {
  // Copying is deleted so that no second buffer with the password comes about by accident.
  std::string bytes;
  PasswordBytes() = default;
  PasswordBytes(const PasswordBytes &) = delete;
  PasswordBytes &operator=(const PasswordBytes &) = delete;
  ~PasswordBytes() { secureWipe(&bytes[0], bytes.size()); }
};

// The password prepared by SASLprep (RFC 4013: compatibility mapping, NFKC
// and the forbidden characters), as revision 6 hashes it, so that the same
// password typed in another normalisation form still matches. False when
// it cannot be prepared (not UTF-8, a forbidden character) or stays as it is.
bool saslPrepare(const char *pw, int len, PasswordBytes *out) {
  // stringprep_profile takes a C string, so a zero byte inside would silently shorten the
  // password; such a password is tried only as given.
  if (len <= 0 || memchr(pw, 0, (size_t)len)) return false;
  PasswordBytes in;
  in.bytes.assign(pw, (size_t)len);
  // libidn is loaded only for such a password, not at every start.
  static LazyLibrary libidn(ZZ_IDN_SONAME);
  decltype(&stringprep_profile) prepare = nullptr;
  if (!libidn.get(&prepare, "stringprep_profile")) {
    error(errInternal, -1, "libidn cannot be loaded; the password is hashed as given");
    return false;
  }
  char *prepared = nullptr;
  int rc = prepare(in.bytes.c_str(), &prepared, "SASLprep", (Stringprep_profile_flags)0);
  if (rc != STRINGPREP_OK || !prepared) {
    free(prepared);
    return false;
  }
  out->bytes.assign(prepared);
  secureWipe(prepared, strlen(prepared));
  free(prepared);
  // Equal forms give false so that passwordForms does not hash the same password twice. *out is
  // already filled by then, and passwordForms overwrites that slot.
  return out->bytes != in.bytes;
}

// A revision-5 or -6 password as it is hashed: prepared first (revision 6),
// then as given; each at most 127 bytes.
int passwordForms(int revision, const char *pw, int len, PasswordBytes forms[2]) {
  // Revision 5, or a password that preparation leaves unchanged, yields one form; otherwise there
  // are two, the prepared one first.
  int n = 0;
  if (revision == 6 && saslPrepare(pw, len, &forms[n])) ++n;
  forms[n++].bytes.assign(pw, (size_t)len);
  for (int i = 0; i < n; ++i) {
    // The cut comes after preparation because that can change the length. It counts bytes, so it
    // may fall inside a UTF-8 character.
    if ((int)forms[i].bytes.size() > maxR6PasswordLength) forms[i].bytes.resize(maxR6PasswordLength);
  }
  return n;
}

int makeFileKeyR56(int revision, GString *ownerKey, GString *userKey, GString *ownerEnc, GString *userEnc,
                   GString *ownerPassword, GString *userPassword, unsigned char *fileKey, int *ownerPasswordOk) {
  // /O and /U each hold a 32-byte hash, an 8-byte salt for checking at offset 32 and an 8-byte
  // salt for the key at offset 40. Longer strings pass, and only their first 48 bytes are used.
  if (!ownerKey || !userKey || !ownerEnc || !userEnc || ownerKey->getLength() < 48 || userKey->getLength() < 48 ||
      ownerEnc->getLength() != 32 || userEnc->getLength() != 32) {
    return 0;
  }
  const char *o = ownerKey->getCString();
  const char *u = userKey->getCString();
  unsigned char hash[32];
  PasswordBytes forms[2];
  if (ownerPassword) {
    int n = passwordForms(revision, ownerPassword->getCString(), ownerPassword->getLength(), forms);
    for (int i = 0; i < n; ++i) {
      const char *pw = forms[i].bytes.data();
      int len = (int)forms[i].bytes.size();
      // The owner hash also takes in the 48 bytes of /U, which binds /O to this user entry; the
      // user test below passes null instead.
      r56Hash(revision, pw, len, o + 32, u, hash);
      if (!memcmp(hash, o, 32)) {
        // The second salt gives a different hash of the same password, and that one unwraps the
        // file key. The hash stored in /O therefore does not reveal the wrapping key.
        r56Hash(revision, pw, len, o + 40, u, hash);
        unwrapFileKey(hash, ownerEnc, fileKey);
        secureWipe(hash, sizeof hash);
        *ownerPasswordOk = 1;
        return 1;
      }
    }
  }
  PasswordBytes userForms[2];
  // A missing user password becomes the empty one. saslPrepare refuses length 0, so exactly one
  // empty form is tried.
  int n = passwordForms(revision, userPassword ? userPassword->getCString() : "",
                        userPassword ? userPassword->getLength() : 0, userForms);
  int ok = 0;
  for (int i = 0; i < n && !ok; ++i) {
    const char *pw = userForms[i].bytes.data();
    int len = (int)userForms[i].bytes.size();
    r56Hash(revision, pw, len, u + 32, nullptr, hash);
    ok = !memcmp(hash, u, 32);
    if (ok) {
      r56Hash(revision, pw, len, u + 40, nullptr, hash);
      unwrapFileKey(hash, userEnc, fileKey);
    }
  }
  secureWipe(hash, sizeof hash);
  return ok;
}

} // namespace

// digest may be the same buffer as message, since the input is taken in before XMD5_final writes.
// The 50-fold rehashing below relies on this.
void md5(const unsigned char *message, int length, unsigned char digest[16]) {
  if (length < 0) return;
  XMD5_CONTEXT ctx; // cleared by XMD5_final
  XMD5_init(&ctx);
  XMD5_write(&ctx, message, (size_t)length);
  XMD5_final(digest, &ctx);
}

void sha256(const unsigned char *message, int length, unsigned char digest[32]) {
  if (length < 0) return;
  SHA256_CONTEXT ctx; // cleared by SHA256_final
  SHA256_init(&ctx);
  SHA256_write(&ctx, message, (size_t)length);
  SHA256_final(digest, &ctx);
}

int Decrypt::makeFileKey(int encVersion, int encRevision, int keyLength, GString *ownerKey, GString *userKey,
                         GString *ownerEnc, GString *userEnc, int permissions, GString *fileID, GString *ownerPassword,
                         GString *userPassword, unsigned char *fileKey, int encryptMetadata, int *ownerPasswordOk) {
  *ownerPasswordOk = 0;
  if (encRevision == 5 || encRevision == 6) {
    return makeFileKeyR56(encRevision, ownerKey, userKey, ownerEnc, userEnc, ownerPassword, userPassword, fileKey,
                          ownerPasswordOk);
  }
  if (encRevision != 2 && encRevision != 3) return 0;
  if (!ownerKey || !userKey || ownerKey->getLength() != 32 || userKey->getLength() != 32) {
    return 0;
  }
  // In bytes. An MD5 digest supplies the key, so 16 is the most there can be.
  keyLength = clampKeyLength(keyLength, 16);

  if (ownerPassword) {
    unsigned char test[32];
    // The MD5 of the padded owner password, rehashed 50 times for revision 3, is the key under
    // which /O holds the padded user password.
    padPassword(ownerPassword, test);
    unsigned char key[16];
    md5(test, 32, key);
    if (encRevision == 3) {
      // Each round hashes only the first keyLength bytes but writes all 16.
      for (int i = 0; i < 50; ++i) md5(key, keyLength, key);
    }
    unsigned char userPw[32];
    memcpy(userPw, ownerKey->getCString(), 32);
    if (encRevision == 2) {
      rc4Crypt(key, keyLength, userPw, 32);
    } else {
      unsigned char k[16];
      // Twenty RC4 passes, each with every key byte XORed with i: 0x3A becomes 0x29 for i = 19
      // (0x13), and the last pass uses the key itself.
      for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < keyLength; ++j) k[j] = (unsigned char)(key[j] ^ i);
        rc4Crypt(k, keyLength, userPw, 32);
      }
      secureWipe(k, sizeof k);
    }
    // Only a candidate so far: a wrong owner password decrypts to noise, which makeFileKey2
    // rejects. At 32 bytes it goes through padPassword unchanged.
    GString userPwStr((const char *)userPw, 32);
    const int ok = makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID, &userPwStr,
                                fileKey, encryptMetadata);
    secureWipe(test, sizeof test);
    secureWipe(key, sizeof key);
    secureWipe(userPw, sizeof userPw);
    secureWipe(userPwStr.getCString(), (size_t)userPwStr.getLength());
    if (ok) {
      *ownerPasswordOk = 1;
      return 1;
    }
  }
  // Reached without an owner password or after it failed; whatever the failed attempt left in
  // fileKey is overwritten.
  return makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID, userPassword, fileKey,
                      encryptMetadata);
}

int Decrypt::makeFileKey2(int /*encVersion*/, int encRevision, int keyLength, GString *ownerKey, GString *userKey,
                          int permissions, GString *fileID, GString *userPassword, unsigned char *fileKey,
                          int encryptMetadata) {
  if (encRevision != 2 && encRevision != 3) return 0;
  if (!ownerKey || !userKey || ownerKey->getLength() != 32 || userKey->getLength() != 32) {
    return 0;
  }
  keyLength = clampKeyLength(keyLength, 16);

  XMD5_CONTEXT ctx;
  XMD5_init(&ctx);
  unsigned char pad[32];
  padPassword(userPassword, pad);
  // The digest depends on the order of the pieces: padded password, /O, permissions, file ID, then
  // the optional four bytes.
  XMD5_write(&ctx, pad, 32);
  secureWipe(pad, sizeof pad);
  XMD5_write(&ctx, (const unsigned char *)ownerKey->getCString(), 32);
  // Low byte first whatever the host's byte order: -4 gives FC FF FF FF.
  const unsigned char perm[4] = {(unsigned char)(permissions & 0xff), (unsigned char)((permissions >> 8) & 0xff),
                                 (unsigned char)((permissions >> 16) & 0xff),
                                 (unsigned char)((permissions >> 24) & 0xff)};
  XMD5_write(&ctx, perm, 4);
  if (fileID && fileID->getLength() > 0) {
    XMD5_write(&ctx, (const unsigned char *)fileID->getCString(), (size_t)fileID->getLength());
  }
  if (!encryptMetadata) {
    const unsigned char ff[4] = {0xff, 0xff, 0xff, 0xff};
    XMD5_write(&ctx, ff, 4);
  }
  // Writes 16 bytes whatever keyLength is; the steps below use the first keyLength of them.
  XMD5_final(fileKey, &ctx);

  unsigned char test[32];
  memcpy(test, userKey->getCString(), 32);
  if (encRevision == 2) {
    // In revision 2, /U is the pad encrypted with the file key, so the right key must bring back
    // all 32 pad bytes.
    rc4Crypt(fileKey, keyLength, test, 32);
    return !memcmp(test, passwordPad, 32);
  }
  // This must come before the test, because /U was made with the rehashed key.
  for (int i = 0; i < 50; ++i) md5(fileKey, keyLength, fileKey);
  unsigned char k[16];
  for (int i = 19; i >= 0; --i) {
    for (int j = 0; j < keyLength; ++j) k[j] = (unsigned char)(fileKey[j] ^ i);
    rc4Crypt(k, keyLength, test, 32);
  }
  secureWipe(k, sizeof k);
  XMD5_init(&ctx);
  XMD5_write(&ctx, passwordPad, 32);
  if (fileID && fileID->getLength() > 0) {
    XMD5_write(&ctx, (const unsigned char *)fileID->getCString(), (size_t)fileID->getLength());
  }
  unsigned char expect[16];
  XMD5_final(expect, &ctx);
  // In revision 3 only the first 16 bytes of /U carry the digest of pad and file ID; the rest is
  // arbitrary filler and is not compared.
  return !memcmp(test, expect, 16);
}

void Decrypt::r6Hash(unsigned char *hash, int hashLen, const char *password, int pwdLen, const char *userKey) {
  // The buffers below are sized for this limit, so a longer password is cut before it is copied.
  if (pwdLen < 0) pwdLen = 0;
  if (pwdLen > maxR6PasswordLength) pwdLen = maxR6PasswordLength;
  unsigned char k[64];
  int kLen = hashLen > 64 ? 64 : hashLen;
  memcpy(k, hash, (size_t)kLen);
  // password (<= 127) + K (<= 64) + /U (48), 64 times.
  unsigned char k1[(maxR6PasswordLength + 64 + 48) * 64];
  unsigned char e[sizeof(k1)];
  for (int round = 0;; ++round) {
    int seqLen = 0;
    memcpy(k1, password, (size_t)pwdLen);
    seqLen += pwdLen;
    memcpy(k1 + seqLen, k, (size_t)kLen);
    seqLen += kLen;
    if (userKey) {
      memcpy(k1 + seqLen, userKey, 48);
      seqLen += 48;
    }
    // Doubles as the cipher's input: an 8-byte password with a 32-byte K and no userKey gives 40 *
    // 64 = 2560 bytes.
    for (int i = 1; i < 64; ++i) memcpy(k1 + i * seqLen, k1, (size_t)seqLen);
    const int k1Len = seqLen * 64; // a multiple of 16 since 64 is

    Rijndael aes;
    // The first 16 bytes of K are the AES key and the next 16 the vector, so K must hold at least
    // 32 bytes; each digest below gives that many.
    aes.init(Rijndael::CBC, Rijndael::Encrypt, k, Rijndael::Key16Bytes, k + 16);
    aes.blockEncrypt(k1, k1Len, e);

    int sum = 0;
    // The rule takes the first 16 bytes as one big number modulo 3. Since 256 leaves 1 when
    // divided by 3, the byte sum has the same remainder: a sum of 1000 leaves 1 and picks SHA-384.
    for (int i = 0; i < 16; ++i) sum += e[i];
    switch (sum % 3) {
    case 0:
      sha256(e, k1Len, k);
      kLen = 32;
      break;
    case 1: {
      SHA512_CONTEXT ctx;
      SHA384_init(&ctx);
      SHA384_write(&ctx, e, (size_t)k1Len);
      SHA384_final(k, &ctx);
      kLen = 48;
      break;
    }
    default: {
      SHA512_CONTEXT ctx;
      SHA512_init(&ctx);
      SHA512_write(&ctx, e, (size_t)k1Len);
      SHA512_final(k, &ctx);
      kLen = 64;
      break;
    }
    }
    // At least 64 rounds run. Round 63 ends the loop if the last cipher byte is at most 32, round
    // 64 if it is at most 33, and so on; by round 286 the bound is 255 and the loop must end.
    if (round >= 63 && e[k1Len - 1] <= round + 1 - 32) break;
  }
  memcpy(hash, k, 32);
  // Every buffer held the password or a hash derived from it.
  secureWipe(k, sizeof k);
  secureWipe(k1, sizeof k1);
  secureWipe(e, sizeof e);
}
