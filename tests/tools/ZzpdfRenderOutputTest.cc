// zzpdf render's picture files over files already there: a plain file is
// replaced by a new one, a symbolic link and a file with a second name are
// written through, and in every case each name reads the new picture; a file
// that may not be written is refused.
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "ZzpdfTestUtil.h"

namespace {

// What an open file holds now.
std::string contents(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) out.append(buf, (size_t)n);
  return out;
}

bool isLink(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ZzpdfRenderOutput, ReplacesPlainFilesAndWritesThroughLinks) {
  struct Case {
    const char *what;
    // Makes the output name a second name of the target (NULL: a plain file).
    int (*makeName)(const char *target, const char *name);
    bool replaced; // a new file, the old one left to whoever holds it open
  } cases[] = {
      {"plain file", nullptr, true},
      {"symbolic link", symlink, false},
      {"second name", link, false},
  };
  for (const Case &c : cases) {
    for (const char *ext : {".png", ".ppm"}) {
      SCOPED_TRACE(std::string(c.what) + ext);
      zztest::TempDir dir;
      const std::string doc = dir.write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
      const std::string out = dir.file(std::string("page") + ext);
      const std::string target = dir.write(std::string("target") + ext, "old");
      dir.write(std::string("page") + ext, "old");
      std::string other;
      if (c.makeName) {
        unlink(out.c_str());
        ASSERT_EQ(c.makeName(target.c_str(), out.c_str()), 0);
        other = target;
      }
      const int held = open(out.c_str(), O_RDONLY);
      ASSERT_GE(held, 0);
      const bool wasLink = isLink(out);
      std::string text;
      ASSERT_EQ(0, ztest::zzpdf({"render", doc, "-r", "10", "-o", out}, &text)) << text;
      const std::string picture = zztest::TempDir::read(out);
      EXPECT_GT(picture.size(), 10u);
      EXPECT_NE(picture, "old");
      if (!other.empty()) EXPECT_EQ(zztest::TempDir::read(other), picture);
      EXPECT_EQ(contents(held), c.replaced ? "old" : picture);
      close(held);
      EXPECT_EQ(isLink(out), wasLink);
    }
  }
}

// A file that may not be written is refused, not replaced.
TEST(ZzpdfRenderOutput, ReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  zztest::TempDir dir;
  const std::string doc = dir.write("doc.pdf", zztest::PdfBuilder::simpleDocument(1));
  const std::string out = dir.write("page.png", "old");
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  std::string text;
  EXPECT_NE(0, ztest::zzpdf({"render", doc, "-r", "10", "-o", out}, &text)) << text;
  EXPECT_EQ(zztest::TempDir::read(out), "old");
}

} // namespace
