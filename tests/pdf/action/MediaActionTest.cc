// Media actions: media files, movies, sounds and their conversion from PCM
// to WAV (checked byte by byte and by Python's wave module), rich-media
// assets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "pdf/action/CWaveMaker.h"
#include "pdf/action/MediaAction.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// Builds a PDF document in memory, with objs mapping object numbers to the text of extra indirect
// objects. The tests then fetch those objects by number through the document's XRef, or name them
// in parsed text as in 10 0 R.
std::unique_ptr<PDFDoc> docWith(const std::map<int, std::string> &objs) {
  return std::make_unique<PDFDoc>(zztest::memStream(PdfBuilder::documentWith(1, "", objs)));
}

// An output block stream on a cache of its own.
struct Output {
  // The cache is released with Free in the destructor, not with delete. It is initialised before
  // the constructor body runs, which the stream built there depends on.
  CFileBlockCache *cache = new CFileBlockCache(nullptr, 0, 100, 0, 4096);
  CachedBlockStream *stream;
  Output() {
    Object d;
    d.initNull();
    stream = new CachedBlockStream(cache, &d);
  }
  // Only the cache is released here. The stream belongs to whoever holds it last: after a
  // successful conversion the action's media file refers to it, and after a failed one the test
  // deletes it.
  ~Output() { cache->Free(); }
};

std::string readStream(Stream *s) {
  std::string out;
  s->reset();
  // An int, so that a data byte of 0xff stays distinct from EOF; with a char the loop could end in
  // the middle of binary data.
  int c;
  while ((c = s->getChar()) != EOF) out += static_cast<char>(c);
  return out;
}

// Reads a little-endian 32-bit number, so 11 2b 00 00 gives 0x2b11, or 11025. The bytes go through
// unsigned char to prevent sign extension, and the top one is widened to unsigned before its shift
// because a value of 0x80 or more would overflow an int. The caller makes sure that four bytes
// exist at the offset.
unsigned le32(const std::string &b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 3])) << 24;
}

unsigned le16(const std::string &b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

std::string hex(const std::string &b) {
  std::string h;
  char buf[3];
  // Unsigned, since a negative char such as 0x80 would print as ffffff80 and be cut to ff by the
  // buffer, which has room for two digits and the terminator.
  for (unsigned char c : b) {
    snprintf(buf, sizeof buf, "%02x", c);
    h += buf;
  }
  return h;
}

// A sound action over a stream object with these entries and samples,
// converted to WAV; "" when it makes no action or the conversion fails.
std::string toWav(const std::string &dict, const std::string &samples, int *converted = nullptr) {
  auto doc = docWith({{10, PdfBuilder::streamBody(dict, samples)}});
  Object sound, soundNF;
  // The parser takes both forms of the sound: the fetched stream object and the reference it came
  // from.
  soundNF.initRef(10, 0);
  doc->getXRef()->fetch(10, 0, &sound);
  std::unique_ptr<LinkSound> action(LinkAction::parseSound(&sound, &soundNF, nullptr));
  // Returns before *converted is written, so a caller that presets it to -1 can tell a refused
  // dictionary from a conversion that failed, which stores 0.
  if (!action) return "";
  EXPECT_EQ(action->isPCM(), 1);
  Output out;
  int ok = action->convertPCM2WAVE(out.stream);
  if (converted) *converted = ok;
  // A failed conversion leaves the stream with the caller, so it is deleted here, while the cache
  // under it still exists.
  if (!ok) {
    delete out.stream;
    return "";
  }
  // Conversion changes the action itself: it stops being PCM, its content type becomes audio/wav,
  // and its media file now returns the output stream in place of the samples.
  EXPECT_EQ(action->isPCM(), 0);
  EXPECT_EQ(std::string(action->getMediaFile()->getContentType()->getCString()), "audio/wav");
  Object *wav = action->getMediaFile()->getStream();
  EXPECT_EQ(wav->getStream(), out.stream);
  return readStream(wav->getStream());
}

TEST(Sound, ParametersThatMakeNoAction) {
  ErrorCapture ec;
  // Objects 10 to 13 and 15 each break one condition: a zero rate, 12 bits per sample, a negative
  // rate, no rate at all, and a dictionary that is not a stream. Object 14 is the one that is
  // accepted, with a fractional rate.
  auto doc = docWith({{10, PdfBuilder::streamBody("/R 0", "a")},
                      {11, PdfBuilder::streamBody("/R 8000 /B 12", "a")},
                      {12, PdfBuilder::streamBody("/R -5", "a")},
                      {13, PdfBuilder::streamBody("/B 16", "a")},
                      {14, PdfBuilder::streamBody("/R 8000.5 /B 16", "ab")},
                      {15, "<< /R 8000 >>"}});
  for (int num : {10, 11, 12, 13, 15}) {
    Object s;
    doc->getXRef()->fetch(num, 0, &s);
    EXPECT_EQ(LinkAction::parseSound(&s, nullptr, nullptr), nullptr) << num;
  }
  // The count covers all five refusals, so four of them return null without logging this message.
  EXPECT_EQ(ec.count("Bad Sound Dictionary"), 1);
  Object s;
  doc->getXRef()->fetch(14, 0, &s);
  Ref annot = {7, 0};
  // Passing an annotation reference gives the action an embedded window and stores the reference
  // in it.
  std::unique_ptr<LinkSound> ok(LinkAction::parseSound(&s, &s, &annot));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->getWindowType(), mediaWindowEmbedded);
  EXPECT_EQ(ok->getAnnotRef().num, 7);
  // The header field for the rate, at offset 24, is a whole number, so 8000.5 is cut to 8000.
  EXPECT_EQ(le32(toWav("/R 8000.5 /B 16", "ab"), 24), 8000u);
}

// Offsets follow the chunk layout: 12 bytes of RIFF header, 8 + 18 for the format chunk, 8 + 4 for
// the fact chunk and 8 for the data chunk header, which makes 58 bytes before the first sample.
TEST(Sound, WavHeaderOfThreeSamples) {
  std::string wav = toWav("/R 11025", "\x10\x20\x30");
  ASSERT_EQ(wav.size(), 62u); // 58 + 3 + 1 pad byte
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own tag and size field but counts the pad byte: 62 - 8 = 54.
  EXPECT_EQ(le32(wav, 4), 54u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // 18 is the 16-byte basic format plus a two-byte extension length, which is the zero checked at
  // offset 36.
  EXPECT_EQ(le32(wav, 16), 18u);
  EXPECT_EQ(le16(wav, 20), 1u);
  EXPECT_EQ(le16(wav, 22), 1u);
  EXPECT_EQ(le32(wav, 24), 11025u);
  // Byte rate is the sample rate times the block size, here 11025 * 1 for one channel of 8 bits.
  EXPECT_EQ(le32(wav, 28), 11025u);
  EXPECT_EQ(le16(wav, 32), 1u);
  EXPECT_EQ(le16(wav, 34), 8u);
  EXPECT_EQ(le16(wav, 36), 0u);
  EXPECT_EQ(wav.substr(38, 4), "fact");
  EXPECT_EQ(le32(wav, 42), 4u);
  // The fact chunk holds the number of frames, not bytes; the two agree here only because a frame
  // is one byte.
  EXPECT_EQ(le32(wav, 46), 3u);
  EXPECT_EQ(wav.substr(50, 4), "data");
  // The data size leaves out the pad byte, although the byte is stored and counted in the RIFF
  // size.
  EXPECT_EQ(le32(wav, 54), 3u);
  EXPECT_EQ(hex(wav.substr(58)), "10203000");
}

TEST(Sound, SampleConversion) {
  struct Case {
    const char *dict;
    std::string samples;
    const char *data; // the data chunk, pad included
    // Expected header fields. A block is channels * bits / 8, so two 16-bit channels give 4 bytes
    // and, at 8000 Hz, a byte rate of 32000. Format is 1 for PCM, 6 for A-law and 7 for mu-law; an
    // unknown encoding name falls back to 1.
    unsigned channels, blockAlign, byteRate, frames, format;
  };
  // Samples with zero bytes carry an explicit length, because a string built from a plain literal
  // would stop at the first zero. As a worked case of the bias, signed 0xff is -1 and becomes 127,
  // or 0x7f, while 0x80 is -128 and becomes 0.
  const Case cases[] = {
      // PDF stores samples big-endian; WAV little-endian, values kept.
      {"/R 8000 /B 16 /E /Signed", std::string("\x01\x02", 2), "0201", 1, 2, 16000, 1, 1},
      {"/R 8000 /B 16 /E /Signed", std::string("\xfe\xfe", 2), "fefe", 1, 2, 16000, 1, 1},
      {"/R 8000 /B 16", std::string("\x01\x02", 2), "0201", 1, 2, 16000, 1, 1},
      {"/R 8000 /B 32 /E /Signed", std::string("\x01\x02\x03\x04", 4), "04030201", 1, 4, 32000, 1, 1},
      // 8-bit WAV is unsigned: signed bytes are biased by 128.
      {"/R 8000 /E /Signed", std::string("\x00\x80\xff\x7f", 4), "80007fff", 1, 1, 8000, 4, 1},
      {"/R 8000 /E /Raw", std::string("\x00\x80\xff\x7f", 4), "0080ff7f", 1, 1, 8000, 4, 1},
      {"/R 8000 /C 2 /B 16", std::string("\x00\x01\x00\x02\x00\x03\x00\x04", 8), "0100020003000400", 2, 4, 32000, 2, 1},
      // A short last piece is dropped.
      {"/R 8000 /B 16", std::string("\x01\x02\x03\x04\x05", 5), "02010403", 1, 2, 16000, 2, 1},
      {"/R 8000 /E /muLaw", "ab", "6162", 1, 1, 8000, 2, 7},
      {"/R 8000 /E /ALaw", "a", "6100", 1, 1, 8000, 1, 6},
      {"/R 8000 /E /Other", "a", "6100", 1, 1, 8000, 1, 1},
      {"/R 8000", "", "", 1, 1, 8000, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    std::string wav = toWav(c.dict, c.samples);
    // Must be an assertion that stops the test: substr(58) throws on a shorter string, such as the
    // empty one toWav returns on failure.
    ASSERT_GE(wav.size(), 58u);
    EXPECT_EQ(hex(wav.substr(58)), c.data);
    EXPECT_EQ(le16(wav, 20), c.format);
    EXPECT_EQ(le16(wav, 22), c.channels);
    EXPECT_EQ(le16(wav, 32), c.blockAlign);
    EXPECT_EQ(le32(wav, 28), c.byteRate);
    EXPECT_EQ(le32(wav, 46), c.frames);
    EXPECT_EQ(le32(wav, 54), c.frames * c.blockAlign);
    // 50 is the 58-byte header without the first 8 bytes. One A-law byte plus its pad makes a file
    // of 60 bytes and a RIFF size of 52.
    EXPECT_EQ(le32(wav, 4), 50 + wav.size() - 58);
  }
}

TEST(Sound, ManySamplesCrossTheBuffer) {
  std::string samples;
  // Neighbouring bytes always differ in this pattern, so a pair that was left unswapped cannot
  // pass unnoticed.
  for (int i = 0; i < 5000; ++i) samples += static_cast<char>(i & 0xff);
  std::string wav = toWav("/R 22050 /B 16 /C 2", samples);
  ASSERT_EQ(wav.size(), 58u + 5000);
  // 5000 bytes in frames of two 16-bit channels, 4 bytes each, make 1250 frames.
  EXPECT_EQ(le32(wav, 46), 1250u);
  // Each pair must come out exchanged over the whole length; a pair split or skipped where one
  // buffer ends and the next begins would show up at its index.
  for (int i = 0; i < 5000; i += 2) {
    ASSERT_EQ(wav[58 + i], samples[i + 1]) << i;
    ASSERT_EQ(wav[58 + i + 1], samples[i]) << i;
  }
}

TEST(Sound, ParametersThatMakeNoWav) {
  // The channel count has to be positive and fit the 16-bit header field, which 70000 does not. In
  // the last case each value is acceptable alone, but the byte rate, 2147483647 * 8, does not fit
  // 32 bits.
  for (const char *dict : {"/R 8000 /C 0", "/R 8000 /C -1", "/R 8000 /C 70000", "/R 2147483647 /C 2 /B 32"}) {
    ErrorCapture ec;
    // Neither result of a conversion, so the 0 checked below proves that the sound was parsed and
    // the conversion itself refused it.
    int converted = -1;
    EXPECT_EQ(toWav(dict, "abcd", &converted), "") << dict;
    EXPECT_EQ(converted, 0) << dict;
    EXPECT_TRUE(ec.contains("Bad sound parameters")) << dict << ": " << ec.all();
  }
  // A file that is only named is not converted.
  Object spec;
  zztest::parseObject("(sound.aiff)", nullptr, &spec);
  // The content type says PCM, yet isPCM stays 0 because the specification is a bare name with no
  // sample data behind it.
  LinkSound named(new MultimediaFile(&spec, new GString("audio/pcm"), nullptr), nullptr, mediaWindowEmbedded);
  EXPECT_EQ(named.isPCM(), 0);
  Output out;
  EXPECT_EQ(named.convertPCM2WAVE(out.stream), 0);
  delete out.stream;
}

TEST(Sound, TheWaveMakerRefusesMisuse) {
  CWaveMaker w;
  // Closing and writing both fail until Wave_Create has succeeded.
  EXPECT_EQ(w.Wave_Close(), 0);
  unsigned char s[4] = {1, 2, 3, 4};
  EXPECT_EQ(w.Wave_Write(s, 1), 0);
  Output out;
  w.setRate(100);
  w.setBits(16);
  ASSERT_EQ(w.Wave_Create(out.stream), 1);
  // With 16 bits set, a write must be a non-empty run of whole samples: lengths 1 and 0 are
  // refused, and 2 is accepted. A refused write does not spoil the file, since the later write and
  // close succeed.
  EXPECT_EQ(w.Wave_Write(s, 1), 0);
  EXPECT_EQ(w.Wave_Write(s, 0), 0);
  EXPECT_EQ(w.Wave_Write(s, 2), 1);
  EXPECT_EQ(w.Wave_Close(), 1);
  EXPECT_EQ(w.Wave_Create(nullptr), 0);
  // Neither Wave_Create nor Wave_Close takes over the stream, so the test deletes it.
  delete out.stream;
}

TEST(Sound, PythonReadsTheWav) {
  // The check needs an outside program, so the test is skipped, not failed, on a machine without
  // it.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is absent";
  zztest::TempDir tmp;
  struct Case {
    const char *dict;
    std::string samples;
    const char *expected; // channels, sample width, rate, frames, frame bytes
  };
  // The table keeps to linear PCM; Python's wave module raises an error on mu-law and A-law files.
  // In the second case the four big-endian samples form two stereo frames, and each sample comes
  // back with its two bytes exchanged.
  const Case cases[] = {
      {"/R 11025", "\x10\x20\x30", "1 1 11025 3 102030"},
      {"/R 8000 /C 2 /B 16 /E /Signed", std::string("\x00\x01\xff\xfe\x12\x34\x80\x00", 8),
       "2 2 8000 2 0100feff34120080"},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string wav = toWav(c.dict, c.samples);
    std::string path = tmp.write("s" + std::to_string(i++) + ".wav", wav);
    std::string outPath = path + ".txt";
    // Standard error goes into the same output file, so a Python traceback is kept there. Asking
    // for 100 frames reads all of them, since the module returns just what the file holds.
    std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                      "w.readframes(100).hex())\" '" +
                      path + "' > '" + outPath + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(outPath);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, c.expected) << c.dict;
  }
}

TEST(MediaFiles, FromFileEntriesAndStreams) {
  // In a PDF name #2F stands for a slash, so the subtype reads video/mp4.
  auto doc = docWith({{10, PdfBuilder::streamBody("/Subtype /video#2Fmp4 /Params << /Size 5 /ModDate (D:2020) "
                                                  "/CreationDate (D:2019) >>",
                                                  "12345")}});
  XRef *xref = doc->getXRef();
  Object spec, specNF;
  zztest::parseObject("<< /UF (clip.mp4) /F (c.mp4) /Desc (a clip) /EF << /F 10 0 R >> >>", xref, &spec);
  // With no content type and no reference given, the type comes from the /Subtype of the embedded
  // stream and the reference from /EF. /UF wins over /F for the file name.
  MultimediaFile f(&spec, nullptr, nullptr);
  EXPECT_TRUE(f.isOk());
  EXPECT_TRUE(f.getStream()->isStream());
  EXPECT_EQ(std::string(f.getContentType()->getCString()), "video/mp4");
  EXPECT_EQ(std::string(f.getFileName()->getCString()), "clip.mp4");
  EXPECT_EQ(std::string(f.getDescription()->getCString()), "a clip");
  EXPECT_EQ(std::string(f.getModDate()->getCString()), "D:2020");
  EXPECT_EQ(std::string(f.getCreationDate()->getCString()), "D:2019");
  EXPECT_EQ(f.getSize(), 5);
  EXPECT_EQ(f.getEmbeddedRef().num, 10);
  MultimediaFile copy(&f);
  // The copy is read, not the original, to show that it has a usable stream of its own to hand
  // out.
  EXPECT_EQ(readStream(copy.getStream()->getStream()), "12345");
  EXPECT_EQ(std::string(copy.getContentType()->getCString()), "video/mp4");

  // A given content type wins over /Subtype; a spec reference is kept.
  specNF.initRef(42, 1);
  MultimediaFile typed(&spec, new GString("video/quicktime"), &specNF);
  EXPECT_EQ(std::string(typed.getContentType()->getCString()), "video/quicktime");
  EXPECT_EQ(typed.getEmbeddedRef().num, 42);
  // Through a file specification the size is still read when a content type is given, unlike the
  // direct stream below.
  EXPECT_EQ(typed.getSize(), 5);

  Object stream;
  xref->fetch(10, 0, &stream);
  MultimediaFile direct(&stream, new GString("audio/pcm"), nullptr);
  EXPECT_EQ(direct.getSize(), 0); // with a content type given, /Params is not read
  // -1 marks a file for which no reference is known.
  EXPECT_EQ(direct.getEmbeddedRef().num, -1);
  Object n;
  // An integer is neither a name, a specification nor a stream, so the object is built but reports
  // that it is not ok.
  MultimediaFile empty(n.initInt(3), nullptr, nullptr);
  EXPECT_FALSE(empty.isOk());
}

TEST(Movies, Parsing) {
  ErrorCapture ec;
  Object movie;
  zztest::parseObject("<< /F (movie.mov) >>", nullptr, &movie);
  Ref annot = {9, 0};
  std::unique_ptr<LinkMovie> m(LinkAction::parseMovie(&movie, &annot, nullptr));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->getMediaFile()->getFileName()->getCString()), "movie.mov");
  // A movie that is only named has no embedded data; the stream object is then of type none, not
  // null.
  EXPECT_TRUE(m->getMediaFile()->getStream()->isNone());
  EXPECT_EQ(m->getWindowType(), mediaWindowEmbedded);
  // Position 4 and a size of 100 by 100 are what a movie has when its dictionary says nothing
  // about the window.
  EXPECT_EQ(m->getWindowPosition(), 4);
  EXPECT_EQ(m->getWidth(), 100);
  EXPECT_EQ(m->getHeight(), 100);
  EXPECT_EQ(m->getAnnotRef().num, 9);
  zztest::parseObject("<< /F 5 >>", nullptr, &movie);
  EXPECT_EQ(LinkAction::parseMovie(&movie, nullptr, new GString("Play")), nullptr);
  zztest::parseObject("(x)", nullptr, &movie);
  EXPECT_EQ(LinkAction::parseMovie(&movie, nullptr, nullptr), nullptr);
  // Two dictionaries were refused but the message is logged once, so one of the refusals is
  // silent.
  EXPECT_EQ(ec.count("Bad Movie Dictionary"), 1);
}

TEST(RichMedia, AssetsChooseTheAction) {
  auto doc = docWith({{10, PdfBuilder::streamBody("/Subtype /audio#2Fmpeg", "mp3")}});
  struct Case {
    const char *content;
    int kind; // -1 none
    // In this column and the next, a dash stands for a null string in the media file.
    const char *file;
    const char *contentType;
  };
  // The kind comes from the content's /Subtype, from a configuration or its instances, or else
  // from the asset itself. Without a subtype the sound file is picked although a video precedes
  // it, and a Flash file counts only when a configuration says Flash. A key with no value after it
  // yields no asset.
  const Case cases[] = {
      {"/Subtype /Video /Assets << /Names [(clip.mp4) << /F (clip.mp4) >>] >>", actionMovie, "clip.mp4", "-"},
      {"/Assets << /Names [(clip.mp4) << /F (clip.mp4) >> (a.m4a) << /F (a.m4a) >>] >>", actionSound, "a.m4a", "-"},
      {"/Assets << /Names [(a.zip) << /F (a.zip) >>] >>", actionSlideImages, "a.zip",
       "application/vnd.didaz.zip-slideshow"},
      {"/Assets << /Names [(.ZIP) << /UF (.ZIP) >>] >>", actionSlideImages, ".ZIP",
       "application/vnd.didaz.zip-slideshow"},
      {"/Assets << /Names [(.zip) << /UF (.zip) >>] >>", -1, nullptr, nullptr},
      {"/Assets << /Names [(key.ZiP) << /EF << /F 10 0 R >> >>] >>", actionSound, "-", "audio/mpeg"},
      {"/Assets << /Names [(key.zip) << /Desc (no name) >>] >>", -1, nullptr, nullptr},
      {"/Configurations [<< /Subtype /Flash >>] /Assets << /Names [(m.swf) << /F (m.swf) >>] >>", actionMovie, "m.swf",
       "application/x-shockwave-flash"},
      {"/Assets << /Names [(m.swf) << /F (m.swf) >>] >>", -1, nullptr, nullptr},
      {"/Configurations [<< /Instances [<< /Subtype /Sound >>] >>] /Assets << /Names [(x) << /F (noise.bin) >>] >>",
       actionSound, "noise.bin", "-"},
      {"/Assets << /Names [(x)] >>", -1, nullptr, nullptr},
      {"/Assets << >>", -1, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    Object annot;
    zztest::parseObject(std::string("<< /Subtype /RichMedia /RichMediaContent << ") + c.content + " >> >>",
                        doc->getXRef(), &annot);
    Ref r = {5, 0};
    LinkAction *a = LinkAction::parseRichMedia(annot.getDict(), &r);
    if (c.kind < 0) {
      EXPECT_EQ(a, nullptr);
      // Actions are reference counted and are given back with decRefCnt, not deleted.
      if (a) a->decRefCnt();
      continue;
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getKind(), c.kind);
    // Movies, sounds and slide shows are all read through this common base class.
    auto *m = static_cast<LinkMediaFileAction *>(a);
    EXPECT_EQ(m->getAnnotRef().num, 5);
    MultimediaFile *f = m->getMediaFile();
    EXPECT_EQ(f->getFileName() ? std::string(f->getFileName()->getCString()) : "-", c.file);
    EXPECT_EQ(f->getContentType() ? std::string(f->getContentType()->getCString()) : "-", c.contentType);
    // Sounds get a hidden window. The others are embedded, because none of these annotations has
    // window settings.
    EXPECT_EQ(m->getWindowType(), c.kind == actionSound ? mediaWindowHidden : mediaWindowEmbedded);
    a->decRefCnt();
  }
  ErrorCapture ec;
  Object bad;
  zztest::parseObject("<< /Subtype /RichMedia >>", nullptr, &bad);
  EXPECT_EQ(LinkAction::parseRichMedia(bad.getDict(), nullptr), nullptr);
  // An annotation without /RichMediaContent gives no action and is reported.
  EXPECT_EQ(ec.count("Bad annotation action"), 1);
}

TEST(RichMedia, FloatingWindowSize) {
  Object annot;
  // The presence of a /Window dictionary turns the window from embedded to floating. The size
  // comes from the /Default entries, so /Max 900 has no effect on the width of 640.
  zztest::parseObject(
      "<< /RichMediaContent << /Subtype /Video /Assets << /Names [(v.mp4) << /F (v.mp4) >>] >> >> "
      "/RichMediaSettings << /Activation << /Presentation << /Window << /Width << /Default 640 /Max 900 >> "
      "/Height << /Default 480 >> >> >> >> >> >>",
      nullptr, &annot);
  LinkAction *a = LinkAction::parseRichMedia(annot.getDict(), nullptr);
  ASSERT_NE(a, nullptr);
  // The cast relies on /Subtype /Video, which makes the action a movie.
  auto *m = static_cast<LinkMovie *>(a);
  EXPECT_EQ(m->getWindowType(), mediaWindowFloating);
  EXPECT_EQ(m->getWidth(), 640);
  EXPECT_EQ(m->getHeight(), 480);
  a->decRefCnt();
}

} // namespace
