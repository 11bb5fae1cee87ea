// Security handlers: the /Filter of a document's /Encrypt dictionary names
// the handler that checks passwords and yields the file key.
#pragma once

#include "pdf/core/Object.h"

class GString;
class PDFDoc;

#include "pdf/stream/Stream.h" // CryptAlgorithm

class SecurityHandler {
public:
  // A handler for the /Encrypt dictionary, or NULL (reported) when its
  // /Filter is missing or names no known handler.
  static SecurityHandler *make(PDFDoc *docA, Object *encryptDictA);

  explicit SecurityHandler(PDFDoc *docA);
  SecurityHandler(const SecurityHandler &) = delete;
  SecurityHandler &operator=(const SecurityHandler &) = delete;
  virtual ~SecurityHandler();

  // 1 when strings and streams are not encrypted at all (identity filter).
  virtual int isUnencrypted() { return 0; }

  // Authorises with the given passwords (either may be NULL); on failure
  // reports "Incorrect password" and returns 0.
  int checkEncryption(GString *ownerPassword, GString *userPassword);

  virtual void *makeAuthData(GString *ownerPassword, GString *userPassword) = 0;
  // Asks the user for authorisation data; NULL when there is none.
  virtual void *getAuthData() = 0;
  virtual void freeAuthData(void *authData) = 0;
  virtual int authorize(void *authData) = 0;

  virtual int getPermissionFlags() = 0;
  virtual int getOwnerPasswordOk() = 0;
  virtual unsigned char *getFileKey() = 0;
  virtual int getFileKeyLength() = 0;
  virtual int getEncVersion() = 0;
  // The cipher of streams, and of strings (which may differ; cryptNone
  // for data stored as it stands).
  virtual CryptAlgorithm getEncAlgorithm() = 0;
  virtual CryptAlgorithm getStringAlgorithm() { return getEncAlgorithm(); }

  virtual int getNumInfo(const char * /*key*/) { return 0; }
  virtual const char *getStrInfo(const char * /*key*/) { return nullptr; }

  void setFilter(const char *name);
  const char *getFilter();

protected:
  PDFDoc *doc;
  GString *filterName;
};

struct StandardAuthData {
  StandardAuthData(GString *ownerPasswordA, GString *userPasswordA)
      : ownerPassword(ownerPasswordA), userPassword(userPasswordA) {}
  ~StandardAuthData();
  StandardAuthData(const StandardAuthData &) = delete;
  StandardAuthData &operator=(const StandardAuthData &) = delete;

  GString *ownerPassword;
  GString *userPassword;
};

class StandardSecurityHandler : public SecurityHandler {
public:
  // Reads the dictionary (and /ID from the document's trailer); never
  // fails, but a dictionary it cannot use makes every authorize fail.
  StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA);
  // The same with the trailer's /ID given directly (an array, or anything
  // else for none), for callers that have no document.
  StandardSecurityHandler(PDFDoc *docA, Object *encryptDictA, Object *fileIDArray);
  ~StandardSecurityHandler() override;

  int isUnencrypted() override { return encVersion == -1 && encRevision == -1; }
  void *makeAuthData(GString *ownerPassword, GString *userPassword) override;
  void *getAuthData() override { return nullptr; }
  void freeAuthData(void *authData) override;
  int authorize(void *authData) override;
  int getPermissionFlags() override { return permFlags; }
  int getOwnerPasswordOk() override { return ownerPasswordOk; }
  unsigned char *getFileKey() override { return fileKey; }
  int getFileKeyLength() override { return fileKeyLength; }
  int getEncVersion() override { return encVersion; }
  CryptAlgorithm getEncAlgorithm() override { return encAlgorithm; }
  CryptAlgorithm getStringAlgorithm() override { return strAlgorithm; }
  int getNumInfo(const char *key) override;
  const char *getStrInfo(const char *key) override;

private:
  void init(Object *encryptDictA, Object *fileIDArray);

  int permFlags = 0;
  int ownerPasswordOk = 0;
  unsigned char fileKey[32] = {};
  int fileKeyLength = 0;
  int encVersion = 0;
  int encRevision = 0;
  CryptAlgorithm encAlgorithm = cryptRC4; // of streams
  CryptAlgorithm strAlgorithm = cryptRC4; // of strings
  int encryptMetadata = 1;
  GString *subFilter = nullptr;
  GString *ownerKey = nullptr;
  GString *userKey = nullptr;
  GString *ownerEnc = nullptr;
  GString *userEnc = nullptr;
  GString *fileID = nullptr;
  int ok = 0;
};
