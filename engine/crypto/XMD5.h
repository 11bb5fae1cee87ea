// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct XMD5_CONTEXT {
  uint32_t state[4];
  uint32_t nblocks; // completed 64-byte blocks
  unsigned char buf[64];
  int count; // bytes waiting in buf
};

int XMD5_init(XMD5_CONTEXT *ctx);
// Appends len bytes; with data NULL it only flushes a full buffer.
void XMD5_write(XMD5_CONTEXT *ctx, const unsigned char *data, size_t len);
void XMD5_final(unsigned char digest[16], XMD5_CONTEXT *ctx);
