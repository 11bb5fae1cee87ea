// Font format identification from the leading bytes, over memory, a file
// and a forward-only character stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontBuilder.h"
#include "TempDir.h"
#include "fontfile/FontFileIdentifier.h"

using namespace zztest;

namespace {

// The position moves forward with every byte handed out, so a source serves one pass; viaStream
// builds a new one for each call. The string is borrowed and must outlive the source.
struct StreamSource {
  const std::string *data;
  size_t pos;
};

// The cast to unsigned char matters: a 0xff byte has to come back as 255, since -1 is the end mark
// and CFF data holds such bytes.
int nextChar(void *p) {
  auto *s = static_cast<StreamSource *>(p);
  return s->pos < s->data->size() ? static_cast<unsigned char>((*s->data)[s->pos++]) : -1;
}

FontFileKind viaStream(const std::string &data) {
  StreamSource src{&data, 0};
  return FontFileIdentifier::identifyStream(&nextChar, &src);
}

std::string cff8() { return cffFont(CffOptions()); }

std::string cffCID() {
  CffOptions o;
  o.cid = true;
  o.charset = {5, 3, 7};
  return cffFont(o);
}

// The declared length is independent of the text, so a case can make the two disagree. Only its
// low 16 bits are written, low byte first; the upper two bytes stay zero.
std::string pfbWith(uint32_t declaredLen, const std::string &text) {
  std::string s = "\x80\x01";
  s += static_cast<char>(declaredLen & 0xff);
  s += static_cast<char>((declaredLen >> 8) & 0xff);
  s += std::string(2, '\0');
  return s + text;
}

struct KindCase {
  const char *what;
  std::string data;
  FontFileKind kind;
};

} // namespace

TEST(FontFileIdentifier, KindsFromLeadingBytes) {
  CffOptions lead;
  lead.leadingByte = true;
  std::string ttf = trueTypeFont(2, {});
  // "%!PS-AdobeFont-1" has 16 characters, so declaring 15 with the same text shows that the
  // segment length decides too, not just the bytes present. The CFF literals with zeros inside
  // carry an explicit length of 11, because a plain C string would end at the first zero.
  const std::vector<KindCase> cases = {
      {"PFA with AdobeFont", "%!PS-AdobeFont-1.0: X\n", fontFileType1PFA},
      {"PFA with FontType1", "%!FontType1-1.0: X\n", fontFileType1PFA},
      {"PFB, FontType1, length 11", pfbWith(11, "%!FontType1"), fontFileType1PFB},
      {"PFB, AdobeFont, length 15 is too short", pfbWith(15, "%!PS-AdobeFont-1"), fontFileUnknown},
      {"PFB, AdobeFont, length 16", pfbWith(16, "%!PS-AdobeFont-1"), fontFileType1PFB},
      {"TrueType 1.0", ttf, fontFileTrueType},
      {"TrueType 'true'", "true" + std::string(12, '\0'), fontFileTrueType},
      {"collection of TrueType", ttc({ttf, ttf}), fontFileTrueTypeCollection},
      {"collection of OpenType-CFF", ttc({openTypeCFF(cff8(), 4)}), fontFileOpenTypeCFFCID},
      {"OpenType with 8-bit CFF", openTypeCFF(cff8(), 4), fontFileOpenTypeCFF8Bit},
      {"OpenType with CID CFF", openTypeCFF(cffCID(), 4), fontFileOpenTypeCFFCID},
      {"OpenType without CFF table", sfnt(0x4f54544f, {{"head", std::string(54, '\0')}}), fontFileUnknown},
      {"bare 8-bit CFF", cff8(), fontFileCFF8Bit},
      {"bare CID CFF", cffCID(), fontFileCFFCID},
      {"CFF after one stray byte", cffFont(lead), fontFileCFF8Bit},
      {"shorter than 4 bytes", "\x01\x00", fontFileUnknown},
      {"empty", "", fontFileUnknown},
      {"CFF with a name INDEX running past the data", std::string("\x01\x00\x04\x01\x00\x05\x04\xff\xff\xff\xff", 11),
       fontFileUnknown},
      {"CFF Top DICT offsets out of order", std::string("\x01\x00\x04\x01\x00\x00\x00\x01\x01\x05\x02", 11),
       fontFileUnknown},
  };
  TempDir tmp;
  for (const KindCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Memory, stream and file must agree on each case, though the stream can only be read
    // forwards.
    EXPECT_EQ(FontFileIdentifier::identifyMem(c.data.data(), static_cast<int>(c.data.size())), c.kind);
    EXPECT_EQ(viaStream(c.data), c.kind);
    EXPECT_EQ(FontFileIdentifier::identifyFile(tmp.write("f", c.data).c_str()), c.kind);
  }
  // A file that cannot be opened is told apart from one whose format is not recognised.
  EXPECT_EQ(FontFileIdentifier::identifyFile(tmp.file("missing").c_str()), fontFileError);
}

// Every prefix of a valid font answers without reading past its end.
TEST(FontFileIdentifier, TruncatedFontsNeverReadPastTheEnd) {
  for (const std::string &font : {cff8(), cffCID(), openTypeCFF(cffCID(), 4), ttc({openTypeCFF(cff8(), 4)})}) {
    for (size_t n = 0; n < font.size(); ++n) {
      // The prefix gets a block of its own, so a read past byte n leaves the block instead of
      // quietly finding the rest of the font.
      std::vector<char> copy(font.begin(), font.begin() + static_cast<long>(n));
      FontFileKind k = FontFileIdentifier::identifyMem(copy.data(), static_cast<int>(n));
      EXPECT_LE(k, fontFileUnknown);
      EXPECT_EQ(viaStream(std::string(copy.begin(), copy.end())), k);
    }
  }
}

TEST(FontFileIdentifier, StreamReaderRefusesPositionsBehindItsWindow) {
  std::string data(5000, 'x');
  StreamSource src{&data, 0};
  StreamZezevo *reader = StreamZezevo::make(&nextChar, &src);
  // Reading at 3000 moves the window on, after which position 10 can no longer be served and gives
  // -1.
  EXPECT_EQ(reader->getByte(3000), 'x');
  EXPECT_EQ(reader->getByte(10), -1);
  unsigned int v;
  // Four bytes from 4998 would end at 5001, two past the data; the failed read must still leave
  // byte 4999 readable.
  EXPECT_FALSE(reader->getU32BE(4998, &v)); // past the end
  EXPECT_EQ(reader->getByte(4999), 'x');
  delete reader;

  MemZezevo *mem = MemZezevo::make(data.data(), static_cast<int>(data.size()));
  // Five bytes do not fit a 32-bit result, and a negative position is refused even over memory.
  EXPECT_FALSE(mem->getUVarBE(0, 5, &v));
  EXPECT_FALSE(mem->getU16BE(-1, reinterpret_cast<int *>(&v)));
  delete mem;
}
