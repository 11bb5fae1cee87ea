// The shared glyph cache (copies, recency, byte limit) and the font side of
// it: which fonts use the cache, what a key holds, sub-pixel sharing.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "RasterStubFont.h"
#include "raster/RasterGlyphCache.h"
#include "raster/RasterLockWait.h"

namespace {

// The whole key is zeroed first so that no byte is left undefined when keys are compared. Only the
// character code at offset 84 then varies, so keys made here with different n stand for different
// characters of one font.
RasterGlyphCacheKey keyOf(int n) {
  RasterGlyphCacheKey k;
  memset(k.bytes, 0, sizeof(k.bytes));
  memcpy(k.bytes + 84, &n, 4);
  return k;
}

// An anti-aliased glyph of w x h bytes, every byte v (the cache copies it).
struct Glyph {
  // bitmap.data points into pixels, so a Glyph must outlive each Add that reads it, and a copied
  // Glyph would still point at the pixels of the one it was copied from.
  std::vector<unsigned char> pixels;
  RasterGlyphBitmap bitmap;
  Glyph(int w, int h, unsigned char v) : pixels((size_t)w * h, v) {
    bitmap.w = w;
    bitmap.h = h;
    bitmap.aa = 1;
    bitmap.data = pixels.data();
  }
};

const double unitMat[4] = {10, 0, 0, -10};
const double unitText[4] = {1, 0, 0, 1};

} // namespace

TEST(RasterGlyphCache, LookupHandsOutAPrivateCopy) {
  RasterGlyphCache cache(16);
  Glyph g(3, 2, 77);
  g.bitmap.x = -1;
  g.bitmap.y = 5;
  RasterGlyphCacheKey k = keyOf(1);
  cache.Add(&k, &g.bitmap);
  g.pixels[0] = 0; // the cache kept its own copy
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(&k, &out, true));
  EXPECT_EQ(out.x, -1);
  EXPECT_EQ(out.y, 5);
  EXPECT_EQ(out.w, 3);
  EXPECT_EQ(out.h, 2);
  EXPECT_TRUE(out.freeData);
  EXPECT_EQ(out.data[0], 77);
  out.data[1] = 1;
  // A plain Lookup gives the caller a buffer of its own, marked by freeData, which has to be
  // released with gfree after each hit.
  gfree(out.data);
  ASSERT_TRUE(cache.Lookup(&k, &out, false));
  // The write to out.data[1] above went into the first copy, so the entry still holds 77 here.
  EXPECT_EQ(out.data[1], 77);
  gfree(out.data);
  RasterGlyphCacheKey other = keyOf(2);
  EXPECT_FALSE(cache.Lookup(&other, &out, true));
}

TEST(RasterGlyphCache, SecondAddOfAKeyKeepsTheFirst) {
  RasterGlyphCache cache(16);
  Glyph a(2, 2, 10), b(2, 2, 20);
  RasterGlyphCacheKey k = keyOf(1);
  cache.Add(&k, &a.bitmap);
  cache.Add(&k, &b.bitmap);
  EXPECT_EQ(cache.GetCount(), 1);
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(&k, &out, true));
  // The pixel value tells the two glyphs apart: 10 means the second Add left the stored entry
  // alone instead of replacing it.
  EXPECT_EQ(out.data[0], 10);
  gfree(out.data);
}

TEST(RasterGlyphCache, EvictsLeastRecentlyUsedByBytes) {
  // 1 KB; each glyph costs 100 bytes of pixels plus 40: seven fit, the
  // eighth (1120 bytes) pushes the oldest out.
  RasterGlyphCache cache(1);
  std::vector<std::unique_ptr<Glyph>> glyphs;
  for (int i = 0; i < 7; ++i) {
    glyphs.push_back(std::make_unique<Glyph>(10, 10, (unsigned char)i));
    RasterGlyphCacheKey k = keyOf(i);
    cache.Add(&k, &glyphs.back()->bitmap);
  }
  EXPECT_EQ(cache.GetCount(), 7);
  // 7 x 140 = 980 bytes, which is still within the 1024 of the limit.
  EXPECT_EQ(cache.GetBytesInUse(), 7 * 140);
  // Glyph 0 was looked up last: glyph 1 is now the oldest.
  RasterGlyphCacheKey k0 = keyOf(0);
  // The hit itself moves glyph 0 to the recent end. Without this lookup glyph 0 would be the one
  // to go, as it was added first.
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(&k0, &out, true));
  gfree(out.data);
  Glyph extra(10, 10, 99);
  RasterGlyphCacheKey k7 = keyOf(7);
  cache.Add(&k7, &extra.bitmap);
  EXPECT_EQ(cache.GetCount(), 7);
  // The eighth glyph raises the total to 1120, and dropping one entry of 140 brings it back to
  // 980, so eviction stops after glyph 1.
  EXPECT_EQ(cache.GetBytesInUse(), 7 * 140);
  RasterGlyphCacheKey k1 = keyOf(1);
  EXPECT_FALSE(cache.Lookup(&k1, &out, false));
  ASSERT_TRUE(cache.Lookup(&k0, &out, false));
  gfree(out.data);
}

TEST(RasterGlyphCache, AGlyphLargerThanTheLimitStaysAlone) {
  RasterGlyphCache cache(1);
  // The small glyph costs 16 + 40 = 56 bytes, the big one 1600 + 40 = 1640. Evicting the small one
  // still leaves the total above 1024, yet the entry just added is kept, so the cache may exceed
  // its limit by a single glyph.
  Glyph small(4, 4, 1), big(40, 40, 2);
  RasterGlyphCacheKey a = keyOf(1), b = keyOf(2);
  cache.Add(&a, &small.bitmap);
  cache.Add(&b, &big.bitmap);
  EXPECT_EQ(cache.GetCount(), 1);
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(&b, &out, false));
  gfree(out.data);
  cache.Clear();
  EXPECT_EQ(cache.GetCount(), 0);
  EXPECT_EQ(cache.GetBytesInUse(), 0);
  EXPECT_FALSE(cache.Lookup(&b, &out, false));
}

TEST(RasterGlyphCache, MonochromeGlyphsCostTheirPackedRows) {
  RasterGlyphCache cache(0); // no limit
  // Ten columns need two bytes per row with the unused low bits as padding, so three rows take 6
  // bytes, where one byte per pixel would take 30.
  unsigned char bits[2 * 3] = {0xff, 0x80, 0x01, 0x00, 0xaa, 0xc0};
  RasterGlyphBitmap g;
  g.w = 10;
  g.h = 3;
  g.data = bits;
  RasterGlyphCacheKey k = keyOf(3);
  cache.Add(&k, &g);
  EXPECT_EQ(cache.GetBytesInUse(), 6 + 40);
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(&k, &out, false));
  EXPECT_EQ(0, memcmp(out.data, bits, 6));
  gfree(out.data);
}

TEST(RasterFontCache, OnlyFontsWithSmallGlyphBoxesUseTheCache) {
  // Each side of the glyph box is the difference of its bounds plus 3, as in 359 - 0 + 3 = 362.
  // The cases sit in pairs just inside and just outside the limits on bytes and on side length.
  // The last box comes out at 2 - 10 + 3 = -5 wide and has to be refused.
  struct Case {
    int xMin, yMin, xMax, yMax, aa;
    bool cached;
  } cases[] = {
      {0, -359, 359, 0, 1, true},  // 362 x 362 = 131044 bytes
      {0, -360, 360, 0, 1, false}, // 363 x 363 = 131769 bytes
      {0, -10, 4093, 0, 0, true},  // 4096 wide, 512 x 13 bytes
      {0, -10, 4094, 0, 0, false}, // 4097 wide
      {0, -4094, 4, 0, 0, false},  // 4097 high
      {0, 0, 0, 0, 1, true},       // 3 x 3
      {10, 0, 2, 0, 1, false},     // a box turned inside out
  };
  RasterGlyphCache cache(0);
  for (const Case &c : cases) {
    RefPtr<StubFontFile> file = adoptRef(new StubFontFile());
    // newRef gives the font a reference of its own, while file keeps the one it adopted.
    StubFont font(newRef(file.get()), unitMat, unitText, c.aa);
    font.setBBox(c.xMin, c.yMin, c.xMax, c.yMax);
    font.initCache(&cache);
    EXPECT_EQ(font.usesCache(), c.cached) << c.xMin << " " << c.yMin << " " << c.xMax << " " << c.yMax;
  }
}

TEST(RasterFontCache, GlyphsLargerThanTheBoxAreMadeEveryTime) {
  RasterGlyphCache cache(0);
  RefPtr<StubFontFile> file = adoptRef(new StubFontFile());
  StubFont font(newRef(file.get()), unitMat, unitText, 1, 4, 6);
  font.setBBox(0, -4, 4, 0); // box 7 x 7
  font.initCache(&cache);
  ASSERT_TRUE(font.usesCache());
  RasterGlyphBitmap b;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(font.getGlyph(65, 0, 0, &b));
    gfree(b.data);
  }
  // made counts the glyphs the stub font had to produce. The second request for code 65 was
  // answered from the cache, so it stays at 1.
  EXPECT_EQ(font.made, 1);
  font.gh = 8; // taller than the box: returned, never cached
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(font.getGlyph(66, 0, 0, &b));
    EXPECT_EQ(b.h, 8);
    gfree(b.data);
  }
  // Code 66 at 8 rows exceeds the box height of 7, so both requests produce it anew: 1 + 2 = 3.
  // The cache still holds only the glyph of code 65.
  EXPECT_EQ(font.made, 3);
  EXPECT_EQ(cache.GetCount(), 1);
}

TEST(RasterFontCache, SubpixelPositionsNeedAntialiasingAndSmallGlyphs) {
  // If fractions are kept, the positions 0, 1 and 3 are three glyphs; if they are dropped, all
  // three requests share one. With antialiasing the change comes between box heights 47 + 3 = 50
  // and 48 + 3 = 51.
  struct Case {
    int aa, boxHeight;
    int expectedMade; // three positions asked for
  } cases[] = {{1, 10, 3}, {0, 10, 1}, {1, 47, 3}, {1, 48, 1}};
  for (const Case &c : cases) {
    RasterGlyphCache cache(0);
    RefPtr<StubFontFile> file = adoptRef(new StubFontFile());
    StubFont font(newRef(file.get()), unitMat, unitText, c.aa, 4, 4);
    font.setBBox(0, -c.boxHeight, 4, 0); // H = height + 3
    font.initCache(&cache);
    RasterGlyphBitmap b;
    for (int frac : {0, 1, 3}) {
      ASSERT_TRUE(font.getGlyph(65, frac, 0, &b));
      gfree(b.data);
    }
    EXPECT_EQ(font.made, c.expectedMade) << c.aa << " " << c.boxHeight;
  }
}

TEST(RasterFontCache, KeysCarryFileIdentitySerialCodeAndPosition) {
  RasterGlyphCache cache(0);
  RefPtr<StubFontFile> first = adoptRef(new StubFontFile(12, 1));
  RefPtr<StubFontFile> rewritten = adoptRef(new StubFontFile(12, 2)); // same object, new program
  StubFont a(newRef(first.get()), unitMat, unitText, 1), b(newRef(rewritten.get()), unitMat, unitText, 1);
  a.initCache(&cache);
  b.initCache(&cache);
  RasterGlyphCacheKey ka, kb;
  a.getGlyphKey(65, 2, 1, &ka);
  b.getGlyphKey(65, 2, 1, &kb);
  // The fields are copied out at fixed byte offsets: file number at 0, code at 84, the two
  // fractions at 88 and 90, serial at 92, which ends the 96 bytes. Moving a field in the key means
  // changing these offsets and those used by keyOf.
  int num, code, serial;
  unsigned short xf, yf;
  memcpy(&num, ka.bytes, 4);
  memcpy(&code, ka.bytes + 84, 4);
  memcpy(&xf, ka.bytes + 88, 2);
  memcpy(&yf, ka.bytes + 90, 2);
  memcpy(&serial, ka.bytes + 92, 4);
  EXPECT_EQ(num, 12);
  EXPECT_EQ(code, 65);
  EXPECT_EQ(xf, 2);
  EXPECT_EQ(yf, 1);
  EXPECT_EQ(serial, 1);
  // Both fonts agree in file number, matrices, code and fractions, so the serial alone keeps their
  // keys apart.
  EXPECT_NE(0, memcmp(ka.bytes, kb.bytes, 96));
  // A glyph of the old program is never handed to the rewritten font.
  a.coverage = 11;
  b.coverage = 22;
  RasterGlyphBitmap g;
  ASSERT_TRUE(a.getGlyph(65, 0, 0, &g));
  gfree(g.data);
  ASSERT_TRUE(b.getGlyph(65, 0, 0, &g));
  EXPECT_EQ(g.data[0], 22);
  gfree(g.data);
  // Font a stored code 65 first. Had the keys been equal, b would have received coverage 11 and
  // made would be 0.
  EXPECT_EQ(b.made, 1);
  EXPECT_EQ(cache.GetCount(), 2);
}

TEST(RasterGlyphCache, CompactAndFullKeysFindTheSameGlyphs) {
  // A full key and the compact key of its font slot, code and fractions
  // are one entry; slots differ by font and survive Clear.
  RasterGlyphCache cache(0);
  RasterGlyphCacheKey fontA = keyOf(0), fontB = keyOf(0);
  fontB.bytes[20] = 1; // another matrix
  // fontSlot turns the font part of a key into a small number, which slotKey then combines with
  // code and fractions into a compact key.
  uint32_t slotA = cache.fontSlot(&fontA), slotB = cache.fontSlot(&fontB);
  EXPECT_NE(slotA, slotB);
  RasterGlyphCacheKey full = keyOf(65);
  unsigned short xf = 3, yf = 1;
  memcpy(full.bytes + 88, &xf, 2);
  memcpy(full.bytes + 90, &yf, 2);
  EXPECT_EQ(cache.fontSlot(&full), slotA); // code and fractions are not the font's
  Glyph g(2, 2, 40);
  cache.Add(&full, &g.bitmap);
  RasterGlyphBitmap out;
  ASSERT_TRUE(cache.Lookup(RasterGlyphCache::slotKey(slotA, 65, 3, 1), &out, true));
  EXPECT_EQ(out.data[0], 40);
  gfree(out.data);
  // Each row differs from the stored key in exactly one field. The code -65 checks that the sign
  // survives in the compact key and does not spill into its neighbours.
  struct Miss {
    uint32_t slot;
    int c, xf, yf;
  } misses[] = {{slotB, 65, 3, 1}, {slotA, 66, 3, 1}, {slotA, 65, 0, 1}, {slotA, 65, 3, 0}, {slotA, -65, 3, 1}};
  for (const Miss &m : misses) {
    EXPECT_FALSE(cache.Lookup(RasterGlyphCache::slotKey(m.slot, m.c, m.xf, m.yf), &out, true))
        << m.slot << " " << m.c << " " << m.xf << " " << m.yf;
  }
  Glyph h(1, 1, 50);
  // This is the opposite direction: the glyph goes in under a compact key and is found below under
  // the full key with the same font bytes, code 7 and zero fractions.
  cache.Add(RasterGlyphCache::slotKey(slotB, 7, 0, 0), &h.bitmap);
  RasterGlyphCacheKey fullB = fontB;
  int seven = 7;
  memcpy(fullB.bytes + 84, &seven, 4);
  ASSERT_TRUE(cache.Lookup(&fullB, &out, true));
  EXPECT_EQ(out.data[0], 50);
  gfree(out.data);
  cache.Clear();
  // Clear drops the glyphs but not the slot numbers, so a slot obtained earlier still names the
  // same font afterwards.
  EXPECT_EQ(cache.fontSlot(&fontB), slotB);
  EXPECT_FALSE(cache.Lookup(&fullB, &out, true));
}

TEST(RasterGlyphCache, PinnedLookupsShareThePixelsAndOutliveEviction) {
  RasterGlyphCache cache(1); // 1 KB: a second large glyph evicts the first
  RasterGlyphSlotKey k1 = RasterGlyphCache::slotKey(0, 1, 0, 0), k2 = RasterGlyphCache::slotKey(0, 2, 0, 0);
  // Each glyph costs 900 + 40 = 940 bytes, so two of them, at 1880, cannot both stay under 1024.
  Glyph a(30, 30, 91), b(30, 30, 92);
  cache.Add(k1, &a.bitmap);
  RasterGlyphBitmap g1, g2;
  RasterGlyphPin p1, p2;
  ASSERT_TRUE(cache.LookupPinned(k1, &g1, &p1, true));
  ASSERT_TRUE(cache.LookupPinned(k1, &g2, &p2, true));
  EXPECT_EQ(g1.data, g2.data); // no copy
  EXPECT_EQ(g1.data, p1.get());
  // Pinned pixels belong to the pin, not to the caller, so they must not be passed to gfree. The
  // data pointer is good for as long as a pin is held.
  EXPECT_FALSE(g1.freeData);
  EXPECT_EQ(g1.w, 30);
  cache.Add(k2, &b.bitmap);
  EXPECT_FALSE(cache.LookupPinned(k1, &g2, &p2, true)); // evicted...
  // Dropping p2 leaves p1 as the only pin in this test, so the loop reads pixels that neither the
  // cache entry nor a second pin keeps alive.
  p2.reset();
  for (int i = 0; i < 900; ++i) ASSERT_EQ(g1.data[i], 91) << i; // ...but its pixels live while pinned
  cache.Clear();
  EXPECT_EQ(g1.data[899], 91);
  RasterGlyphPin none;
  EXPECT_FALSE(cache.LookupPinned(k2, &g2, &none, true));
  // k2 went with Clear, and a miss leaves an empty pin empty.
  EXPECT_EQ(none, nullptr);
}

TEST(RasterFontCache, FontsMatchByFileAndAllEightMatrixEntries) {
  RefPtr<StubFontFile> file = adoptRef(new StubFontFile());
  StubFont f(newRef(file.get()), unitMat, unitText, 1);
  double m[4] = {10, 0, 0, -10}, t[4] = {1, 0, 0, 1};
  EXPECT_TRUE(f.matches(file.get(), m, t));
  // A difference of one ten-millionth is enough to reject the match, so entries are compared
  // without a tolerance. Each changed entry is put back before the next check, so that only one
  // thing differs at a time.
  t[3] = 1.0000001;
  EXPECT_FALSE(f.matches(file.get(), m, t));
  t[3] = 1;
  m[1] = 0.5;
  EXPECT_FALSE(f.matches(file.get(), m, t));
  // This file is built with the same default arguments as the first and the matrices are equal
  // again, so only the file can make the match fail.
  StubFontFile other;
  m[1] = 0;
  EXPECT_FALSE(f.matches(&other, m, t));
}

TEST(RasterLockWait, OnlyAContendedLockIsCounted) {
  std::mutex m;
  // The counters are shared by all counted locks, so they are reset to drop what earlier locking
  // may have added.
  rasterLockWaitNs = 0;
  rasterLockWaits = 0;
  { RasterCountedLock lock(m); }
  EXPECT_EQ(rasterLockWaits.load(), 0);
  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> lock(m);
    // The flag is raised only once the mutex is held, and the main thread spins on it, so it does
    // not try the lock before the holder has it.
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  while (!held) std::this_thread::yield();
  { RasterCountedLock lock(m); }
  // The thread refers to m and held on this stack, so it has to finish before they go out of
  // scope.
  holder.join();
  EXPECT_EQ(rasterLockWaits.load(), 1);
  // The holder sleeps for 30 ms but only 10 ms of waiting are required, which leaves room for the
  // main thread to notice the flag late.
  EXPECT_GE(rasterLockWaitNs.load(), 10 * 1000 * 1000);
}
