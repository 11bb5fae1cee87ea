// Resource levels: every category parsed once when the level is made, then
// looked up by name with references counted.
#include <gtest/gtest.h>

#include "InterpTestUtil.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/GfxResources.h"

using namespace interptest;

namespace {

// Object 10 a resource dictionary, 11 and on its entries.
struct ResDoc {
  explicit ResDoc(const std::string &res)
      : d("", "<< >>",
          {ContentDoc::object(res), ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", ""),
           ContentDoc::object("[/Indexed /DeviceRGB 0 <ff0000>]"), ContentDoc::object("(not an xobject)")}) {}

  GfxResources *level() {
    Object dict;
    d.xref()->fetch(10, 0, &dict);
    return new GfxResources(d.xref(), dict.isDict() ? dict.getDict() : nullptr, nullptr, nullptr);
  }
  ContentDoc d;
};

} // namespace

TEST(GfxResources, CategoriesAndLookups) {
  zztest::ErrorCapture ec;
  ResDoc r("<< /XObject << /Fm 11 0 R /Bad 13 0 R >> /ColorSpace << /DeviceRGB /DeviceGray /CS 12 0 R >> "
           "/ExtGState << /G << /LW 2 >> >> /Shading << >> /Pattern << /P 99 0 R >> >>");
  GfxResources *res = r.level();
  RefPtr<GfxXObject> fm = res->lookupXObject("Fm");
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->getType(), 2);
  // The level holds one reference, the caller one more.
  EXPECT_EQ(fm->getRefCnt(), 3); // with the document's cache
  fm.reset();
  // An entry that does not parse is left out; the others are there.
  EXPECT_EQ(res->lookupXObject("Bad"), nullptr);
  EXPECT_EQ(res->lookupPattern("P"), nullptr);
  // Device space names always mean the device spaces.
  EXPECT_EQ(res->lookupColorSpace("DeviceRGB"), nullptr);
  RefPtr<GfxColorSpace> cs = res->lookupColorSpace("CS");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->getMode(), csIndexed);
  RefPtr<GfxExtGState> gs = res->lookupGState("G");
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->getLineWidth(), 2);
  // An empty category gives no table at all.
  EXPECT_EQ(res->lookupShading("S"), nullptr);
  EXPECT_EQ(res->lookupFont("F1"), nullptr);
  EXPECT_EQ(res->lookupProperties("OC1"), nullptr);

  // A second level over the same objects shares them.
  GfxResources *other = r.level();
  RefPtr<GfxColorSpace> cs2 = other->lookupColorSpace("CS");
  EXPECT_EQ(cs2.get(), cs.get());
  other->decRefCnt();
  res->decRefCnt();
}

TEST(GfxResources, EmptyLevels) {
  GfxResources res(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(res.lookupXObject("X"), nullptr);
  EXPECT_EQ(res.lookupColorSpace("CS"), nullptr);
  EXPECT_EQ(res.lookupGState("G"), nullptr);
  EXPECT_EQ(res.lookupFontByRef(Ref{1, 0}), nullptr);
}
