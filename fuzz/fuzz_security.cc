// The standard security handler: an encryption dictionary, a file
// identifier and both passwords from the input; on success the key decrypts
// the rest as a stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "pdf/core/Object.h"
#include "pdf/security/DecryptStream.h"
#include "pdf/security/SecurityHandler.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  std::string owner = in.piece(), user = in.piece(), id = in.piece();
  uint8_t flags = in.byte();
  std::string dictText = in.piece() + in.piece() + in.piece();
  Object encrypt;
  zzfuzz::parseObject(dictText, &encrypt);
  Object idString, idArray;
  idString.initString(new GString(id.data(), static_cast<int>(id.size())));
  idArray.initArray(static_cast<XRef *>(nullptr));
  idArray.arrayAdd(&idString);
  // The document hands the handler a dictionary, never anything else.
  if (!encrypt.isDict()) return 0;
  StandardSecurityHandler handler(nullptr, &encrypt, &idArray);
  GString ownerPw(owner.data(), static_cast<int>(owner.size()));
  GString userPw(user.data(), static_cast<int>(user.size()));
  if (!handler.checkEncryption(flags & 1 ? &ownerPw : nullptr, flags & 2 ? &userPw : nullptr)) return 0;
  if (handler.getFileKeyLength() <= 0) return 0;
  // Streams, or strings when streams are stored as they stand.
  CryptAlgorithm algorithm = handler.getEncAlgorithm();
  if (algorithm == cryptNone) algorithm = handler.getStringAlgorithm();
  if (algorithm == cryptNone) return 0;
  DecryptStream str(zzfuzz::memStream(in.rest(), in.restSize()), handler.getFileKey(), algorithm,
                    handler.getFileKeyLength(), 1, 0);
  zzfuzz::drain(&str);
  return 0;
}
