// zzpdf's annotation actions, images, media and connections run as a
// program: annot-edit's operations for them, annots showing what they
// wrote, media-export giving the embedded file back byte for byte, and
// upgrade with its refusals; every saved file passes qpdf.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "PngFile.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

// Takes the arguments as separate words, so a path with spaces stays whole. The exit status goes
// through the pointer and the output is the return value, which lets a test pass the call straight
// to a search or comparison.
std::string run(const std::vector<std::string> &args, int *status) {
  std::string out;
  *status = ztest::zzpdf(args, &out);
  return out;
}

// A Link 10 and a Square 11 on a 200 x 200 page; more entries for the
// catalog and the link when given.
std::string file(const zztest::TempDir &dir, const std::string &name, const std::string &linkExtra = "",
                 const std::string &catalogExtra = "") {
  // The link is object 10 and the square object 11; the tests name them by these numbers.
  // linkExtra is pasted in as raw PDF text just before the dictionary closes, so it must hold
  // complete key and value pairs.
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Border [0 0 0]" + linkExtra + " >>"},
      {11, "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /C [1 0 0] >>"},
  };
  const std::string path = dir.path() + "/" + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any program opens the path. Binary mode keeps the bytes as built, and with them the offsets a
  // PDF stores.
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, catalogExtra, objs);
  return path;
}

// The line of annots output that starts with prefix, "" when none does.
std::string lineOf(const std::string &out, const std::string &prefix) {
  // Each turn takes one line and moves past its newline; a last line without a newline is still
  // tested. A line shorter than prefix compares unequal, so it never matches by accident.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

TEST(ZzpdfAnnotMedia, ActionOperations) {
  zztest::TempDir dir;
  const std::string src = file(dir, "in.pdf"), out = dir.path() + "/out.pdf";
  // One entry may chain several operations in ops, and the saved file must show their combined
  // result. Each case starts again from the same source file, so nothing carries over from the
  // case before.
  struct Case {
    std::vector<std::string> ops;
    const char *actions; // the annot line's trigger:kind list
  };
  // A slash before the colon stands for the annotation's own action, and a letter for an
  // additional action under that trigger. A lone dash means no action is left: in the seventh case
  // neither the uri nor the js may remain after noaction X.
  const Case cases[] = {
      {{"goto", "1"}, "/:GoTo"},
      {{"uri", "http://example.org/"}, "/:URI"},
      {{"named", "NextPage"}, "/:Named"},
      {{"js", "app.alert(1)", "--trigger", "E"}, "E:JavaScript"},
      {{"hide", "10", "1"}, "/:Hide"},
      {{"launch", "notes.txt"}, "/:Launch"},
      {{"uri", "http://x/", "js", "1", "--trigger", "X", "noaction", "X"}, "-"},
      {{"uri", "http://x/", "noaction"}, "-"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"annot-edit", src, "1", "11"};
    args.insert(args.end(), c.ops.begin(), c.ops.end());
    args.insert(args.end(), {"-o", out});
    int status = -1;
    const std::string printed = run(args, &status);
    // Has to stop the test, because out may still hold the file an earlier case saved, and the
    // checks below would then read that one.
    ASSERT_EQ(status, 0) << c.ops[0] << printed;
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << c.ops[0];
    const std::string line = lineOf(run({"annots", out}, &status), "annot\t11 0");
    // Takes the last tab-separated field. If no annot line was found, line is empty, rfind gives
    // npos, and adding 1 wraps to 0, so the comparison fails with a message instead of substr
    // throwing.
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), c.actions) << c.ops[0] << "\n" << line;
  }
}

TEST(ZzpdfAnnotMedia, ImagesAndMediaRoundTrip) {
  zztest::TempDir dir;
  const std::string src = file(dir, "in.pdf"), out = dir.path() + "/out.pdf", out2 = dir.path() + "/out2.pdf";
  const std::string png = dir.path() + "/p.png";
  // 5 by 4 pixels at 3 bytes each makes 60 bytes, and the 15 passed below is one row, 5 times 3.
  std::vector<unsigned char> rgb(3 * 5 * 4, 0x80);
  std::string err;
  ASSERT_TRUE(zztest::writePng(png, 5, 4, rgb.data(), 15, &err)) << err;
  std::string media;
  // Makes binary data that starts with a zero byte (k = 0 gives 0, k = 1 gives 16, k = 2 gives
  // 32), so handling it as a C string would lose content. The largest product is about 39 million
  // and fits an int.
  for (int k = 0; k < 300000; ++k) media += (char)((k * 131) >> 3);
  const std::string mediaPath = dir.write("clip.mp4", media);
  int status = -1;
  run({"annot-edit", src, "1", "11", "image", png, "-o", out}, &status);
  ASSERT_EQ(status, 0);
  // Edits the file the image step saved, so out2 holds both results and one listing can show the
  // image and the rendition.
  run({"annot-edit", out, "1", "10", "media", mediaPath, "video/mp4", "-o", out2}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out2)), "");
  const std::string listed = run({"annots", out2}, &status);
  const std::string image = lineOf(listed, "image\t");
  EXPECT_NE(image.find("\t5 4 8\tDeviceRGB\tFlateDecode"), std::string::npos) << listed;
  const std::string rendition = lineOf(listed, "rendition\t");
  EXPECT_NE(rendition.find("\twindow 0 200 100 7 title 0\tcontroller 1 repeat 1\tsubtitles 0"), std::string::npos)
      << listed;
  // The program picks the numbers of the objects it adds, so they are read back from its listing.
  // Both conversions must succeed before clip can be used below.
  int rend = 0, clip = 0;
  ASSERT_EQ(std::sscanf(rendition.c_str(), "rendition\t%d\tclip %d", &rend, &clip), 2) << rendition;
  const std::string back = dir.path() + "/back.mp4";
  EXPECT_EQ(run({"media-export", out2, std::to_string(clip), back}, &status),
            "exported\t" + std::to_string(clip) + "\t" + std::to_string(media.size()) + "\n");
  EXPECT_EQ(status, 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300000 bytes.
  EXPECT_TRUE(zztest::TempDir::read(back) == media);
  // Not a clip, a missing object, bad arguments.
  run({"media-export", out2, std::to_string(rend), back}, &status);
  EXPECT_EQ(status, 1);
  run({"media-export", out2, "999", back}, &status);
  EXPECT_EQ(status, 1);
  // This word is not a number at all and counts as a usage error, 2, while 999 is well formed but
  // names no object and gives 1.
  run({"media-export", out2, "x", back}, &status);
  EXPECT_EQ(status, 2);
}

TEST(ZzpdfAnnotMedia, ConnectionsAndUpgrade) {
  zztest::TempDir dir;
  // Both keys on the link refer to the square. They come out as roles 0 and 2, which the listing
  // after the upgrade shows.
  const std::string v1 = file(dir, "v1.pdf", " /DIDAZ_LINK.ANIMATION 11 0 R /DIDAZ_LINK.MOUSEOVER_ANIMATION 11 0 R");
  const std::string up = dir.path() + "/up.pdf", con = dir.path() + "/con.pdf";
  int status = -1;
  std::string listed = run({"annots", v1}, &status);
  EXPECT_NE(listed.find("connected\t0\t11\tduration 1\n"), std::string::npos) << listed;
  EXPECT_EQ(run({"upgrade", v1, "-o", up}, &status), "upgraded\t2\tversion 1 to 2\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(up)), "");
  run({"upgrade", up}, &status);
  EXPECT_EQ(status, 1) << "already version 2";
  // Version 2 keeps lists.
  run({"annot-edit", up, "1", "10", "connect", "1", "11", "10", "-o", con}, &status);
  ASSERT_EQ(status, 0);
  // Connecting role 1 must leave the upgraded roles 0 and 2 as they were, so all three lines are
  // looked for.
  listed = run({"annots", con}, &status);
  EXPECT_NE(listed.find("connected\t0\t11\tduration 1\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("connected\t1\t11 10\tduration 1\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("connected\t2\t11\tduration 1\n"), std::string::npos) << listed;
  // Version 1 keeps the first number only, and only where the role has a key.
  const std::string plain = file(dir, "plain.pdf");
  run({"annot-edit", plain, "1", "10", "connect", "2", "11", "10", "-o", con}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(run({"annots", con}, &status).find("connected\t2\t11\tduration 1\n"), std::string::npos);
  run({"annot-edit", plain, "1", "11", "connect", "0", "10", "-o", con}, &status);
  EXPECT_EQ(status, 1) << "a Square has no format 1 key";
}

TEST(ZzpdfAnnotMedia, BadArguments) {
  zztest::TempDir dir;
  const std::string src = file(dir, "in.pdf"), out = dir.path() + "/out.pdf";
  const std::string notPng = dir.write("x.png", "not a picture");
  // Status 2 is for words that are missing or out of range, such as goto without a page or media
  // without a type. Status 1 is for a well-formed request that cannot be carried out: an absent
  // file, a picture that is not a PNG, or no action under trigger E to remove.
  struct Bad {
    std::vector<std::string> ops;
    int status;
  } bad[] = {
      {{"goto"}, 2},          {{"goto", "x"}, 2},          {{"hide", "10", "2"}, 2},
      {{"hide", "10"}, 2},    {{"connect", "3", "10"}, 2}, {{"media", dir.path() + "/absent.mp4", "video/mp4"}, 1},
      {{"media", notPng}, 2}, {{"image", notPng}, 1},      {{"noaction", "E"}, 1},
  };
  for (const Bad &b : bad) {
    std::vector<std::string> args = {"annot-edit", src, "1", "11"};
    args.insert(args.end(), b.ops.begin(), b.ops.end());
    // The option directly follows the operation, so one that lacks a word meets -o in its place
    // and must not take it as its argument.
    args.insert(args.end(), {"-o", out});
    int status = -1;
    run(args, &status);
    EXPECT_EQ(status, b.status) << b.ops[0];
  }
  int status = -1;
  run({"upgrade"}, &status);
  EXPECT_EQ(status, 2);
  run({"upgrade", dir.path() + "/absent.pdf"}, &status);
  EXPECT_NE(status, 0);
}

} // namespace
