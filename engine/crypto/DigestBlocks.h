// Block buffering shared by the digests: bytes collect in the context's
// buffer and every full block goes through the digest's transform. The
// context has buf (one block), count (bytes waiting) and nblocks.
#pragma once

#include <cstddef>
#include <cstring>

// With data NULL it only flushes a full buffer.
template <class Ctx, void (*Transform)(Ctx *, const unsigned char *)>
void writeBlocks(Ctx *ctx, const unsigned char *data, size_t len) {
  constexpr int kBlock = int(sizeof ctx->buf);
  if (ctx->count == kBlock) {
    Transform(ctx, ctx->buf);
    ++ctx->nblocks;
    ctx->count = 0;
  }
  if (!data) return;
  if (ctx->count) {
    const size_t take = len < size_t(kBlock - ctx->count) ? len : size_t(kBlock - ctx->count);
    memcpy(ctx->buf + ctx->count, data, take);
    ctx->count += int(take);
    data += take;
    len -= take;
    if (ctx->count < kBlock) return;
    Transform(ctx, ctx->buf);
    ++ctx->nblocks;
    ctx->count = 0;
  }
  while (len >= size_t(kBlock)) {
    Transform(ctx, data);
    ++ctx->nblocks;
    data += kBlock;
    len -= kBlock;
  }
  memcpy(ctx->buf, data, len);
  ctx->count = int(len);
}
