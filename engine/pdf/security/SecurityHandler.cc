/*
 * Turns an /Encrypt dictionary and a password into the file key. make picks the handler, whose
 * constructor runs init: it checks the entries, reduces crypt filters to one key derivation and
 * two ciphers, and sets ok only for a combination it supports. checkEncryption then wraps the
 * passwords as authorisation data for authorize, which has Decrypt::makeFileKey fill fileKey. The
 * key is of use only after authorize has returned 1; a refusal wipes it.
 */
#include "pdf/security/SecurityHandler.h"

#include <cstring>

#include "pdf/security/Decrypt.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/SecureWipe.h"

#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

//------------------------------------------------------------------------
// SecurityHandler
//------------------------------------------------------------------------

SecurityHandler *SecurityHandler::make(PDFDoc *docA, Object *encryptDictA) {
  Object filterObj;
  encryptDictA->dictLookup("Filter", &filterObj);
  if (!filterObj.isName()) {
    error(errSyntaxError, -1, "Missing or invalid 'Filter' entry in encryption dictionary");
    return nullptr;
  }
  if (!filterObj.isName("Standard")) {
    error(errSyntaxError, -1, "Couldn't find the '{0:s}' security handler", filterObj.getName());
    return nullptr;
  }
  // A handler comes back even when init rejected the dictionary, so a non-NULL result says only
  // that /Filter was Standard.
  SecurityHandler *h = new StandardSecurityHandler(docA, encryptDictA);
  h->setFilter("Standard");
  return h;
}

SecurityHandler::SecurityHandler(PDFDoc *docA) : doc(docA), filterName(nullptr) {}

SecurityHandler::~SecurityHandler() { delete filterName; }

void SecurityHandler::setFilter(const char *name) {
  delete filterName;
  filterName = new GString(name);
}

const char *SecurityHandler::getFilter() { return filterName ? filterName->getCString() : ""; }

int SecurityHandler::checkEncryption(GString *ownerPassword, GString *userPassword) {
  // With no password given, authorize still runs on NULL data, so a document that opens without
  // one gets its chance before any prompt.
  void *authData = (ownerPassword || userPassword) ? makeAuthData(ownerPassword, userPassword) : nullptr;
  int ok = authorize(authData);
  if (authData) freeAuthData(authData);
  // Up to three prompts follow a refusal. StandardSecurityHandler's getAuthData returns NULL, so
  // for it the loop stops at once and only the passwords passed in count.
  for (int i = 0; !ok && i < 3; ++i) {
    authData = getAuthData();
    if (!authData) break;
    ok = authorize(authData);
    freeAuthData(authData);
  }
  if (!ok) error(errCommandLine, -1, "Incorrect password");
  return ok;
}

//------------------------------------------------------------------------
// StandardSecurityHandler
//------------------------------------------------------------------------

namespace {

// Clears a password's bytes before the string goes away.
void deleteWiped(GString *password) {
  if (!password) return;
  secureWipe(password->getCString(), (size_t)password->getLength());
  delete password;
}

// The type is not tested here: init must have found a string first, for /O and /U at its top and
// for /OE and /UE in keysFit.
GString *copyOf(Object &obj) { return obj.getString()->copy(); }

// A crypt filter of /CF as the handler reads it.
struct CryptFilter {
  bool identity = false; // stored as it stands
  bool known = false;    // identity, or a method of the three below
  int version = 0;       // key derivation: 2 (revision 3) or 5
  CryptAlgorithm algorithm = cryptRC4;
  int length = -1; // key bytes its /Length gives; -1 without one
};

CryptFilter readCryptFilter(Object *cryptFilters, const char *name) {
  CryptFilter f;
  // Tested before the /CF lookup, so Identity needs no entry there, and an entry of that name is
  // ignored.
  if (!strcmp(name, "Identity")) {
    f.identity = f.known = true;
    return f;
  }
  Object filter, cfm, length;
  cryptFilters->dictLookup(name, &filter);
  // Returns with known false, as for a foreign /CFM below. init then leaves /V as it was, and a /V
  // of 4 ends in the unsupported error.
  if (!filter.isDict()) return f;
  filter.dictLookup("CFM", &cfm);
  if (cfm.isName("V2")) {
    f.version = 2;
    f.algorithm = cryptRC4;
  } else if (cfm.isName("AESV2")) {
    f.version = 2;
    f.algorithm = cryptAES;
  } else if (cfm.isName("AESV3")) {
    f.version = 5;
    f.algorithm = cryptAES256;
  } else {
    return f;
  }
  f.known = true;
  filter.dictLookup("Length", &length);
  // Taken as bytes, without a range check: 128, meant as bits, passes through and is cut to 16
  // near the end of init. A negative value counts as missing there.
  if (length.isInt()) f.length = length.getInt();
  return f;
}

} // namespace

// Owns both strings, so they must be copies like those of makeAuthData; either may be NULL.
StandardAuthData::~StandardAuthData() {
  deleteWiped(ownerPassword);
  deleteWiped(userPassword);
}

StandardSecurityHandler::StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA) : SecurityHandler(docA) {
  Object fileIDArray;
  if (docA && docA->getXRef()) {
    docA->getXRef()->getTrailerDict()->dictLookup("ID", &fileIDArray);
  }
  init(encryptDictA, &fileIDArray);
}

StandardSecurityHandler::StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA, Object *fileIDArray)
    : SecurityHandler(docA) {
  init(encryptDictA, fileIDArray);
}

void StandardSecurityHandler::init(Object *encryptDictA, Object *fileIDArray) {
  // ok stays 0 on each early return below and strings not yet copied stay NULL, so authorize
  // refuses and the destructor still works.
  ok = 0;
  fileKeyLength = 0;
  Object versionObj, revisionObj, lengthObj, ownerKeyObj, userKeyObj, ownerEncObj, userEncObj, permObj, subFilterObj;
  encryptDictA->dictLookup("V", &versionObj);
  encryptDictA->dictLookup("R", &revisionObj);
  encryptDictA->dictLookup("Length", &lengthObj);
  encryptDictA->dictLookup("O", &ownerKeyObj);
  encryptDictA->dictLookup("U", &userKeyObj);
  encryptDictA->dictLookup("OE", &ownerEncObj);
  encryptDictA->dictLookup("UE", &userEncObj);
  encryptDictA->dictLookup("P", &permObj);
  encryptDictA->dictLookup("SubFilter", &subFilterObj);

  if (!versionObj.isInt() || !revisionObj.isInt() || !permObj.isInt() || !ownerKeyObj.isString() ||
      !userKeyObj.isString()) {
    error(errSyntaxError, -1, "Weird encryption info");
    return;
  }
  encVersion = versionObj.getInt();
  encRevision = revisionObj.getInt();

  // /O and /U must match the revision; /OE and /UE hold a wrapped
  // 32-byte key.
  auto keysFit = [&](int revision) {
    if (revision <= 4) {
      return ownerKeyObj.getString()->getLength() == 32 && userKeyObj.getString()->getLength() == 32;
    }
    return (revision == 5 || revision == 6) && ownerKeyObj.getString()->getLength() >= 48 &&
           userKeyObj.getString()->getLength() >= 48 && ownerEncObj.isString() &&
           ownerEncObj.getString()->getLength() == 32 && userEncObj.isString() &&
           userEncObj.getString()->getLength() == 32;
  };
  if (!keysFit(encRevision)) {
    error(errSyntaxError, -1, "Invalid encryption key length");
    return;
  }

  encAlgorithm = strAlgorithm = cryptRC4;
  // Revision 2 gets 5 bytes whatever /Length says, as does a missing /Length. Otherwise bits
  // become bytes: 128 gives 16.
  if (encRevision == 2 || !lengthObj.isInt()) {
    fileKeyLength = 5;
  } else {
    // A negative or huge /Length is caught by the range checks below.
    fileKeyLength = lengthObj.getInt() / 8;
  }
  encryptMetadata = 1;

  // Rewrites version and revision to the derivation the filters imply, so the tests further down
  // need not know about filters. Version 4, revision 4 with AESV2 for both and no filter /Length
  // becomes version 2, revision 3 with a 16-byte key.
  if ((encVersion == 4 || encVersion == 5) && (encRevision == 4 || encRevision == 5 || encRevision == 6)) {
    Object cryptFiltersObj, streamFilterObj, stringFilterObj;
    encryptDictA->dictLookup("CF", &cryptFiltersObj);
    encryptDictA->dictLookup("StmF", &streamFilterObj);
    encryptDictA->dictLookup("StrF", &stringFilterObj);
    if (cryptFiltersObj.isDict() && streamFilterObj.isName() && stringFilterObj.isName()) {
      CryptFilter stm = readCryptFilter(&cryptFiltersObj, streamFilterObj.getName());
      CryptFilter str = readCryptFilter(&cryptFiltersObj, stringFilterObj.getName());
      if (stm.identity && str.identity) {
        // The pair isUnencrypted looks for. ok stays 0, so authorize refuses such a document:
        // callers have to ask isUnencrypted first.
        encVersion = encRevision = -1;
      } else if (stm.known && str.known) {
        // Streams and strings may each have a filter of their own (one of
        // them often the identity); the key comes from the one that
        // encrypts, and both must derive it the same way.
        const CryptFilter &keyed = stm.identity ? str : stm;
        const CryptFilter &other = stm.identity ? stm : str;
        // V2 beside AESV2 can share a key; V2 beside AESV3 cannot, and the version then stays
        // unchanged. When both encrypt, the stream filter supplies the key length.
        if (other.identity || other.version == keyed.version) {
          encVersion = keyed.version;
          if (keyed.version == 5) {
            // Changes only a revision of 4. Its /O and /U were accepted at 32 bytes, which is why
            // keysFit runs again before the version 5 branch below uses them.
            if (encRevision != 5 && encRevision != 6) encRevision = 6;
          } else {
            encRevision = 3;
          }
          // With /StmF Identity and /StrF AESV2, streams get cryptNone and strings cryptAES.
          encAlgorithm = stm.identity ? cryptNone : stm.algorithm;
          strAlgorithm = str.identity ? cryptNone : str.algorithm;
          // An RC4 filter without /Length matches no case here and keeps the size taken from the
          // dictionary's own /Length.
          if (keyed.length >= 0) {
            fileKeyLength = keyed.length;
          } else if (keyed.algorithm == cryptAES) {
            // AES-128 keys have one size; the RC4 default of 5 bytes
            // would give a wrong key.
            fileKeyLength = 16;
          } else if (keyed.algorithm == cryptAES256) {
            fileKeyLength = 32;
          }
        }
      }
      Object encryptMetadataObj;
      encryptDictA->dictLookup("EncryptMetadata", &encryptMetadataObj);
      if (encryptMetadataObj.isBool()) encryptMetadata = encryptMetadataObj.getBool();
    }
  }

  permFlags = permObj.getInt();
  ownerKey = copyOf(ownerKeyObj);
  userKey = copyOf(userKeyObj);

  if ((encVersion == 1 || encVersion == 2) && (encRevision == 2 || encRevision == 3)) {
    Object idObj;
    // A missing or odd /ID becomes an empty string, so fileID is set whenever ok is 1.
    if (fileIDArray && fileIDArray->isArray() && fileIDArray->arrayGet(0, &idObj)->isString()) {
      fileID = idObj.getString()->copy();
    } else {
      fileID = new GString();
    }
    // Out-of-range sizes become the maximum instead of an error: a /Length of 1024 gives 128 bytes
    // and ends as 16. The limit also keeps the key within fileKey.
    if (fileKeyLength < 1 || fileKeyLength > 16) fileKeyLength = 16;
    ok = 1;
  } else if (encVersion == 5 && (encRevision == 5 || encRevision == 6)) {
    if (!keysFit(encRevision)) {
      error(errSyntaxError, -1, "Invalid encryption key length");
      return;
    }
    fileID = new GString();
    ownerEnc = copyOf(ownerEncObj);
    userEnc = copyOf(userEncObj);
    if (fileKeyLength < 1 || fileKeyLength > 32) fileKeyLength = 32;
    ok = 1;
  } else if (encVersion == -1 && encRevision == -1) {
    // Identity crypt filter: nothing to decrypt.
  } else {
    error(errUnimplemented, -1, "Unsupported version/revision ({0:d}/{1:d}) of Standard security handler", encVersion,
          encRevision);
  }

  if (ok && subFilterObj.isName()) subFilter = new GString(subFilterObj.getName());
}

StandardSecurityHandler::~StandardSecurityHandler() {
  delete subFilter;
  delete ownerKey;
  delete userKey;
  delete ownerEnc;
  delete userEnc;
  delete fileID;
  secureWipe(fileKey, sizeof fileKey);
}

void *StandardSecurityHandler::makeAuthData(GString *ownerPassword, GString *userPassword) {
  return new StandardAuthData(ownerPassword ? ownerPassword->copy() : nullptr,
                              userPassword ? userPassword->copy() : nullptr);
}

// The cast restores the type; without it the destructor that wipes the passwords would not run.
void StandardSecurityHandler::freeAuthData(void *authData) { delete static_cast<StandardAuthData *>(authData); }

// checkEncryption may call this up to four times, each with the same fileKey as target. NULL data
// is passed on as two NULL passwords.
int StandardSecurityHandler::authorize(void *authData) {
  if (!ok) return 0;
  GString *ownerPassword = nullptr;
  GString *userPassword = nullptr;
  if (authData) {
    ownerPassword = static_cast<StandardAuthData *>(authData)->ownerPassword;
    userPassword = static_cast<StandardAuthData *>(authData)->userPassword;
  }
  if (!Decrypt::makeFileKey(encVersion, encRevision, fileKeyLength, ownerKey, userKey, ownerEnc, userEnc, permFlags,
                            fileID, ownerPassword, userPassword, fileKey, encryptMetadata, &ownerPasswordOk)) {
    // A refused password may still have left a candidate key behind.
    secureWipe(fileKey, sizeof fileKey);
    return 0;
  }
  if (ownerPasswordOk) return 1;
  // The owner's rights come only with the owner password. When that is
  // empty, opening with no password (or the user password) proves it too.
  unsigned char scratchKey[32];
  int scratchOwnerOk = 0;
  GString empty;
  // The probe has its own key buffer and flag, so whatever it leaves behind, fileKey keeps the key
  // just accepted.
  if (Decrypt::makeFileKey(encVersion, encRevision, fileKeyLength, ownerKey, userKey, ownerEnc, userEnc, permFlags,
                           fileID, &empty, nullptr, scratchKey, encryptMetadata, &scratchOwnerOk) &&
      scratchOwnerOk) {
    ownerPasswordOk = 1;
  }
  secureWipe(scratchKey, sizeof scratchKey);
  return 1;
}

// Reports the values as init left them: version 4, revision 4 with V2 filters shows V as 2 and R
// as 3, and Length counts bytes. An unknown key gives 0, just like a real 0.
int StandardSecurityHandler::getNumInfo(const char *key) {
  if (!strcmp(key, "V")) return encVersion;
  if (!strcmp(key, "R")) return encRevision;
  if (!strcmp(key, "Length")) return fileKeyLength;
  if (!strcmp(key, "Algorithm")) return (int)encAlgorithm;
  if (!strcmp(key, "EncryptMetadata")) return encryptMetadata;
  return 0;
}

const char *StandardSecurityHandler::getStrInfo(const char *key) {
  // NULL also when init refused the dictionary, since subFilter is copied only once ok is set.
  if (!strcmp(key, "SubFilter")) return subFilter ? subFilter->getCString() : nullptr;
  return nullptr;
}
