// AES block cipher (FIPS-197) with ECB and CBC modes and block padding.
#pragma once

#include <cstdint>

// Holds one expanded key for one direction; changing mode, direction or key takes another init.
// Copying is disabled, so the round keys exist only in this object, whose destructor wipes them.
class Rijndael {
public:
  enum Mode : int { ECB = 0, CBC = 1 };
  enum Direction : int { Encrypt = 0, Decrypt = 1 };
  enum KeyLength : int { Key16Bytes = 0, Key24Bytes = 1, Key32Bytes = 2 };
  enum State : int { Valid = 0, Invalid = 1 };

  // Return codes.
  enum {
    RIJNDAEL_SUCCESS = 0,
    RIJNDAEL_UNSUPPORTED_MODE = -1,
    RIJNDAEL_UNSUPPORTED_DIRECTION = -2,
    RIJNDAEL_UNSUPPORTED_KEY_LENGTH = -3,
    RIJNDAEL_BAD_KEY = -4,
    RIJNDAEL_NOT_INITIALIZED = -5,
    RIJNDAEL_BAD_DIRECTION = -6,
    RIJNDAEL_CORRUPTED_DATA = -7,
  };

  Rijndael();
  ~Rijndael();
  Rijndael(const Rijndael &) = delete;
  Rijndael &operator=(const Rijndael &) = delete;

  // All lengths are in bytes. initVector NULL means 16 zero bytes.
  int init(Mode mode, Direction dir, const uint8_t *key, KeyLength keyLen, const uint8_t *initVector = nullptr);
  // Replaces only the chaining vector and keeps the key, so a new CBC message can start without
  // another init.
  int resetInitVector(const uint8_t *initVector);

  // These four return the number of bytes written, or a negative code from the list above.
  int blockEncrypt(const uint8_t *input, int inputLen, uint8_t *outBuffer);
  int padEncrypt(const uint8_t *input, int inputOctets, uint8_t *outBuffer);
  int blockDecrypt(const uint8_t *input, int inputLen, uint8_t *outBuffer);
  int padDecrypt(const uint8_t *input, int inputOctets, uint8_t *outBuffer);

private:
  void encryptBlock(const uint8_t in[16], uint8_t out[16]) const;
  void decryptBlock(const uint8_t in[16], uint8_t out[16]) const;

  State m_state = Invalid;
  Mode m_mode = ECB;
  Direction m_direction = Encrypt;
  uint8_t m_initVector[16] = {};
  int m_rounds = 0;
  // Sized for the longest key: 14 rounds plus the initial key make 15 groups of four words.
  uint32_t m_roundKeys[4 * 15] = {};
};
