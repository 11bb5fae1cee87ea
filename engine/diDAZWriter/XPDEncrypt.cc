/*
 * Derives the values of a PDF encryption dictionary from an owner and a user password, and
 * encrypts strings and streams object by object with the resulting file key. SetPasswd picks the
 * revision, then fills fileKey, O, U and, from revision 5 on, OE, UE and Perms; later steps read
 * members that earlier ones left, so their order matters. EncryptData and EncryptStream work from
 * the same fileKey, keyLength and algorithm and ask objectKey for the key of one object. Setting
 * another identifier or key afterwards recomputes none of the dictionary's password values.
 */
#include "diDAZWriter/XPDEncrypt.h"

#include <cstring>
#include <memory>

#include "crypto/ARC4.h"
#include "crypto/CryptKey.h"
#include "crypto/Rijndael.h"
#include "crypto/XMD5.h"
#include "diDAZWriter/Encoder/CAESEncrypter.h"
#include "diDAZWriter/Encoder/CBlockCacheWriter.h"
#include "diDAZWriter/XBuffer.h"
#include "pdf/security/Decrypt.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/CharClass.h"
#include "util/SecureWipe.h"
#include "util/gmem.h"

namespace {

// Fills up passwords shorter than 32 bytes and also goes into /U up to revision 4, so a changed
// byte would make other readers reject the right password.
const unsigned char passwordPad[32] = {0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e,
                                       0x56, 0xff, 0xfa, 0x01, 0x08, 0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68,
                                       0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

constexpr int maxPasswordBytes = 127;
constexpr int streamBlock = 40960;

// RC4 XORs a key stream over the data, so it can work in place, keeps the length, and the same
// call decrypts.
void rc4(const unsigned char *key, int keyLen, unsigned char *data, size_t len) {
  ARC4_KEY state;
  ARC4_set_key(&state, keyLen, key);
  ARC4(&state, len, data, data);
  secureWipe(&state, sizeof state);
}

// The first 32 bytes of the password hash of revisions 5 and 6: SHA-256 of
// password, salt and (for the owner) the 48 bytes of /U, hardened at
// revision 6.
void passwordHash(int revision, const char *pw, const unsigned char *salt, const unsigned char *u48,
                  unsigned char out[32]) {
  // The cut keeps msg within its bounds: at most 127 password bytes, 8 of salt and 48 of /U make
  // 183.
  int pwLen = (int)strlen(pw);
  if (pwLen > maxPasswordBytes) pwLen = maxPasswordBytes;
  unsigned char msg[maxPasswordBytes + 8 + 48];
  int n = 0;
  memcpy(msg, pw, (size_t)pwLen);
  n += pwLen;
  memcpy(msg + n, salt, 8);
  n += 8;
  if (u48) {
    memcpy(msg + n, u48, 48);
    n += 48;
  }
  unsigned char hash[64];
  sha256(msg, n, hash);
  if (revision >= 6) Decrypt::r6Hash(hash, 32, pw, pwLen, (const char *)u48);
  memcpy(out, hash, 32);
  secureWipe(msg, sizeof msg);
  secureWipe(hash, sizeof hash);
}

// Encrypts the file key under a key made from a password, which gives /UE or /OE. Whoever can
// rebuild that key from the password gets the file key back.
void aes256Wrap(const unsigned char key[32], const unsigned char in[32], unsigned char out[32]) {
  Rijndael aes;
  aes.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key32Bytes, nullptr);
  aes.blockEncrypt(in, 32, out);
}

// Needs 2n + 1 bytes of room in out: 16 bytes make the 32 digits and the NUL that idText holds.
// The byte 0xA7 becomes "A7", high half first.
void toHex(const unsigned char *bytes, int n, char *out) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    out[2 * i] = hex[bytes[i] >> 4];
    out[2 * i + 1] = hex[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

} // namespace

XPDEncrypt::XPDEncrypt() { SetPasswd(128, (unsigned)-3904, nullptr, nullptr, xcryptRC4, true, true); }

XPDEncrypt::~XPDEncrypt() {
  // A compiler may drop a plain memset on members that are about to die, hence secureWipe.
  secureWipe(fileKey, sizeof fileKey);
  secureWipe(O, sizeof O);
  secureWipe(U, sizeof U);
  secureWipe(OE, sizeof OE);
  secureWipe(UE, sizeof UE);
  secureWipe(Perms, sizeof Perms);
}

// A null or empty password gives the whole table; "abc" gives its 3 bytes and the first 29 of the
// table; from 32 bytes on no padding is added.
void XPDEncrypt::PasswdPadding(const unsigned char *password, unsigned char *out) {
  size_t n = password ? strlen((const char *)password) : 0;
  if (n > 32) n = 32;
  if (n) memcpy(out, password, n);
  memcpy(out + n, passwordPad, 32 - n);
}

// Reads 16 bytes from id. The returned pointer is the member idText, so the next call overwrites
// the text behind it.
const char *XPDEncrypt::SetFileID(const unsigned char *id) {
  memcpy(fileID, id, 16);
  toHex(fileID, 16, idText);
  return idText;
}

const char *XPDEncrypt::ComputeIDString() {
  unsigned char id[16];
  Rand16(id);
  return SetFileID(id);
}

// Takes two digits per byte and stops at a character that is not hex, at a lone last digit or
// after 32 bytes: "4F0" gives the single byte 79. A null text gives key length 0.
void XPDEncrypt::SetEncKey(const char *hex, XCryptAlgorithm alg) {
  int n = 0;
  for (const char *p = hex; p && p[0] && p[1] && n < 32; p += 2) {
    int hi = hexValue(p[0]), lo = hexValue(p[1]);
    if (hi < 0 || lo < 0) break;
    fileKey[n++] = (unsigned char)(hi << 4 | lo);
  }
  keyLength = n;
  algorithm = alg;
}

void XPDEncrypt::SetPasswd(unsigned int keyBits, unsigned int perms, const char *ownerPassword,
                           const char *userPassword, XCryptAlgorithm alg, bool encryptMetadataA, bool newIdentifier,
                           int revisionA) {
  // Copies cut to what any revision uses; random passwords when either is
  // missing.
  char owner[maxPasswordBytes + 1], user[maxPasswordBytes + 1];
  if (ownerPassword && userPassword) {
    strncpy(owner, ownerPassword, maxPasswordBytes);
    strncpy(user, userPassword, maxPasswordBytes);
    // strncpy writes no terminator when a password fills all 127 bytes.
    owner[maxPasswordBytes] = user[maxPasswordBytes] = '\0';
  } else {
    RandString32(owner);
    RandString32(user);
  }
  algorithm = alg;
  encryptMetadata = encryptMetadataA;
  keyLength = (int)(keyBits / 8);
  // RC4 keys of the standard handler are 5 to 16 bytes.
  if (keyLength < 5) keyLength = 5;
  if (keyLength > 16) keyLength = 16;
  // perms is compared as signed, so with a 5-byte key a negative value counts as below 256 and
  // selects revision 2 as well. The AES cases below override this choice.
  if (keyLength == 5 && (int)perms < 256) {
    version = 1;
    revision = 2;
  } else {
    version = 2;
    revision = 3;
  }
  if (alg == xcryptAES256) {
    version = 5;
    revision = revisionA >= 6 ? 6 : 5;
    keyLength = 32;
  } else if (alg == xcryptAES128) {
    version = 4;
    revision = 4;
    keyLength = 16;
  }
  // From revision 3 on the low 12 bits come from the caller and the 20 above them are set: 0x04
  // becomes 0xFFFFF004, kept as -4092.
  permissions = revision == 2 ? (int)perms : (int)((perms & 0xFFFF) | 0xFFFFF000u);
  // Up to revision 4 the identifier is hashed into the file key and /U, so it has to be settled
  // before the passwords are worked on.
  if (newIdentifier) ComputeIDString();
  // Up to revision 4, /O comes first because ComputeEncryptionKey hashes it. From revision 5 on,
  // /U comes first because the owner's hashes take it in.
  if (revision < 5) {
    ComputeOwnerPassword(owner, user);
    ComputeUserPassword(user);
  } else {
    // This file key is random rather than derived from a password, so either password can unwrap
    // the same key, from /UE or from /OE.
    Rand16(fileKey);
    Rand16(fileKey + 16);
    keyLength = 32;
    ComputeUserPassword(user);
    ComputeOwnerPassword(owner, user);
  }
  secureWipe(owner, sizeof owner);
  secureWipe(user, sizeof user);
}

void XPDEncrypt::ComputeOwnerPassword(const char *ownerPassword, const char *userPassword) {
  if (revision >= 5) {
    computeR56Owner(ownerPassword, userPassword);
    return;
  }
  unsigned char pad[32], hash[16];
  // With an empty owner password the user password takes its place.
  PasswdPadding((const unsigned char *)(ownerPassword[0] ? ownerPassword : userPassword), pad);
  md5(pad, 32, hash);
  if (revision >= 3) {
    // These rounds hash all 16 bytes whatever the key length, unlike those in
    // ComputeEncryptionKey.
    for (int i = 0; i < 50; ++i) md5(hash, 16, hash);
  }
  // /O is the padded user password encrypted under the owner's hash, so a reader given the owner
  // password can recover the user password from it.
  PasswdPadding((const unsigned char *)userPassword, O);
  rc4(hash, keyLength, O, 32);
  if (revision >= 3) {
    unsigned char k[16];
    for (int i = 1; i <= 19; ++i) {
      // Each further pass XORs the key bytes with the pass number: 0x5A is used as 0x5B in pass 1
      // and as 0x58 in pass 2.
      for (int j = 0; j < keyLength; ++j) k[j] = (unsigned char)(hash[j] ^ i);
      rc4(k, keyLength, O, 32);
    }
    secureWipe(k, sizeof k);
  }
  secureWipe(pad, sizeof pad);
  secureWipe(hash, sizeof hash);
}

// A reader repeats this digest from the dictionary and the identifier, so the order of the parts
// is fixed and the values written out must be the ones hashed here.
void XPDEncrypt::ComputeEncryptionKey(const char *userPassword) {
  unsigned char pad[32], digest[16];
  PasswdPadding((const unsigned char *)userPassword, pad);
  XMD5_CONTEXT ctx;
  XMD5_init(&ctx);
  XMD5_write(&ctx, pad, 32);
  XMD5_write(&ctx, O, 32);
  const unsigned int p = (unsigned int)permissions;
  // Lowest byte first on any machine: -3904 is 0xFFFFF0C0 and gives C0 F0 FF FF.
  const unsigned char pb[4] = {(unsigned char)p, (unsigned char)(p >> 8), (unsigned char)(p >> 16),
                               (unsigned char)(p >> 24)};
  XMD5_write(&ctx, pb, 4);
  XMD5_write(&ctx, fileID, 16);
  if (revision >= 4 && !encryptMetadata) {
    const unsigned char ff[4] = {0xff, 0xff, 0xff, 0xff};
    XMD5_write(&ctx, ff, 4);
  }
  XMD5_final(digest, &ctx);
  if (revision >= 3) {
    // Just the keyLength bytes that will be kept are hashed again in each round.
    for (int i = 0; i < 50; ++i) md5(digest, keyLength, digest);
  }
  memcpy(fileKey, digest, (size_t)keyLength);
  secureWipe(pad, sizeof pad);
  secureWipe(digest, sizeof digest);
}

void XPDEncrypt::ComputeUserPassword(const char *userPassword) {
  if (revision >= 5) {
    computeR56User(userPassword);
    return;
  }
  ComputeEncryptionKey(userPassword);
  if (revision == 2) {
    // At revision 2 a reader checks a password by decrypting /U and comparing it with the padding
    // table.
    memcpy(U, passwordPad, 32);
    rc4(fileKey, keyLength, U, 32);
    return;
  }
  XMD5_CONTEXT ctx;
  XMD5_init(&ctx);
  // Revisions 3 and 4 hash the table with the identifier and run 20 RC4 passes over the 16-byte
  // digest, one with the file key and 19 with XORed keys. A reader compares these 16 bytes.
  XMD5_write(&ctx, passwordPad, 32);
  XMD5_write(&ctx, fileID, 16);
  XMD5_final(U, &ctx);
  rc4(fileKey, keyLength, U, 16);
  unsigned char k[16];
  for (int i = 1; i <= 19; ++i) {
    for (int j = 0; j < keyLength; ++j) k[j] = (unsigned char)(fileKey[j] ^ i);
    rc4(k, keyLength, U, 16);
  }
  secureWipe(k, sizeof k);
  // The rest of /U is arbitrary: random, never key or password material.
  Rand16(U + 16);
}

void XPDEncrypt::computeR56User(const char *userPassword) {
  unsigned char salt[16], key[32];
  // The first 8 salt bytes serve to check the password, the last 8 to derive the wrapping key.
  // Both are stored behind the 32-byte hash, which makes the 48 bytes of /U.
  Rand16(salt);
  passwordHash(revision, userPassword, salt, nullptr, U);
  memcpy(U + 32, salt, 16);
  passwordHash(revision, userPassword, salt + 8, nullptr, key);
  aes256Wrap(key, fileKey, UE);
  secureWipe(key, sizeof key);
}

void XPDEncrypt::computeR56Owner(const char *ownerPassword, const char *userPassword) {
  const char *pw = ownerPassword[0] ? ownerPassword : userPassword;
  unsigned char salt[16], key[32];
  Rand16(salt);
  // U must be complete by now: its 48 bytes enter both owner hashes.
  passwordHash(revision, pw, salt, U, O);
  memcpy(O + 32, salt, 16);
  passwordHash(revision, pw, salt + 8, U, key);
  aes256Wrap(key, fileKey, OE);
  secureWipe(key, sizeof key);
  computePerms();
}

// Repeats the permissions and the metadata flag under the file key, so that a reader can compare
// them with the clear values in the dictionary. The last 4 bytes of the block are random filler.
void XPDEncrypt::computePerms() {
  unsigned char block[16];
  const unsigned int p = (unsigned int)permissions;
  block[0] = (unsigned char)p;
  block[1] = (unsigned char)(p >> 8);
  block[2] = (unsigned char)(p >> 16);
  block[3] = (unsigned char)(p >> 24);
  memset(block + 4, 0xff, 4);
  block[8] = encryptMetadata ? 'T' : 'F';
  block[9] = 'a';
  block[10] = 'd';
  block[11] = 'b';
  unsigned char r[16];
  Rand16(r);
  memcpy(block + 12, r, 4);
  Rijndael aes;
  aes.init(Rijndael::ECB, Rijndael::Encrypt, fileKey, Rijndael::Key32Bytes, nullptr);
  aes.blockEncrypt(block, 16, Perms);
  secureWipe(block, sizeof block);
}

// Hashes the file key with the low 3 bytes of the number and 2 of the generation, lowest first:
// object 300, generation 0 adds 2C 01 00 00 00. AES-256 uses the file key as it is, so key needs
// room for 32 bytes.
int XPDEncrypt::objectKey(int num, int gen, unsigned char *key) const {
  if (algorithm == xcryptAES256) {
    memcpy(key, fileKey, 32);
    return 32;
  }
  // SetEncKey can leave a 32-byte key with any algorithm, hence the room for 32 + 5 + 4.
  unsigned char msg[32 + 5 + 4];
  int n = keyLength;
  memcpy(msg, fileKey, (size_t)n);
  msg[n++] = (unsigned char)(num & 0xff);
  msg[n++] = (unsigned char)((num >> 8) & 0xff);
  msg[n++] = (unsigned char)((num >> 16) & 0xff);
  msg[n++] = (unsigned char)(gen & 0xff);
  msg[n++] = (unsigned char)((gen >> 8) & 0xff);
  if (algorithm == xcryptAES128) {
    memcpy(msg + n, "sAlT", 4);
    n += 4;
  }
  unsigned char digest[16];
  md5(msg, n, digest);
  // An RC4 object key is 5 bytes longer than the file key, up to 16: 5 become 10, 16 stay 16.
  int len = algorithm == xcryptAES128 ? 16 : (keyLength + 5 < 16 ? keyLength + 5 : 16);
  memcpy(key, digest, (size_t)len);
  secureWipe(msg, sizeof msg);
  secureWipe(digest, sizeof digest);
  return len;
}

long XPDEncrypt::EncryptData(XBuffer *data, int num, int gen) {
  if (algorithm != xcryptRC4 && algorithm != xcryptAES128 && algorithm != xcryptAES256) return -1;
  if (data->GetKind() != xbufMemory) return -1;
  const unsigned int len = data->GetLength();
  unsigned char key[32];
  const int klen = objectKey(num, gen, key);
  if (algorithm == xcryptRC4) {
    if (len) rc4(key, klen, static_cast<unsigned char *>(data->GetData()), len);
    secureWipe(key, sizeof key);
    return (long)len;
  }
  // Keeps len + 32 within an int for the allocation below.
  if (len > 0x7fffff00u) {
    secureWipe(key, sizeof key);
    return -1;
  }
  // Room for the 16-byte initialization vector and up to 16 bytes of padding: 20 bytes of data pad
  // to 32 and come back as 48.
  unsigned char *out = (unsigned char *)gmalloc((int)len + 32);
  Rand16(out);
  Rijndael aes;
  aes.init(Rijndael::CBC, Rijndael::Encrypt, key, klen == 32 ? Rijndael::Key32Bytes : Rijndael::Key16Bytes, out);
  secureWipe(key, sizeof key);
  int n = aes.padEncrypt(static_cast<const unsigned char *>(data->GetData()), (int)len, out + 16);
  if (n <= 0) {
    gfree(out);
    return -1;
  }
  // The buffer is touched only now, so the failures above leave its contents as they were.
  data->Clear();
  data->PutData(out, (unsigned int)n + 16);
  gfree(out);
  return (long)n + 16;
}

long XPDEncrypt::EncryptStream(Stream *src, int num, int gen, CachedBlockStream *target) {
  if (algorithm != xcryptRC4 && algorithm != xcryptAES128 && algorithm != xcryptAES256) return 0;
  unsigned char key[32];
  const int klen = objectKey(num, gen, key);
  std::unique_ptr<char[]> block(new char[streamBlock]);
  bool ok = true;
  src->reset();
  if (algorithm == xcryptRC4) {
    ARC4_KEY state;
    ARC4_set_key(&state, klen, key);
    int n;
    while (ok && (n = src->getBlock(block.get(), streamBlock)) > 0) {
      ARC4(&state, (size_t)n, (unsigned char *)block.get(), (unsigned char *)block.get());
      // A short write ends the loop and turns the result into 0.
      ok = target->write(block.get(), n) == n;
    }
    secureWipe(&state, sizeof state);
  } else {
    unsigned char iv[16];
    Rand16(iv);
    // The vector goes out in clear ahead of the encrypted blocks, because decryption has to start
    // from it.
    ok = target->write((const char *)iv, 16) == 16;
    std::unique_ptr<CEncoder> chain(new CAESEncrypter(new CBlockCacheWriter(target), 1, key, klen, iv));
    ok = ok && chain->Open();
    int n;
    while (ok && (n = src->getBlock(block.get(), streamBlock)) > 0) {
      ok = chain->Encode((unsigned char *)block.get(), n) == n;
    }
    // Close runs even when an earlier step failed, and its own failure counts too: the padding
    // cannot be settled before the data has ended.
    if (!chain->Close()) ok = false;
  }
  src->close();
  secureWipe(key, sizeof key);
  secureWipe(block.get(), streamBlock);
  return ok ? (long)target->getLength() : 0;
}
