// The exporter's core: the handle table and its ownership rules, encoder
// chains with and without Flate, image streams (bits, palette, mask, JPEG
// mode), temporary stream names, the catalog's form, enciphered temporary
// files, and handle operations that do not race.
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "ThreadWait.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

using zztest::PdfBuilder;

// Object 4 serves two purposes: it is the indirect form dictionary when a test adds "/AcroForm 4 0
// R", and an existing object for a soft mask to refer to. The catalog has to be object 1, because
// tests fetch and edit it by that number.
std::string sourceDocument(const std::string &catalogExtra = "") {
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>", 3);
  b.addObject("<</DA(/Helv 0 Tf 0 g)>>", 4);
  b.addObject("<</Title(exporter)>>", 5);
  return b.finishClassic("/Root 1 0 R/Info 5 0 R");
}

// An exporter bound to an incremental writer on a document in memory.
struct Bound {
  // The writer takes the length of the source as the place where an update begins. The document
  // has to be attached before Init binds the exporter to the writer, and release gives up this
  // side's ownership of it.
  explicit Bound(const std::string &bytes, const char *password = nullptr, int encryptTemp = 0) : writer(bytes.size()) {
    EXPECT_EQ(writer.AttachPDFDoc(wtest::openBytes(bytes, password).release()), 0);
    exporter.Init(&writer, encryptTemp, 1);
  }
  // The order of these two members matters: they are destroyed in reverse, so the exporter goes
  // first, while the writer it points to still exists.
  XDiDAZIncrementalWriter writer;
  PDFExporter exporter{nullptr, nullptr, 0, 1};
};

// A stream that tells when it is deleted.
class TrackedStream : public MemStream {
public:
  // The flag belongs to the test and must outlive the stream, since the destructor writes to it.
  TrackedStream(bool *deletedA, const char *data)
      : MemStream(const_cast<char *>(data), 0, (unsigned)strlen(data), none(), 0), deleted(deletedA) {}
  ~TrackedStream() override { *deleted = true; }

private:
  static Object *none() {
    static Object n;
    n.initNull();
    return &n;
  }
  bool *deleted;
};

// A caller's number from 1 to 999 is used as given. Zero, negative numbers and numbers from 1000
// up get the exporter's next counter value, so asking for 1000 here yields 1002.
TEST(ExporterHandles, CallerAndExporterHandles) {
  PDFExporter e(nullptr, nullptr, 0, 1);
  bool aGone = false, bGone = false;
  TrackedStream a(&aGone, "a"), b(&bGone, "b");
  EXPECT_EQ(e.MapHandle(&a, 0), 1000);
  EXPECT_EQ(e.MapHandle(&a, -5), 1001);
  EXPECT_EQ(e.MapHandle(&a, 1000), 1002); // never the one asked for
  EXPECT_EQ(e.MapHandle(&a, 999), 999);
  EXPECT_EQ(e.MapHandle(&b, 999), 999); // hides the first mapping
  // With 0 as the second argument UnmapStream only looks the handle up, and with 1 it also removes
  // the mapping. Two mappings of 999 act like a stack: removing b brings a back.
  EXPECT_EQ(e.UnmapStream(999, 0), &b);
  EXPECT_EQ(e.UnmapStream(999, 1), &b);
  EXPECT_EQ(e.UnmapStream(999, 0), &a);
  EXPECT_EQ(e.UnmapStream(999, 1), &a);
  EXPECT_EQ(e.UnmapStream(999, 0), nullptr);
  for (int h : {1000, 1001, 1002}) EXPECT_EQ(e.UnmapStream(h, 1), &a);
  EXPECT_EQ(e.UnmapStream(1000, 1), nullptr);
  EXPECT_EQ(e.MapHandle(&a, 0), 1003); // handles are never reused
  EXPECT_EQ(e.UnmapStream(1003, 1), &a);
  // Refused mappings give 0, which is not a valid handle.
  EXPECT_EQ(e.MapHandle(static_cast<Stream *>(nullptr), 0), 0);
  EXPECT_EQ(e.MapHandle(&a, 0, ExporterHandleKind::none), 0);
  EXPECT_EQ(e.Stream_GetLength(4242), 0u);
  unsigned char buf[4];
  EXPECT_EQ(e.Stream_GetData(4242, buf, 4), 0);
  EXPECT_EQ(e.Stream_GetStringValue(4242, "K"), nullptr);
  EXPECT_EQ(e.Stream_GetNameValue(4242, "K"), nullptr);
  EXPECT_EQ(e.StreamEncoder_PutData(4242, buf, 4), 0);
  EXPECT_EQ(e.StreamEncoder_Delete(4242), 0);
  // The string passes to the exporter even when the handle is unknown, so it must be freed on this
  // path too and the test does not delete it.
  EXPECT_EQ(e.StreamEncoder_SetStringValue(4242, "K", new GString("freed")), 0);
  // Both streams live on the stack, so removing their mappings must not have deleted them.
  EXPECT_FALSE(aGone || bGone);
}

// Each call of one kind, given a handle of every kind: only its own kind
// reaches the object, and the others leave the mapping in place.
TEST(ExporterHandles, AHandleOfAnotherKindFindsNothing) {
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  bool gone = false;
  const int stream = e.MapHandle(new TrackedStream(&gone, "0123456789"), 0);
  // Encoders and streams take their numbers from one counter, so a number alone does not tell the
  // kind; the table has to record it.
  const int encoder = e.StreamEncoder_Create(0);
  ASSERT_EQ(stream, 1000);
  ASSERT_EQ(encoder, 1001);
  EXPECT_EQ(e.GetHandleKind(stream), ExporterHandleKind::stream);
  EXPECT_EQ(e.GetHandleKind(encoder), ExporterHandleKind::encoder);
  EXPECT_EQ(e.GetHandleKind(1002), ExporterHandleKind::none);

  unsigned char buf[4] = {'a', 'b', 'c', 'd'};
  // Encoder calls on the stream.
  EXPECT_EQ(e.StreamEncoder_PutData(stream, buf, 4), 0);
  EXPECT_EQ(e.StreamEncoder_SetNameValue(stream, "K", "N"), 0);
  EXPECT_EQ(e.StreamEncoder_SetStringValue(stream, "K", new GString("v")), 0);
  EXPECT_EQ(e.StreamEncoder_Delete(stream), 0);
  // The remove flag is set here, yet the mapping has to survive because the kind does not match.
  // The stream is still used by its handle at the end of the test.
  EXPECT_EQ(e.UnmapEncoder(stream, 1), nullptr);
  EXPECT_FALSE(gone);
  // Stream calls on the encoder.
  EXPECT_EQ(e.Stream_GetLength(encoder), 0u);
  EXPECT_EQ(e.Stream_GetData(encoder, buf, 4), 0);
  EXPECT_EQ(e.Stream_GetNameValue(encoder, "Filter"), nullptr);
  EXPECT_EQ(e.Stream_Delete(encoder), 1); // nothing to drop: still 1
  EXPECT_EQ(e.UnmapStream(encoder, 1), nullptr);
  for (auto kind : {ExporterHandleKind::fdfDoc, ExporterHandleKind::fdfWriter}) {
    EXPECT_EQ(e.UnmapHandle(stream, 1, kind), nullptr);
    EXPECT_EQ(e.UnmapHandle(encoder, 1, kind), nullptr);
  }

  // Both still work with calls of their own kind.
  EXPECT_EQ(e.Stream_GetLength(stream), 10u);
  EXPECT_EQ(e.StreamEncoder_PutData(encoder, buf, 4), 4);
  EXPECT_EQ(e.StreamEncoder_Delete(encoder), 1);
  EXPECT_EQ(e.Stream_Delete(stream), 1);
  EXPECT_TRUE(gone);
}

// What closing a document destroys: streams and encoders under exporter
// handles; mappings under caller handles stay (their objects are not the
// table's), and the counter goes on.
TEST(ExporterHandles, DestroyStreamHandlesTakesOnlyTheTablesOwn) {
  // Handle 998 is below 1000 and therefore the caller's; 1000 and 1001 come from the exporter.
  // That difference alone decides which objects DestroyStreamHandles deletes.
  PDFExporter e(nullptr, nullptr, 0, 1);
  bool ownedGone = false, callersGone = false;
  TrackedStream callers(&callersGone, "caller's");
  ASSERT_EQ(e.MapHandle(new TrackedStream(&ownedGone, "owned"), 0), 1000);
  const int encoder = e.StreamEncoder_Create(1);
  ASSERT_EQ(encoder, 1001);
  ASSERT_EQ(e.MapHandle(&callers, 998), 998);
  e.DestroyStreamHandles();
  EXPECT_TRUE(ownedGone);
  EXPECT_FALSE(callersGone);
  EXPECT_EQ(e.Stream_GetLength(1000), 0u);
  unsigned char byte = 0;
  EXPECT_EQ(e.StreamEncoder_PutData(encoder, &byte, 1), 0);
  EXPECT_EQ(e.StreamEncoder_Delete(encoder), 0);
  EXPECT_EQ(e.Stream_GetLength(998), 8u);
  EXPECT_EQ(e.UnmapStream(998, 1), &callers);
  // The next number is 1002 although 1000 and 1001 are free again, so an old handle held by a
  // caller cannot reach a new object.
  EXPECT_EQ(e.StreamEncoder_Create(0), 1002);
  // The exporter's end destroys what it still owns (the sanitizer's leak
  // check sees the rest).
}

// Deleting through a caller's handle drops the mapping and leaves the stream alone, while an
// exporter handle takes its stream with it. For this reason the test itself deletes callers at the
// end.
TEST(ExporterHandles, StreamDeleteOwnsOnlyExporterHandles) {
  PDFExporter e(nullptr, nullptr, 0, 1);
  bool callerGone = false, exporterGone = false;
  auto *callers = new TrackedStream(&callerGone, "caller's bytes");
  auto *owned = new TrackedStream(&exporterGone, "exporter's bytes");
  ASSERT_EQ(e.MapHandle(callers, 5), 5);
  const int h = e.MapHandle(owned, 0);
  ASSERT_EQ(h, 1000);
  EXPECT_EQ(e.Stream_GetLength(h), 16u);
  unsigned char buf[9];
  EXPECT_EQ(e.Stream_GetData(h, buf, 8), 8);
  EXPECT_EQ(std::string((char *)buf, 8), "exporter");
  EXPECT_EQ(e.Stream_GetData(h, buf, 8), 8); // front to back
  EXPECT_EQ(std::string((char *)buf, 8), "'s bytes");
  // The 16 bytes were used up by two reads of 8, and a read at the end gives 0.
  EXPECT_EQ(e.Stream_GetData(h, buf, 8), 0);

  EXPECT_EQ(e.Stream_Delete(5), 1);
  EXPECT_FALSE(callerGone);
  EXPECT_EQ(e.UnmapStream(5, 0), nullptr);
  EXPECT_EQ(e.Stream_Delete(h), 1);
  EXPECT_TRUE(exporterGone);
  EXPECT_EQ(e.Stream_Delete(h), 1); // unmapped: still 1
  EXPECT_EQ(e.Stream_Delete(77), 1);
  delete callers;
  EXPECT_TRUE(callerGone);
}

// The stored (encoded) bytes of a finished stream.
std::string storedBytes(Stream *s) {
  // The undecoded stream lies beneath s and is not deleted here. Reading it moves the data they
  // share, so s needs a reset before it is read decoded.
  Stream *und = s->getUndecodedStream();
  und->reset();
  std::string out = readAll(und);
  return out;
}

std::string inflated(const std::string &z) {
  // Room for 1048576 bytes. The data of the chain test is at most 3000 lines of 18 characters,
  // 54000 bytes, so it fits; uncompress sets len to the true size, and larger data would be
  // reported as bad.
  std::string out(1 << 20, '\0');
  uLongf len = (uLongf)out.size();
  if (uncompress(reinterpret_cast<Bytef *>(&out[0]), &len, reinterpret_cast<const Bytef *>(z.data()),
                 (uLong)z.size()) != Z_OK) {
    return "<bad zlib data>";
  }
  out.resize(len);
  return out;
}

// Takes a chain through its whole life: create it by handle, feed it, edit its dictionary, unmap
// it, and close it into a stream that the caller owns. The same steps run without and with Flate,
// and both must decode to the same data.
TEST(ExporterChains, WithAndWithoutFlate) {
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "0 0 m " + std::to_string(i) + " 10 l S\n";
  for (int flate : {0, 1}) {
    SCOPED_TRACE(flate);
    const int h = e.StreamEncoder_Create(flate);
    ASSERT_GE(h, 1000);
    // Fed in pieces of several sizes.
    size_t at = 0;
    // The sizes run 1, 4, 13, 40, 121 and so on, and the last piece is cut to what remains. This
    // checks that the result does not depend on how the data was divided.
    for (size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
      const size_t n = std::min(piece, data.size() - at);
      EXPECT_EQ(e.StreamEncoder_PutData(h, (unsigned char *)&data[at], (int)n), (int)n);
      at += n;
    }
    EXPECT_EQ(e.StreamEncoder_SetNameValue(h, "Subtype", "Form"), 1);
    EXPECT_EQ(e.StreamEncoder_SetStringValue(h, "Note", new GString("kept")), 1);
    EXPECT_EQ(e.StreamEncoder_SetStringValue(h, "Gone", new GString("x")), 1);
    EXPECT_EQ(e.StreamEncoder_SetStringValue(h, "Gone", new GString("")), 1); // removes, frees
    EXPECT_EQ(e.StreamEncoder_SetNameValue(h, "Subtype2", "X"), 1);
    // A null name removes the key again, as the empty string did above.
    EXPECT_EQ(e.StreamEncoder_SetNameValue(h, "Subtype2", nullptr), 1);
    // The handle has to go before the chain is closed, since the table would otherwise keep
    // pointing at an encoder that is finished. From here on the test holds the chain itself.
    CEncoder *chain = e.UnmapEncoder(h, 1);
    ASSERT_NE(chain, nullptr);
    std::unique_ptr<Stream> s(e.CloseStreamEncoder(chain));
    ASSERT_NE(s, nullptr);
    Dict *d = s->getDict();
    Object filter, length, v;
    d->lookup("Filter", &filter);
    d->lookup("Length", &length);
    const std::string stored = storedBytes(s.get());
    ASSERT_TRUE(length.isInt());
    // /Length counts the stored bytes, so with Flate it must match the compressed size and not
    // data.size().
    EXPECT_EQ(length.getInt(), (int)stored.size());
    if (flate) {
      EXPECT_TRUE(filter.isName("FlateDecode"));
      EXPECT_LT(stored.size(), data.size() / 4);
      EXPECT_EQ(inflated(stored), data);
    } else {
      EXPECT_TRUE(filter.isNull());
      EXPECT_EQ(stored, data);
    }
    // storedBytes has read the underlying data to its end, and this rewinds it for the decoded
    // read.
    s->reset();
    EXPECT_EQ(readAll(s.get()), data); // read decoded
    EXPECT_TRUE(d->lookup("Subtype", &v)->isName("Form"));
    EXPECT_TRUE(d->lookup("Note", &v)->isString());
    EXPECT_TRUE(d->lookup("Gone", &v)->isNull());
    EXPECT_TRUE(d->lookup("Subtype2", &v)->isNull());
  }
  // Deleting a chain deletes its stream; a NULL chain is refused.
  const int h = e.StreamEncoder_Create(1);
  EXPECT_EQ(e.StreamEncoder_Delete(h), 1);
  EXPECT_EQ(e.StreamEncoder_Delete(h), 0);
  EXPECT_EQ(e.DeleteStreamEncoder(nullptr), 0);
  EXPECT_EQ(e.CloseStreamEncoder(nullptr), nullptr);
}

TEST(ExporterChains, HandleValuesOfStreams) {
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  Object dict, v;
  dict.initDict(x.writer.GetDoc()->getXRef());
  dict.dictSet("S", v.initString(new GString("text")));
  dict.dictSet("N", v.initName("Nm"));
  CachedBlockStream *str = e.NewTempStream(&dict, 1, 0);
  // Mapping with 0 hands the stream to the exporter, so Stream_Delete at the end frees it and the
  // test must not.
  const int h = e.MapHandle(str, 0);
  char *s = e.Stream_GetStringValue(h, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "text");
  // The two getters return different kinds of copies: the string is a C buffer to be released with
  // gfree, the name a GString to be deleted.
  gfree(s);
  std::unique_ptr<GString> n(e.Stream_GetNameValue(h, "N"));
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->getCString(), "Nm");
  // The type has to match as well as the key: a name asked for as a string, or a string as a name,
  // gives null.
  EXPECT_EQ(e.Stream_GetStringValue(h, "N"), nullptr);
  EXPECT_EQ(e.Stream_GetNameValue(h, "S"), nullptr);
  EXPECT_EQ(e.Stream_Delete(h), 1);
}

struct ImageCase {
  const char *name;
  // In the cases below jpegMode matters for 24 bits alone: 0 gives Flate, 1 takes samples that are
  // JPEG data already, and 2 encodes them. With 8 bits and a palette, or with 1 bit, mode 2
  // changes nothing.
  int bpp, jpegMode;
  bool mask, palette;
  int width, height;
  const char *filter;
  // Expected dictionary entries as written by the serialiser, "" for none.
  const char *colorSpace;
  const char *maskValue;
  bool imageMask;
};

// Writes the value with the same serialiser that saves objects, so the expected texts in the table
// are what a file would hold. An empty buffer may have no data pointer, which is read as "".
std::string valueText(Object &o) {
  XBuffer b(0u, 0u);
  XPDObj rec;
  rec.WriteObject2Buffer(&b, o, false);
  return std::string(static_cast<const char *>(b.GetData()) ? static_cast<const char *>(b.GetData()) : "",
                     b.GetLength());
}

TEST(ExporterImages, BitsPaletteMaskAndJpegModeChooseTheFilter) {
  const ImageCase cases[] = {
      {"grey 8", 8, 0, false, false, 16, 8, "FlateDecode", "/DeviceGray", "", false},
      {"grey 8, mask", 8, 0, true, false, 16, 8, "FlateDecode", "/DeviceGray", "[7 7]", false},
      {"grey 4, palette", 4, 0, false, true, 16, 8, "FlateDecode", "[/Indexed/DeviceRGB 1(ABCDEF)]", "", false},
      {"palette 8 with JPEG mode 2", 8, 2, false, true, 16, 8, "FlateDecode", "[/Indexed/DeviceRGB 1(ABCDEF)]", "",
       false},
      {"bits, mask, no palette", 1, 0, true, false, 16, 8, "CCITTFaxDecode", "", "", true},
      {"bits, mask, palette", 1, 0, true, true, 16, 8, "CCITTFaxDecode", "[/Indexed/DeviceRGB 1(ABCDEF)]", "[-6 -6]",
       false},
      {"bits", 1, 2, false, false, 16, 8, "CCITTFaxDecode", "/DeviceGray", "", false},
      {"RGB, JPEG data", 24, 1, false, false, 16, 8, "DCTDecode", "/DeviceRGB", "", false},
      {"RGB, JPEG encoded", 24, 2, true, false, 16, 8, "DCTDecode", "/DeviceRGB", "[7 7 8 8 9 9]", false},
      {"RGB, Flate", 24, 0, false, false, 16, 8, "FlateDecode", "/DeviceRGB", "", false},
  };
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  // A colour key becomes a pair of equal limits for each component: grey uses the first value, [7
  // 7], and RGB all three. One bit with a palette expects [-6 -6], which is 1 - 7, while one bit
  // without a palette becomes an image mask with no colour space.
  int mask[3] = {7, 8, 9};
  // Six bytes are two RGB entries, so the highest index in the expected /Indexed array is 1.
  unsigned char palette[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  for (const ImageCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Rows are padded to whole bytes. For a width of 16 that is 48 bytes at 24 bits, (64 + 7) / 8
    // = 8 at 4 bits and (16 + 7) / 8 = 2 at 1 bit.
    const int rowBytes = c.bpp == 24 ? c.width * 3 : (c.width * c.bpp + 7) / 8;
    std::string samples;
    for (int y = 0; y < c.height; ++y) {
      for (int i = 0; i < rowBytes; ++i) samples += (char)((y * 37 + i * 11) & 0xff);
    }
    // Mode 1 passes its input through, so a text between the JPEG start and end markers is enough;
    // it only has to come out the same.
    if (c.bpp == 24 && c.jpegMode == 1) samples = "\xff\xd8 pretend JPEG data \xff\xd9";
    CEncoder *chain = e.OpenImageStreamEncoder(nullptr, c.width, c.height, c.bpp, c.jpegMode, c.mask ? mask : nullptr,
                                               c.palette ? palette : nullptr, c.palette ? 2 : 0, 0, 0);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->Encode((unsigned char *)&samples[0], (long)samples.size()), (long)samples.size());
    std::unique_ptr<Stream> s(e.CloseStreamEncoder(chain));
    ASSERT_NE(s, nullptr);
    Dict *d = s->getDict();
    Object v;
    EXPECT_TRUE(d->lookup("Type", &v)->isName("XObject"));
    EXPECT_TRUE(d->lookup("Subtype", &v)->isName("Image"));
    EXPECT_EQ(d->lookup("Width", &v)->getInt(), c.width);
    EXPECT_EQ(d->lookup("Height", &v)->getInt(), c.height);
    EXPECT_TRUE(d->lookup("Filter", &v)->isName(c.filter));
    d->lookupNF("ColorSpace", &v);
    EXPECT_EQ(v.isNull() ? "" : valueText(v), c.colorSpace);
    d->lookupNF("Mask", &v);
    EXPECT_EQ(v.isNull() ? "" : valueText(v), c.maskValue);
    // Without an /ImageMask entry the type test fails first, so getBool is not called on a value
    // that is no boolean.
    EXPECT_EQ(d->lookup("ImageMask", &v)->isBool() && v.getBool(), c.imageMask);
    const int bpc = c.bpp == 24 ? 8 : c.bpp;
    EXPECT_EQ(d->lookup("BitsPerComponent", &v)->getInt(), bpc);

    const std::string stored = storedBytes(s.get());
    std::string decoded;
    // The pretend JPEG data cannot be decoded, so that case is compared in its stored form alone.
    if (c.jpegMode != 1 || c.bpp == 1) {
      s->reset();
      decoded = readAll(s.get());
    }
    const std::string filter = c.filter;
    if (filter == "FlateDecode") {
      EXPECT_EQ(decoded, samples);
    } else if (filter == "CCITTFaxDecode") {
      d->lookupNF("DecodeParms", &v);
      // K -1 selects Group 4 coding. Columns has to equal the image width, because a fax decoder
      // cannot tell the row length from the data.
      EXPECT_EQ(valueText(v), "<</K -1/Columns 16>>");
      d->lookupNF("Decode", &v);
      EXPECT_EQ(valueText(v), "[1 0]");
      // 0 bits are white in the fax data, which decodes white as 1.
      std::string inverted = samples;
      for (char &ch : inverted) ch = (char)~ch;
      EXPECT_EQ(decoded, inverted);
    } else if (c.jpegMode == 1) {
      EXPECT_EQ(stored, samples); // passed through unchanged
    } else {
      ASSERT_GT(stored.size(), 4u);
      EXPECT_EQ(stored.substr(0, 2), "\xff\xd8");
      // JPEG loses detail, so the samples themselves are not compared, only their number: 16 * 8 *
      // 3 = 384.
      EXPECT_EQ(decoded.size(), (size_t)(c.width * c.height * 3)); // three components
    }
  }
}

TEST(ExporterImages, RefusedWithoutDocumentOrWithBadSizes) {
  PDFExporter unbound(nullptr, nullptr, 0, 1);
  EXPECT_EQ(unbound.OpenImageStreamEncoder(nullptr, 8, 8, 8, 0, nullptr, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(unbound.StreamEncoder_CreateImageStream(8, 8, 8, 0, nullptr, nullptr, 0, 0, 0), 0);
  Bound x(sourceDocument());
  unsigned char palette[3 * 300] = {};
  EXPECT_EQ(x.exporter.OpenImageStreamEncoder(nullptr, 0, 8, 8, 0, nullptr, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(x.exporter.OpenImageStreamEncoder(nullptr, 8, -1, 8, 0, nullptr, nullptr, 0, 0, 0), nullptr);
  // 300 entries are more than the 256 that an 8-bit sample can select.
  EXPECT_EQ(x.exporter.OpenImageStreamEncoder(nullptr, 8, 8, 8, 0, nullptr, palette, 300, 0, 0), nullptr);
  // A soft mask of the document or of the writer.
  XPDObj *own = x.writer.NewObject();
  for (int sMask : {4, own->GetNum()}) {
    const int h = x.exporter.StreamEncoder_CreateImageStream(2, 2, 8, 0, nullptr, nullptr, 0, sMask, 1);
    ASSERT_GE(h, 1000);
    Object v;
    // Looks the encoder up without removing it, since the handle is still needed to delete the
    // chain below.
    x.exporter.GetDictFromStreamEncoder(x.exporter.UnmapEncoder(h, 0))->lookupNF("SMask", &v);
    if (sMask == 4) {
      EXPECT_TRUE(v.isRef() && v.getRefNum() == 4 && v.getRefGen() == 0);
    } else {
      // An object new to the writer is held by pointer, while one of the source document becomes
      // an ordinary reference.
      EXPECT_TRUE(v.isPtr() && v.getPtr() == own);
    }
    EXPECT_EQ(x.exporter.StreamEncoder_Delete(h), 1);
  }
}

// The per-user temporary folder's files whose names contain fragment.
std::vector<std::string> tempFilesWith(const std::string &fragment) {
  // Returns full paths, and an empty fragment matches every entry. The list is empty when there is
  // no such folder; each entry from getNextEntry is the caller's to delete.
  std::vector<std::string> out;
  std::unique_ptr<GString> dir(getUserTempDir());
  if (!dir) return out;
  GDir d(dir->getCString(), false);
  while (GDirEntry *entry = d.getNextEntry()) {
    std::string name = entry->getName()->getCString();
    if (name.find(fragment) != std::string::npos) out.push_back(std::string(dir->getCString()) + "/" + name);
    delete entry;
  }
  return out;
}

// The start of the names of an exporter's temporary files: its address and
// the process id, in hex.
std::string namesOf(const char *prefix, const void *exporter) {
  // The folder is shared by all of the user's processes, so the address and process id pick out
  // the files of this one exporter, even while other tests run.
  char buf[64];
  snprintf(buf, sizeof buf, "%s%lx_%lx_", prefix, (unsigned long)(uintptr_t)exporter, (unsigned long)getpid());
  return buf;
}

TEST(ExporterTempStreams, NamesEndInACounter) {
  PDFExporter e(nullptr, nullptr, 0, 1);
  // Past the memory budget the blocks spill into the stream's own file.
  const std::string data(3 << 20, 'x');
  std::unique_ptr<CachedBlockStream> a(e.NewTempStream(nullptr, 1, 0)), b(e.NewTempStream(nullptr, 1, 0));
  ASSERT_EQ(a->write(data.data(), (long)data.size()), (long)data.size());
  ASSERT_EQ(b->write(data.data(), (long)data.size()), (long)data.size());
  const std::string prefix = namesOf("_tmpstrm_", &e);
  std::vector<std::string> files = tempFilesWith(prefix);
  ASSERT_EQ(files.size(), 2u);
  std::set<std::string> counters;
  for (const std::string &f : files) {
    // prefix, time, then "_" and the counter, then the folder's own unique
    // suffix.
    std::string rest = f.substr(f.find(prefix) + prefix.size());
    rest = rest.substr(rest.find('_') + 1);
    // One character is enough, because a new exporter with two streams counts no further than 0
    // and 1.
    counters.insert(rest.substr(0, 1));
  }
  EXPECT_EQ(counters, (std::set<std::string>{"0", "1"}));
  a.reset();
  b.reset();
  EXPECT_TRUE(tempFilesWith(prefix).empty()); // removed with their streams
}

// Files of the per-user temporary folder that hold text.
std::vector<std::string> tempFilesHolding(const std::string &text) {
  std::vector<std::string> out;
  for (const std::string &f : tempFilesWith("")) {
    // Reads the raw bytes of each file, whichever stream or exporter made it, so a leak under an
    // unexpected name is found too.
    if (zztest::TempDir::read(f).find(text) != std::string::npos) out.push_back(f);
  }
  return out;
}

// The plain document is the control: its temporary files must contain the marker. Without it,
// finding nothing for the encrypted document could simply mean that the search does not work.
TEST(ExporterTempStreams, EncryptedDocumentsLeaveNoPlaintextOnDisk) {
  const std::string marker = "ZZ-PLAIN-MARKER-31337|";
  std::string data;
  while (data.size() < (3u << 20)) data += marker;
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted);
    zztest::TempDir dir;
    const std::string plain = sourceDocument();
    const std::string path = dir.write("doc.pdf", encrypted ? wtest::encryptedCopy(plain, 4, "owner", "user") : plain);
    wtest::EditedFile f(path, encrypted ? "user" : nullptr);
    ASSERT_TRUE(f.ok());
    PDFExporter &e = f.exporter;
    EXPECT_EQ(e.GetEncryptTempFiles(), encrypted ? 1 : 0);
    const int h = e.StreamEncoder_Create(0);
    ASSERT_GE(h, 1000);
    ASSERT_EQ(e.StreamEncoder_PutData(h, (unsigned char *)&data[0], (int)data.size()), (int)data.size());
    std::unique_ptr<CachedBlockStream> tmp(e.NewTempStream(nullptr, 1, 0));
    ASSERT_EQ(tmp->write(data.data(), (long)data.size()), (long)data.size());
    // Both spilled into files of this exporter.
    const std::vector<std::string> store = tempFilesWith(namesOf("_tmpstm_", &e));
    // The two prefixes differ by one letter: "_tmpstm_" names the store behind an encoder chain,
    // "_tmpstrm_" a stream from NewTempStream. One file of each is expected.
    const std::vector<std::string> own = tempFilesWith(namesOf("_tmpstrm_", &e));
    ASSERT_EQ(store.size(), 1u);
    ASSERT_EQ(own.size(), 1u);
    for (const std::string &file : {store[0], own[0]}) {
      const std::string bytes = zztest::TempDir::read(file);
      // Makes sure that the data really reached the disk; an almost empty file would pass the
      // marker check without showing anything.
      EXPECT_GT(bytes.size(), 1u << 20);
      EXPECT_EQ(bytes.find(marker) != std::string::npos, !encrypted) << file;
    }
    tmp.reset();

    // The stream becomes an object of the update; while the save writes it
    // (through its own temporary files), none of them holds it in clear.
    CEncoder *chain = e.UnmapEncoder(h, 1);
    Object stream;
    stream.initStream(e.CloseStreamEncoder(chain));
    ASSERT_NE(stream.getStream(), nullptr);
    stream.getStream()->reset();
    // Reading through the stream gives the clear data back, so enciphering the file is invisible
    // to whoever uses the stream.
    EXPECT_EQ(readAll(stream.getStream()), data);
    XPDObj *rec = f.writer->NewObject();
    rec->SetObj(&stream);
    Object ptr;
    // Hangs the new object on the catalog, which makes it reachable in the saved document.
    f.writer->TouchObject(1, 0)->GetObj()->dictSet("Payload", ptr.initPtr(rec));
    struct Scan {
      const std::string *marker;
      int calls = 0;
      size_t clearFiles = 0;
    } scan{&marker};
    // The progress procedure runs in the middle of the save, while its temporary files exist;
    // after the save they could no longer be looked at. It returns 1 because 0 would stop the
    // save.
    e.SetShowProgressProc(
        [](void *data, long, long) {
          auto *s = static_cast<Scan *>(data);
          ++s->calls;
          s->clearFiles += tempFilesHolding(*s->marker).size();
          return 1;
        },
        &scan);
    ASSERT_EQ(e.SaveIncremental(nullptr, 0), 1);
    // Without a single call clearFiles would stay 0, and the encrypted case would pass without
    // having looked.
    EXPECT_GT(scan.calls, 0);
    EXPECT_EQ(scan.clearFiles > 0, !encrypted);
    const std::string saved = zztest::TempDir::read(path);
    EXPECT_EQ(saved.find(marker) != std::string::npos, !encrypted);
    EXPECT_EQ(wtest::qpdfCheck(saved, encrypted ? "user" : ""), "");
  }
}

// With nothing allowed to grow on disk, 3 MiB cannot spill out of memory and the write fails. The
// error has to stay with the chain: later data is refused and closing yields no stream, so a
// truncated stream cannot get into a document.
TEST(ExporterChains, AFailingTargetFailsTheChain) {
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  const std::string data(3 << 20, 'y');
  const int h = e.StreamEncoder_Create(0);
  ASSERT_GE(h, 1000);
  zztest::ErrorCapture log;
  int r;
  {
    // The store's spill file cannot grow.
    wtest::FileSizeLimit limit(0);
    r = e.StreamEncoder_PutData(h, (unsigned char *)&data[0], (int)data.size());
  }
  EXPECT_EQ(r, 0);
  // The limit is already lifted and ten bytes would fit, so this refusal comes from the remembered
  // failure.
  EXPECT_EQ(e.StreamEncoder_PutData(h, (unsigned char *)&data[0], 10), 0); // stays failed
  CEncoder *chain = e.UnmapEncoder(h, 1);
  EXPECT_EQ(e.CloseStreamEncoder(chain), nullptr);
}

// Whatever the catalog holds, the result is a form that the writer manages and that has a /Fields
// array. A missing or inline form moves into a new object, while an indirect one stays object 4,
// so that existing references remain good.
TEST(ExporterAcroForm, PreparedAsAWriterObjectWithFields) {
  struct Case {
    const char *name;
    std::string catalogExtra;
    bool movedToNewObject;
  };
  const Case cases[] = {
      {"none", "", true},
      {"inline, no fields", "/AcroForm<</DA(/Helv 0 Tf 0 g)>>", true},
      {"indirect", "/AcroForm 4 0 R", false},
      {"inline, bad fields", "/AcroForm<</Fields 12>>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bound x(sourceDocument(c.catalogExtra));
    XPDObj *form = x.exporter.PrepareAcroForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetState() == xpdStateNew, c.movedToNewObject);
    if (!c.movedToNewObject) {
      EXPECT_EQ(form->GetNum(), 4);
    }
    Object fields;
    ASSERT_TRUE(form->GetObj()->dictLookup("Fields", &fields)->isArray());
    // Also covers "/Fields 12": a value that is no array is replaced by an empty one.
    EXPECT_EQ(fields.arrayGetLength(), 0);
    Object da;
    // /DA must survive the move out of the catalog, and object 4 brings its own.
    EXPECT_EQ(form->GetObj()->dictLookup("DA", &da)->isString(),
              c.catalogExtra.find("DA") != std::string::npos || c.catalogExtra.find("4 0 R") != std::string::npos);
    // The catalog, as the engine now sees it, points at the form object.
    Object cat, ref;
    XRef *xref = x.writer.GetDoc()->getXRef();
    xref->fetch(1, 0, &cat)->dictLookupNF("AcroForm", &ref);
    if (c.movedToNewObject) {
      EXPECT_TRUE(ref.isPtr() && ref.getPtr() == form);
    } else {
      EXPECT_TRUE(ref.isRef() && ref.getRefNum() == 4);
    }
    // A second call finds the form prepared by the first; a new object here would cut off fields
    // added in between.
    EXPECT_EQ(x.exporter.PrepareAcroForm(), form); // the same object again
    // And the update holds it.
    std::string update;
    ASSERT_EQ(wtest::writeToBytes(x.writer, &update), 0);
    EXPECT_NE(update.find("/Fields[]"), std::string::npos) << update;
  }
  // A catalog that an edit made no dictionary, and no writer at all.
  Bound broken(sourceDocument());
  Object null;
  broken.writer.TouchObject(1, 0)->SetObj(null.initNull());
  EXPECT_EQ(broken.exporter.PrepareAcroForm(), nullptr);
  PDFExporter unbound(nullptr, nullptr, 0, 1);
  EXPECT_EQ(unbound.PrepareAcroForm(), nullptr);
}

TEST(ExporterHandles, MapAndUnmapDoNotRaceTheOtherOperations) {
  Bound x(sourceDocument());
  PDFExporter &e = x.exporter;
  std::mutex docMutex;
  e.SetDocMutex(&docMutex);
  constexpr int threads = 4, rounds = 300;
  // Sized before the threads start, so each thread appends to its own vector and needs no lock for
  // it.
  std::vector<std::vector<int>> given(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      bool gone = false;
      // Each thread maps a stream of its own, so getting back another pointer shows that a handle
      // led to some other thread's mapping.
      TrackedStream dummy(&gone, "d");
      for (int i = 0; i < rounds; ++i) {
        const int h = e.MapHandle(&dummy, 0);
        given[(size_t)t].push_back(h);
        if (e.UnmapStream(h, 0) != &dummy) ++failures;
        // Encoder handles go through the document mutex and the table.
        const int enc = e.StreamEncoder_Create(i & 1);
        given[(size_t)t].push_back(enc);
        unsigned char byte = (unsigned char)i;
        if (e.StreamEncoder_PutData(enc, &byte, 1) != 1) ++failures;
        if (e.StreamEncoder_Delete(enc) != 1) ++failures;
        if (e.UnmapStream(h, 1) != &dummy) ++failures;
        // Caller handles pass through the table as well, with a different number for each thread.
        // They use up no counter values, so they are left out of given.
        e.MapHandle(&dummy, 500 + t);
        e.UnmapStream(500 + t, 1);
      }
    });
  }
  for (auto &th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int> all;
  for (auto &v : given) all.insert(v.begin(), v.end());
  // 4 threads * 300 rounds * 2 handles = 2400. A number given out twice would make the set
  // smaller.
  EXPECT_EQ(all.size(), (size_t)threads * rounds * 2); // every handle given once
  EXPECT_EQ(*all.begin(), 1000);

  // With the document mutex held elsewhere, mapping still goes on.
  docMutex.lock();
  bool gone = false;
  TrackedStream dummy(&gone, "d");
  auto mapped = std::async(std::launch::async, [&] { return e.UnmapStream(e.MapHandle(&dummy, 0), 1); });
  const bool done = zztest::readyInTime(mapped);
  // Unlocks before the assertion on purpose. If mapping did wait for this mutex, leaving the test
  // with it locked would hang in the destructor of the future, which waits for its task.
  docMutex.unlock();
  ASSERT_TRUE(done);
  EXPECT_EQ(mapped.get(), &dummy);
}

} // namespace
