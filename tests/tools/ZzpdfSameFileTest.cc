// One file by two names: every command that writes a new document refuses
// an input as OUT, whatever name (the same, a hard link, a symbolic link,
// the link's target) it has, and leaves every file and link as it was; a
// command saving in place writes through links into the one file, keeping
// its inode, links and modes; a redaction says when it needs the owner
// password.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

using ztest::zzpdf;

// A 200 by 300 page: HIDDEN at (20, 100), SHOWN at (20, 200), with the
// annotations given.
std::string wordsPage(const std::string &annots = "", const std::string &more = "") {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>" + annots + ">>", 3);
  b.addStream("", "BT /F1 10 Tf 20 100 Td (HIDDEN) Tj ET BT /F1 10 Tf 20 200 Td (SHOWN) Tj ET", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  if (!more.empty()) b.addObject(more, 6);
  return b.finishClassic("/Root 1 0 R");
}

const std::string redactAnnot = "<</Type/Annot/Subtype/Redact/Rect[15 95 75 112]/IC[0 0 0]>>";

struct Stat {
  ino_t inode = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  bool isLink = false;
};

Stat statOf(const std::string &path) {
  Stat s;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) s.isLink = S_ISLNK(st.st_mode);
  if (stat(path.c_str(), &st) == 0) {
    s.inode = st.st_ino;
    s.mode = st.st_mode & 07777;
    s.links = st.st_nlink;
  }
  return s;
}

std::string textOf(const std::string &path) {
  std::string text;
  zzpdf({"text", path}, &text);
  return text;
}

// The names by which OUT may be the input: doc.pdf is the file; link.pdf a
// symbolic link to it, hard.pdf a hard link, and alias.pdf a symbolic link
// that the command is given as FILE, with doc.pdf as OUT.
struct Names {
  std::string file, out;
  const char *how;
};

TEST(ZzpdfSameFile, ANewDocumentIsNeverWrittenOverAnInput) {
  const std::string doc = wordsPage("/Annots[6 0 R]", redactAnnot);
  const std::string other = wordsPage();
  struct Command {
    const char *name;
    // FILE, OUT and the other file's path to the arguments.
    std::vector<std::string> (*args)(const std::string &file, const std::string &out, const std::string &other);
  } commands[] = {
      {"redact",
       [](const std::string &f, const std::string &o, const std::string &) {
         return std::vector<std::string>{"redact", f, "1", "15,95,75,112", "-o", o};
       }},
      {"redact --annots",
       [](const std::string &f, const std::string &o, const std::string &) {
         return std::vector<std::string>{"redact", f, "1", "--annots", "-o", o};
       }},
      {"scrap", [](const std::string &f, const std::string &o,
                   const std::string &) { return std::vector<std::string>{"scrap", f, "1", "0,0,100,150", "-o", o}; }},
      {"save",
       [](const std::string &f, const std::string &o, const std::string &) {
         return std::vector<std::string>{"save", f, o};
       }},
      {"export",
       [](const std::string &f, const std::string &o, const std::string &) {
         return std::vector<std::string>{"export", f, "1", "-o", o};
       }},
      {"merge",
       [](const std::string &f, const std::string &o, const std::string &x) {
         return std::vector<std::string>{"merge", o, x, f};
       }},
      // The page's file is the other: OUT is the file a page comes from.
      {"place --page",
       [](const std::string &f, const std::string &o, const std::string &x) {
         return std::vector<std::string>{"place", x, "1", "0", "0", "50", "50", "--page", f + ":1", "-o", o};
       }},
      {"pages --import",
       [](const std::string &f, const std::string &o, const std::string &x) {
         return std::vector<std::string>{"pages", x, "--import", "1", f, "-o", o};
       }},
  };
  for (const Command &c : commands) {
    zztest::TempDir dir;
    const std::string file = dir.write("doc.pdf", doc), otherFile = dir.write("other.pdf", other);
    ASSERT_EQ(symlink(file.c_str(), dir.file("link.pdf").c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), dir.file("alias.pdf").c_str()), 0);
    ASSERT_EQ(link(file.c_str(), dir.file("hard.pdf").c_str()), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const Names names[] = {
        {file, file, "the same name"},
        {file, dir.file("link.pdf"), "a symbolic link"},
        {file, dir.file("hard.pdf"), "a hard link"},
        {dir.file("alias.pdf"), file, "the link's target"},
    };
    for (const Names &n : names) {
      SCOPED_TRACE(std::string(c.name) + ", OUT " + n.how);
      std::string said;
      EXPECT_EQ(zzpdf(c.args(n.file, n.out, otherFile), &said), 1) << said;
      EXPECT_NE(said.find("cannot write over"), std::string::npos) << said;
      EXPECT_EQ(zztest::TempDir::read(file), doc);
      EXPECT_EQ(zztest::TempDir::read(otherFile), other);
      EXPECT_TRUE(statOf(dir.file("link.pdf")).isLink);
      EXPECT_TRUE(statOf(dir.file("alias.pdf")).isLink);
      const Stat s = statOf(file);
      EXPECT_EQ(s.mode, 0640u);
      EXPECT_EQ(s.links, 2u);
      EXPECT_EQ(statOf(dir.file("hard.pdf")).inode, s.inode);
    }
    // A name of its own is written.
    EXPECT_EQ(zzpdf(c.args(file, dir.file("new.pdf"), otherFile)), 0) << c.name;
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(dir.file("new.pdf"))), "") << c.name;
  }
}

TEST(ZzpdfSameFile, NoOtherOutputIsWrittenOverTheFileRead) {
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", wordsPage());
  const std::string data = dir.write("data.bin", "attached bytes");
  ASSERT_EQ(zzpdf({"attach", file, "add", data, "--key", "k"}), 0);
  ASSERT_EQ(zzpdf({"userdata", file, "put", "notes", "n", data}), 0);
  const std::string doc = zztest::TempDir::read(file);
  // Links named as the outputs want them, all to the document.
  for (const char *name : {"link.pdf", "link.png", "link.fdf"}) {
    ASSERT_EQ(symlink(file.c_str(), dir.file(name).c_str()), 0);
  }
  const std::vector<std::vector<std::string>> commands = {
      {"attach", file, "get", "k", dir.file("link.pdf")},
      {"userdata", file, "get", "notes", "n", dir.file("link.pdf")},
      {"fields-fdf", file, "export", dir.file("link.fdf")},
      {"annots-fdf", file, "export", dir.file("link.fdf")},
      {"render", file, "-o", dir.file("link.png")},
      {"tiles", file, "-o", dir.file("link%d.png")},
      {"layers", file, "-o", dir.file("link.png")},
  };
  ASSERT_EQ(symlink(file.c_str(), dir.file("link1.png").c_str()), 0);
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    std::string said;
    EXPECT_EQ(zzpdf(args, &said), 1) << said;
    EXPECT_NE(said.find("cannot write over"), std::string::npos) << said;
    EXPECT_EQ(zztest::TempDir::read(file), doc);
    EXPECT_TRUE(statOf(dir.file("link.png")).isLink);
  }
}

TEST(ZzpdfSameFile, AnUpdateInPlaceGoesThroughLinksIntoTheOneFile) {
  // set-info appends; flatten --redact rewrites the file whole in place.
  struct Case {
    const char *name;
    std::vector<std::string> (*args)(const std::string &file, const std::string &out);
    bool rewrite;
  } cases[] = {
      {"set-info",
       [](const std::string &f, const std::string &o) {
         std::vector<std::string> a = {"set-info", f, "Title", "Linked"};
         if (!o.empty()) a.insert(a.end(), {"-o", o});
         return a;
       },
       false},
      {"flatten --redact",
       [](const std::string &f, const std::string &o) {
         std::vector<std::string> a = {"flatten", f, "--redact"};
         if (!o.empty()) a.insert(a.end(), {"-o", o});
         return a;
       },
       true},
  };
  for (const Case &c : cases) {
    // FILE a symbolic link saved in place; FILE itself with OUT its link.
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(std::string(c.name) + (form == 0 ? ", FILE a link" : ", OUT a link"));
      zztest::TempDir dir;
      const std::string file = dir.write("doc.pdf", wordsPage("/Annots[6 0 R]", redactAnnot));
      const std::string linkName = dir.file("link.pdf");
      ASSERT_EQ(symlink(file.c_str(), linkName.c_str()), 0);
      ASSERT_EQ(chmod(file.c_str(), 0604), 0);
      const Stat before = statOf(file);
      std::string said;
      ASSERT_EQ(zzpdf(form == 0 ? c.args(linkName, "") : c.args(file, linkName), &said), 0) << said;
      EXPECT_TRUE(statOf(linkName).isLink);
      const Stat after = statOf(file);
      EXPECT_EQ(after.mode, 0604u);
      // An update keeps the inode; a whole rewrite puts a new file there.
      if (!c.rewrite) EXPECT_EQ(after.inode, before.inode);
      const std::string bytes = zztest::TempDir::read(file);
      EXPECT_EQ(wtest::qpdfCheck(bytes), "");
      if (c.rewrite) {
        EXPECT_EQ(textOf(linkName).find("HIDDEN"), std::string::npos);
      } else {
        EXPECT_NE(bytes.find("Linked"), std::string::npos);
      }
      // Nothing is left beside it.
      EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{"doc.pdf", "link.pdf"}));
    }
  }
  // An update through a hard link goes into the one file both names share.
  zztest::TempDir dir;
  const std::string file = dir.write("doc.pdf", wordsPage()), hard = dir.file("hard.pdf");
  ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
  ASSERT_EQ(zzpdf({"set-info", file, "Title", "Shared", "-o", hard}), 0);
  EXPECT_EQ(statOf(file).inode, statOf(hard).inode);
  EXPECT_NE(zztest::TempDir::read(file).find("Shared"), std::string::npos);
  // A whole rewrite in place would leave the other name with what it
  // removed: refused, nothing changed.
  const std::string redactable = wordsPage("/Annots[6 0 R]", redactAnnot);
  dir.write("doc.pdf", redactable);
  std::string said;
  EXPECT_EQ(zzpdf({"flatten", hard, "--redact"}, &said), 1) << said;
  EXPECT_NE(said.find("hard links"), std::string::npos) << said;
  EXPECT_EQ(zztest::TempDir::read(hard), redactable);
  EXPECT_EQ(statOf(file).inode, statOf(hard).inode);
}

TEST(ZzpdfSameFile, RedactingWithTheUserPasswordSaysTheOwnerPasswordIsNeeded) {
  zztest::TempDir dir;
  const std::string plain = wordsPage("/Annots[6 0 R]", redactAnnot);
  const std::string locked = wtest::encryptedCopy(plain, 4, "owner", "user");
  const std::string in = dir.write("in.pdf", locked), out = dir.file("out.pdf");
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"redact", in, "1", "15,95,75,112", "-p", "user", "-o", out},
        std::vector<std::string>{"redact", in, "1", "--annots", "-p", "user", "-o", out},
        std::vector<std::string>{"flatten", in, "--redact", "-p", "user", "-o", out}}) {
    SCOPED_TRACE(args[0] + " " + args[3]);
    std::string said;
    EXPECT_EQ(zzpdf(args, &said), 1);
    EXPECT_NE(said.find("needs its owner password"), std::string::npos) << said;
    EXPECT_EQ(zztest::TempDir::read(out), "<missing>");
    EXPECT_EQ(zztest::TempDir::read(in), locked);
  }
  // The owner password redacts.
  ASSERT_EQ(zzpdf({"redact", in, "1", "15,95,75,112", "-p", "owner", "-o", out}), 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out), "owner"), "");
}

} // namespace
