// Key setup shared by the AES stages.
#pragma once

#include "crypto/Rijndael.h"

// Sets up aes for the stages' key rules; mode 1 is CBC with iv.
void initStageCipher(Rijndael &aes, Rijndael::Direction dir, int mode, const unsigned char *key, int keyLen,
                     const unsigned char *iv);
