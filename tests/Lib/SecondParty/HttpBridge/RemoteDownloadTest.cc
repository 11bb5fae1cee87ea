// The document model's whole download through the bridge, from the loopback
// server (and an openssl peer for https): where the file goes, what counts
// as a document and what as the server's error text, the prepare exchange,
// file names, cookies and notifications; then remote opens of the PDF
// model through the registered bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Corpus.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "TlsPeer.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/app/Application.h"
#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"

namespace {

using zztest::ServerReply;
using zztest::ServerRequest;

// Binary mode keeps the bytes unchanged. A path that cannot be opened gives an empty string, not
// an exception, so a missing file shows up as a failed comparison in the caller.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a reply with a single header; callers then set flags such as chunked, delay or endless on
// the result. The type defaults to application/pdf even for error text, so tests that rely on it
// show answers being judged by their bytes rather than by their declared type.
ServerReply body(std::string bytes, std::string type = "application/pdf") {
  ServerReply r;
  r.body = std::move(bytes);
  r.headers = {{"Content-Type", std::move(type)}};
  return r;
}

// Every bridge notification, in order: name and its text (or "-").
class BridgeNotices {
public:
  // The callbacks capture this and append to posts, so the object has to stay where it was built;
  // the fixture holds it as a member and does not copy or move it.
  BridgeNotices() {
    for (const char *name : {"downloadOpenStart", "openProgress", "downloadOpenEnd"}) {
      seen.push_back(
          plat::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const plat::Notification &n) {
            std::string text = "-";
            // Only "downloadOpenEnd" is read as a string: "openProgress" carries a float. An end
            // notice without an object keeps "-", which is how the tests recognise a success.
            if (n.name == "downloadOpenEnd" && n.object) text = *n.objectAs<std::string>();
            posts.emplace_back(n.name, text);
          }));
    }
  }
  // Folds a run of consecutive "openProgress" posts into one, since their number depends on how
  // the data arrives. Start, progress, progress, end becomes three names, while repeated start or
  // end notices all stay visible.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &p : posts)
      if (out.empty() || out.back() != p.first || p.first != "openProgress") out.push_back(p.first);
    return out;
  }
  // The text of the last "downloadOpenEnd" ("-" on success, "" when none came).
  std::string endText() const {
    // Searches from the back, so the newest end notice wins when several downloads have posted.
    for (auto it = posts.rbegin(); it != posts.rend(); ++it)
      if (it->first == "downloadOpenEnd") return it->second;
    return "";
  }
  // Public so that a test can clear it before a download; otherwise endText() could answer with
  // the text of an earlier one.
  std::vector<std::pair<std::string, std::string>> posts;

private:
  // Keeps the registrations for the object's life. Declared after posts, so it is destroyed before
  // the vector that the callbacks write to.
  std::vector<plat::Observation> seen;
};

// Runs downloads against a loopback server with a temporary folder as the download folder. The
// configuration, bridge factory, cookie store and application peer are shared by the process, so
// the destructor puts them back and one test's settings do not reach the next.
class RemoteDownload : public ::testing::Test {
protected:
  RemoteDownload() {
    // The headless peer records alerts, which lets tests read their title, text and buttons
    // through alertsShown().
    plat::Application::shared().setPeer(&appPeer);
    config->setDownloadDir(temp.path("Download"));
  }
  // Runs before the members are destroyed, so the shared application lets go of appPeer while it
  // still exists. A setting that a new test changes must be reset here too. The download folder
  // needs no reset because the constructor sets it for each test.
  ~RemoteDownload() override {
    plat::Application::shared().setPeer(nullptr);
    config->setDownloadFileURL(std::nullopt);
    config->setDisableDownload(false);
    config->setDisableFileSave(false);
    config->setEnableFastDownload(false);
    config->setSynchronizeSession(false);
    config->setValidatesSecureCertificateHTTPS(true);
    config->setDownloadTimeoutSeconds(LMHTTPConfig::defaultDownloadTimeoutSeconds);
    config->setRemoteDocumentSizeLimit(LMHTTPConfig::defaultRemoteDocumentSizeLimit);
    config->setLowSpeedLimitBytesPerSecond(LMHTTPConfig::defaultLowSpeedLimitBytesPerSecond);
    config->setLowSpeedTimeSeconds(LMHTTPConfig::defaultLowSpeedTimeSeconds);
    RWHttpBridgeFactory::SetClass(nullptr);
    RWHttpBridgeFactory::setFileName("");
    plat::CookieStore::shared()->clear();
  }
  // The outcome of one download. A document kept in memory fills bytes; a saved one sets isFile
  // and path and leaves bytes empty; a failure leaves bytes empty and isFile false.
  struct Result {
    std::optional<std::string> bytes;
    bool isFile = false;
    std::string path;
  };
  // Uses a new bridge for each call, so a file name or other state held by one bridge cannot
  // influence the next download. The bridge is gone when the result is checked, so bytes and file
  // must outlast it. An empty fileName leaves the naming to the address and the headers.
  Result download(const std::string &url, const std::string &fileName = "") {
    RWHttpBridgeImpl bridge;
    bridge.setFileName(fileName);
    Result r;
    r.bytes = bridge.downloadIsFileGetPath(url, r.isFile, r.path);
    return r;
  }

  // Members are destroyed in reverse order: the observers go first, the server before the
  // temporary folder, and the platform last.
  zztest::PlatformFixture platform;
  plat::HeadlessApplicationPeer appPeer;
  zztest::TempDir temp;
  zztest::LoopbackHttpServer server;
  // The shared instance, not a copy: the bridge takes no configuration argument, so changes made
  // through this pointer are how a test steers it.
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  BridgeNotices notices;
};

// Short answers are the server's error text unless they begin a PDF file;
// the error file does not stay to be opened later.
TEST_F(RemoteDownload, ShortAnswersAreErrorsUnlessTheyAreAPDF) {
  // The header line is 9 bytes and 9 + 1014 = 1023, one byte under the size at which any answer
  // counts as a document. Only the leading PDF marker can make this one pass.
  const std::string tinyPdf = "%PDF-1.4\n" + std::string(1014, ' ');
  ASSERT_EQ(tinyPdf.size(), 1023u);
  // The cases sit on both sides of the boundary: 1023 bytes of plain text are an error, 1024 are a
  // document although they are no PDF.
  struct Case {
    const char *what;
    std::string answer;
    bool document;
  } cases[] = {
      {"1023 bytes of text", std::string(1023, 'e'), false},
      {"1024 bytes", std::string(1024, 'd'), true},
      {"a 1023-byte PDF", tinyPdf, true},
      {"one byte", "x", false},
  };
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    int n = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (intoMemory ? " into memory" : " into a file"));
      // The counter restarts in the second pass, so the suffix keeps the addresses apart:
      // "/c1f.pdf" is saved in the file pass and "/c1m.pdf" is asked for in the memory pass, which
      // therefore meets no file of the same name.
      const std::string name = "/c" + std::to_string(n++) + (intoMemory ? "m" : "f") + ".pdf";
      server.serve(name, body(c.answer));
      notices.posts.clear();
      Result r = download(server.url(name));
      if (!c.document) {
        EXPECT_FALSE(r.bytes);
        EXPECT_FALSE(r.isFile);
        // The server's short answer is passed on verbatim as the text of the end notice.
        EXPECT_EQ(notices.endText(), c.answer);
        EXPECT_FALSE(std::filesystem::exists(temp.path("Download" + name))) << "no error file stays";
      } else if (intoMemory) {
        ASSERT_TRUE(r.bytes);
        EXPECT_EQ(*r.bytes, c.answer);
        EXPECT_EQ(notices.endText(), "-");
      } else {
        // With a saved file bytes stays empty even on success, so a caller has to look at isFile
        // before treating missing bytes as a failure.
        EXPECT_FALSE(r.bytes);
        EXPECT_TRUE(r.isFile);
        EXPECT_EQ(r.path, temp.path("Download" + name));
        EXPECT_EQ(readFile(r.path), c.answer);
        EXPECT_EQ(notices.endText(), "-");
      }
    }
  }
}

// An empty body has no error text to pass on, so the bridge reports a text of its own. The fixture
// installs no translations, so the Korean original is expected.
TEST_F(RemoteDownload, AnEmptyAnswerIsAFailure) {
  server.serve("/empty.pdf", body(""));
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    notices.posts.clear();
    Result r = download(server.url("/empty.pdf"));
    EXPECT_FALSE(r.bytes);
    EXPECT_FALSE(r.isFile);
    EXPECT_EQ(notices.endText(), "다운로드 한 파일이 존재하지 않습니다.") << intoMemory;
  }
}

// Whether text holds a Hangul syllable (U+AC00 to U+D7A3 in UTF-8).
bool hasHangul(const std::string &text) {
  // Writing i + 2 < size() rather than subtracting from size() avoids wrapping round on texts
  // shorter than two bytes, and it leaves room for a whole three-byte sequence.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    // The casts matter where char is signed: a byte such as 0xEA would be negative and match none
    // of the comparisons. U+AC00 is EA B0 80 and U+D7A3 is ED 9E A3, so EA counts from second byte
    // B0 and ED up to 9E, while sequences led by EB or EC lie wholly inside the range.
    const auto lead = static_cast<unsigned char>(text[i]), next = static_cast<unsigned char>(text[i + 1]);
    if ((lead == 0xEA && next >= 0xB0) || lead == 0xEB || lead == 0xEC || (lead == 0xED && next <= 0x9E)) return true;
  }
  return false;
}

// The bridge's own texts of a failed download follow the session's
// language, with the English the application installs: English in an
// English session or one without a translation, Korean in a Korean one.
TEST_F(RemoteDownload, AFailedDownloadSpeaksTheSessionsLanguage) {
  // All four variables are cleared before each case, so the one that the case sets decides the
  // language whatever the environment of the test run holds.
  const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // Holds copies, since the pointer from getenv may not survive a later setenv or unsetenv. The
  // optional keeps an unset variable apart from one set to an empty string.
  std::vector<std::optional<std::string>> saved;
  for (const char *n : names)
    saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  // Installed for the whole process, hence the reset at the end of the test.
  plat::Bundle::setDevelopmentTexts("ko", RWHttpBridgeImpl::englishTexts());
  server.serve("/empty.pdf", body(""));
  // Registered under the bare path, yet it also answers "/refused.pdf?id=1". With fast download
  // on, "DNY" without a message makes the bridge use its own prepare text.
  server.handle("/refused.pdf", [](const ServerRequest &) { return body("DNY", "text/plain"); });
  // French stands for a session without a translation and expects English.
  struct Case {
    const char *variable, *value;
    bool english;
  } cases[] = {{"LANG", "en_US.UTF-8", true}, {"LC_ALL", "fr_FR.UTF-8", true}, {"LANG", "ko_KR.UTF-8", false}};
  for (const Case &c : cases) {
    for (const char *n : names) unsetenv(n);
    setenv(c.variable, c.value, 1);
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // Off for the first download, so the empty answer is taken as the document itself; on for the
    // second, so the answer is read as a reply to the prepare request. The two failures come from
    // different steps and have different texts.
    config->setEnableFastDownload(false);
    notices.posts.clear();
    EXPECT_FALSE(download(server.url("/empty.pdf")).bytes);
    const std::string missing = notices.endText();
    config->setEnableFastDownload(true);
    notices.posts.clear();
    EXPECT_FALSE(download(server.url("/refused.pdf?id=1")).bytes);
    const std::string refused = notices.endText();
    if (c.english) {
      EXPECT_EQ(missing, "The downloaded file does not exist.");
      EXPECT_EQ(refused, "The download could not be prepared.");
    } else {
      // The Korean texts are themselves the keys of the translation table, so a Korean session
      // shows the constants unchanged.
      EXPECT_EQ(missing, RWHttpBridgeImpl::noFileText);
      EXPECT_EQ(refused, RWHttpBridgeImpl::prepareTroubleText);
    }
    EXPECT_EQ(hasHangul(missing), !c.english) << missing;
    EXPECT_EQ(hasHangul(refused), !c.english) << refused;
  }
  // Every text the bridge shows has its English.
  for (const auto &[key, english] : RWHttpBridgeImpl::englishTexts()) {
    // Checks the table's direction as well: a swapped pair, or an entry whose English was left in
    // Korean, fails here.
    EXPECT_TRUE(hasHangul(key)) << key;
    EXPECT_FALSE(hasHangul(english)) << english;
  }
  // The checks above are EXPECT, not ASSERT, so a failing case still reaches this clean-up. An
  // ASSERT added earlier in the test would return before the texts and the environment are
  // restored.
  plat::Bundle::setDevelopmentTexts("", {});
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST_F(RemoteDownload, NotificationsComeInOrder) {
  server.serve("/big.pdf", body(std::string(300000, 'b')));
  Result r = download(server.url("/big.pdf"));
  EXPECT_TRUE(r.isFile);
  const std::vector<std::string> names = notices.names();
  // Guards the index below. names() folds the progress posts, so a complete download gives at
  // least start, progress and end.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "downloadOpenStart");
  EXPECT_EQ(names[1], "openProgress");
  EXPECT_EQ(names.back(), "downloadOpenEnd");
  EXPECT_EQ(notices.endText(), "-");
}

// "openProgress" carries the fraction received: rising within 0 to 1 and
// ending at 1 when the length is known, 0 throughout when it is not.
TEST_F(RemoteDownload, ProgressIsTheFractionReceived) {
  // Declared before the observation, so the vector outlives the callback that appends to it.
  std::vector<float> values;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "openProgress", nullptr, [&](const plat::Notification &n) { values.push_back(*n.objectAs<float>()); });
  server.serve("/sized.pdf", body(std::string(600000, 's')));
  ServerReply unsized = body(std::string(600000, 'u'));
  // A chunked answer announces no length, so there is no total to divide by and the fraction stays
  // 0.
  unsized.chunked = true;
  server.serve("/unsized.pdf", unsized);

  ASSERT_TRUE(download(server.url("/sized.pdf")).isFile);
  ASSERT_FALSE(values.empty());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_GE(values[i], 0.0f) << i;
    EXPECT_LE(values[i], 1.0f) << i;
    // Equal neighbours are allowed: the fraction may repeat but must not fall.
    if (i > 0) EXPECT_GE(values[i], values[i - 1]) << i;
  }
  EXPECT_EQ(values.back(), 1.0f);

  values.clear();
  ASSERT_TRUE(download(server.url("/unsized.pdf")).isFile);
  ASSERT_FALSE(values.empty());
  for (float v : values) EXPECT_EQ(v, 0.0f);
}

// On the plain road a short web page is the server's message: shown in an
// alert titled "오류" with one "OK" button, reported, and no file stays.
TEST_F(RemoteDownload, AShortWebPageIsShownInAnAlert) {
  // The second page has its tag in capitals, so recognising a web page must not depend on the case
  // of its tags.
  const std::string pages[] = {"<html><body>점검 중입니다</body></html>", "<HTML>BUSY</HTML>"};
  int n = 0;
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    for (const std::string &page : pages) {
      SCOPED_TRACE(page + (intoMemory ? " into memory" : " into a file"));
      const std::string name = "/page" + std::to_string(n++) + ".pdf";
      server.serve(name, body(page, "text/html"));
      notices.posts.clear();
      // The peer's list grows over the whole test, so the check compares with the count before
      // this download instead of expecting one alert.
      const std::size_t before = appPeer.alertsShown().size();
      Result r = download(server.url(name));
      EXPECT_FALSE(r.bytes);
      EXPECT_FALSE(r.isFile);
      EXPECT_EQ(notices.endText(), page);
      ASSERT_EQ(appPeer.alertsShown().size(), before + 1);
      const plat::HeadlessApplicationPeer::ShownAlert &alert = appPeer.alertsShown().back();
      EXPECT_EQ(alert.message, "오류");
      EXPECT_EQ(alert.informative, page);
      EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
      EXPECT_FALSE(std::filesystem::exists(temp.path("Download" + name)));
    }
  }
  // A long answer is the document, whatever it holds.
  const std::string longPage = "<html>" + std::string(2000, 'x') + "</html>";
  // The page is 6 + 2000 + 7 = 2013 bytes, past the short-answer limit. File saving is still
  // disabled from the last pass of the loop, which is why the document is expected in bytes.
  server.serve("/long.pdf", body(longPage, "text/html"));
  const std::size_t before = appPeer.alertsShown().size();
  Result r = download(server.url("/long.pdf"));
  ASSERT_TRUE(r.bytes);
  EXPECT_EQ(*r.bytes, longPage);
  EXPECT_EQ(appPeer.alertsShown().size(), before);
}

// A configured target replaces both the download folder and the name chosen from the address, and
// it is used up by the download. The setting is a file URL, while the reported path is the plain
// path.
TEST_F(RemoteDownload, ADownloadFileURLServesOneDownload) {
  const std::string target = temp.write("chosen/here.pdf", "old");
  config->setDownloadFileURL("file://" + target);
  server.serve("/doc.pdf", body(std::string(2000, 'n')));
  Result r = download(server.url("/doc.pdf"));
  EXPECT_TRUE(r.isFile);
  EXPECT_EQ(r.path, target);
  EXPECT_EQ(readFile(target), std::string(2000, 'n')) << "written even where a file was";
  EXPECT_FALSE(config->downloadFileURL());
}

// A name in the folder that this address did not download is not its file;
// an address without a name is stored under its digest, never as the folder.
TEST_F(RemoteDownload, FileNamesNeverTakeAnotherDownloadOrTheFolder) {
  // Written directly, so nothing ties this file to the address. The bridge must then leave it
  // alone and move to a numbered name, here "doc-2.pdf".
  const std::string other = temp.write("Download/doc.pdf", "another address's document");
  server.serve("/doc.pdf", body(std::string(2000, 'n')));
  Result r = download(server.url("/doc.pdf"));
  EXPECT_TRUE(r.isFile);
  EXPECT_EQ(r.path, temp.path("Download/doc-2.pdf"));
  EXPECT_EQ(readFile(other), "another address's document");

  // The path "/" has no last component to use as a name. The SHA-256 of the whole address, in hex
  // and with ".pdf" added, takes its place.
  server.serve("/", body(std::string(2000, 'r')));
  const std::string root = server.url("/");
  Result named = download(root);
  EXPECT_EQ(named.path, temp.path("Download/" + plat::text::sha256Hex(root) + ".pdf"));
  EXPECT_EQ(readFile(named.path), std::string(2000, 'r'));

  // A name handed in that is not a plain component is not joined.
  Result climbing = download(server.url("/doc.pdf"), "../../escaped.pdf");
  // Checks only that the result lies directly in the download folder, not which replacement name
  // was picked.
  EXPECT_EQ(std::filesystem::path(climbing.path).parent_path(), temp.path("Download"));
  EXPECT_FALSE(std::filesystem::exists(temp.path("escaped.pdf")));
}

// Calls the naming step directly, so no request is made and the host in the addresses does not
// matter.
TEST_F(RemoteDownload, FileNamesFromTheAddressAndTheHeaders) {
  // A name from the address keeps its case and is empty when it does not end in a PDF extension. A
  // name from the header wins over it, is unquoted and decoded from Base64 or percent escapes, and
  // ends in ".pdf": "Quarter.PDF" becomes "Quarter.pdf" and "notes" becomes "notes.pdf". A header
  // name that is empty, is "..", or holds a slash, even one written as %2F, falls back to the
  // address's "x.pdf".
  struct Case {
    std::string url;
    plat::HttpHeaders headers;
    std::string name;
  } cases[] = {
      {"http://h/a/Report.PDF?id=3", {}, "Report.PDF"},
      {"http://h/a/report", {}, ""},
      {"http://h/a/x%20y.pdf", {}, "x y.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename=\"Quarter.PDF\""}}, "Quarter.pdf"},
      {"http://h/x.pdf",
       {{"Content-Disposition", "attachment; filename=" + plat::text::base64Encode("보고서.pdf")}},
       "보고서.pdf"},
      {"http://h/x.pdf", {{"content-disposition", "inline; filename='notes'"}}, "notes.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename=a%20b.pdf"}}, "a b.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename=\"../../etc/passwd\""}}, "x.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename=\"a%2Fb.pdf\""}}, "x.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename=\"..\""}}, "x.pdf"},
      {"http://h/x.pdf", {{"Content-Disposition", "attachment; filename="}}, "x.pdf"},
  };
  for (const Case &c : cases) {
    RWHttpBridgeImpl bridge;
    bridge.updateFileNameWithURLWithHeader(c.url, c.headers);
    EXPECT_EQ(bridge.fileName(), c.name) << c.url << " " << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

// With fast download on, the bridge first asks the address with "&download=yes" added, then
// fetches the document from wherever the answer points. The answer is either a plain web address
// or "ACK," followed by the address in Base64; a further field after another comma does not
// disturb it.
TEST_F(RemoteDownload, ThePrepareExchange) {
  server.serve("/real.pdf", body(std::string(2000, 'p')));
  const std::string real = server.url("/real.pdf");
  // A "DNY" anywhere in the answer outweighs "ACK", as the "ACK DNY" case shows. A refusal shows
  // its decoded message if there is one, and otherwise one of the bridge's own texts. Addresses
  // other than web addresses are turned down as malformed, so a file URL from the server is not
  // opened.
  struct Case {
    const char *what;
    std::string answer;
    std::string end; // the end notice's text; "-" for a download
  } cases[] = {
      {"ACK", "ACK," + plat::text::base64Encode(real) + ",more", "-"},
      {"a plain address", real, "-"},
      {"DNY alone", "DNY", "다운로드 준비에 이상이 있습니다."},
      {"DNY with a message", "DNY," + plat::text::base64Encode("거절"), "거절"},
      {"DNY with bad Base64", "DNY,@@@", "다운로드 오류 메세지 문자열 인코딩 방식에 문제가 있습니다."},
      {"DNY with an empty message", "DNY,", "다운로드 준비에 이상이 있습니다."},
      {"DNY and ACK", "ACK DNY", "다운로드 준비에 이상이 있습니다."},
      {"ACK alone", "ACK", "다운로드 준비 형식이 잘 못 되었습니다."},
      {"a web page", "<html>busy</html>", "<html>busy</html>"},
      {"nothing", "", "다운로드 준비에 이상이 있습니다."},
      {"an address that is no web address", "file:///etc/passwd", "다운로드 준비 형식이 잘 못 되었습니다."},
  };
  config->setEnableFastDownload(true);
  // Keeps the document in memory so that its bytes can be compared directly.
  config->setDisableFileSave(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Registered anew in each pass, because the answer belongs to the current case. The check
    // inside it covers the request itself: the original query must still be there with the
    // addition after it.
    server.handle("/doc.pdf", [&](const ServerRequest &q) {
      EXPECT_NE(q.target.find("?id=1&download=yes"), std::string::npos);
      return body(c.answer, "text/plain");
    });
    notices.posts.clear();
    Result r = download(server.url("/doc.pdf?id=1"));
    EXPECT_EQ(notices.endText(), c.end);
    if (std::string(c.end) == "-") {
      ASSERT_TRUE(r.bytes);
      EXPECT_EQ(*r.bytes, std::string(2000, 'p'));
      // The start notice belongs to the transfer of the document, not to the prepare request, so a
      // refused exchange posts the end notice alone.
      EXPECT_EQ(notices.names().front(), "downloadOpenStart");
    } else {
      EXPECT_FALSE(r.bytes);
      EXPECT_EQ(notices.names(), std::vector<std::string>{"downloadOpenEnd"}) << "no transfer began";
    }
  }
}

// Fills the shared cookie store through a login, then fetches the same address with session
// sharing off and on, and compares the Cookie headers that the server received.
TEST_F(RemoteDownload, CookiesGoOutOnlyWhenSessionsAreShared) {
  server.handle("/login", [](const ServerRequest &) {
    ServerReply r = body("in", "text/plain");
    r.headers.emplace_back("Set-Cookie", "a=1; Path=/");
    r.headers.emplace_back("Set-Cookie", "b=2; Path=/");
    return r;
  });
  plat::HttpRequest login(server.url("/login"));
  // Lets the client put the two Set-Cookie values into the store; the count below confirms they
  // arrived before any download is judged.
  login.setUsesCookieStore(true);
  ASSERT_TRUE(plat::HttpClient::shared()->send(login).ok());
  ASSERT_EQ(plat::CookieStore::shared()->cookies().size(), 2u);

  server.serve("/doc.pdf", body(std::string(2000, 'c')));
  config->setDisableFileSave(true);
  download(server.url("/doc.pdf"));
  config->setSynchronizeSession(true);
  download(server.url("/doc.pdf"));
  std::vector<std::optional<std::string>> cookies;
  // The server's log also holds the login request, so it is filtered by path. The order is kept:
  // the first entry is the download without sharing, the second the one with it.
  for (const ServerRequest &q : server.requests())
    if (q.path == "/doc.pdf") cookies.push_back(q.header("Cookie"));
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_FALSE(cookies[0]);
  // The client's cookie engine orders them as it keeps them.
  const std::string sent = cookies[1].value_or("");
  EXPECT_TRUE(sent == "a=1; b=2" || sent == "b=2; a=1") << sent;

  // The https road sends the store's cookies for the address itself.
  RWHttpBridgeImpl bridge;
  // No request is sent here; createCookieURLReq only adds to the request object. Session sharing
  // is still on from the second download, and both cookies go into a single header joined by "; ".
  plat::HttpRequest https(server.url("/doc.pdf"));
  bridge.createCookieURLReq(https);
  ASSERT_EQ(https.headers().size(), 1u);
  EXPECT_EQ(https.headers()[0], (std::pair<std::string, std::string>{"Cookie", "a=1; b=2"}));
}

// A short JSON answer with a non-zero RESULTCODE under "state" is a failure whose RESULTMESSAGE
// goes into an alert. The code may be a string, as "17" here, or a number, as -2 below.
TEST_F(RemoteDownload, AServerErrorObjectIsShownAndFails) {
  server.serve("/doc.pdf", body("{\"state\": {\"RESULTCODE\": \"17\", \"RESULTMESSAGE\": \"권한이 없습니다\"}}",
                                "application/json"));
  Result r = download(server.url("/doc.pdf"));
  EXPECT_FALSE(r.isFile);
  ASSERT_EQ(appPeer.alertsShown().size(), 1u);
  EXPECT_EQ(appPeer.alertsShown()[0].informative, "권한이 없습니다");
  EXPECT_FALSE(std::filesystem::exists(temp.path("Download/doc.pdf")));

  RWHttpBridgeImpl bridge;
  // A code of 0 is no error even with a message present. A "state" that is not an object, or text
  // that does not parse as JSON, is not an error object either, while a non-zero code counts
  // without a message.
  EXPECT_FALSE(bridge.isErrorAnswer("{\"state\": {\"RESULTCODE\": 0, \"RESULTMESSAGE\": \"fine\"}}"));
  EXPECT_FALSE(bridge.isErrorAnswer("{\"state\": 3}"));
  EXPECT_FALSE(bridge.isErrorAnswer("[1, 2"));
  EXPECT_TRUE(bridge.isErrorAnswer("{\"state\": {\"RESULTCODE\": -2}}"));
}

// Stalls, resets, empty and endless answers: each ends within its time-out
// with nothing taken and nothing left in the folder.
TEST_F(RemoteDownload, BadServersFailCleanly) {
  // Short enough that the stalled answer, delayed by 30, and the endless one end through the
  // client's limits rather than through the server.
  config->setDownloadTimeoutSeconds(1);
  ServerReply stall = body(std::string(5000, 's'));
  stall.delay = 30;
  ServerReply reset = body(std::string(5000, 'r'));
  // The connection closes after 100 of the 5000 bytes, so the transfer breaks off midway.
  reset.closeAfter = 100;
  ServerReply endless = body("");
  endless.chunked = true;
  endless.endless = true;
  endless.pauseBetweenChunks = 0.01;
  ServerReply headers;
  // raw supplies the status line, headers and body as they are sent. Here one header name alone is
  // 200000 characters long.
  headers.raw = "HTTP/1.1 200 OK\r\n" + std::string(200000, 'X') + ": y\r\n\r\n";
  ServerReply wrongLength;
  // Announces 9000 bytes but sends the 5 of "short"; a shortfall must not pass as a complete
  // answer.
  wrongLength.raw = "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\nshort";
  const std::vector<std::pair<std::string, ServerReply>> replies = {{"/stall.pdf", stall},
                                                                    {"/reset.pdf", reset},
                                                                    {"/endless.pdf", endless},
                                                                    {"/headers.pdf", headers},
                                                                    {"/wrong.pdf", wrongLength}};
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    for (const auto &[path, reply] : replies) {
      SCOPED_TRACE(path);
      server.serve(path, reply);
      notices.posts.clear();
      Result r = download(server.url(path));
      EXPECT_FALSE(r.bytes);
      EXPECT_FALSE(r.isFile);
      // Both checks are needed: "-" would mean success and "" would mean that no end notice came
      // at all.
      EXPECT_NE(notices.endText(), "-");
      EXPECT_NE(notices.endText(), "");
    }
  }
  // Looked at once after all ten downloads, so a partial file left by any of them is found here.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path("Download")));
}

// A remote document has a size limit: a server that announces more, or
// sends more than it may (an endless body), is refused, and nothing of the
// transfer stays in the download folder, hidden files included.
TEST_F(RemoteDownload, TheSizeLimitHoldsForTheAnnouncedLengthAndWhatArrives) {
  config->setRemoteDocumentSizeLimit(65536);
  ServerReply liar;
  // The announced length is 3 GiB, above the largest signed 32-bit value of 2147483647, so the
  // expected message also shows that the number is not cut short. Only about 4000 bytes are sent,
  // well inside the limit, so the announcement alone must cause the refusal.
  liar.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 3221225472\r\n\r\n%PDF-1.7\n" +
             std::string(4000, 'x');
  ServerReply endless = body("");
  endless.endless = true;
  server.serve("/liar.pdf", liar);
  server.serve("/endless.pdf", endless);
  // The header line is 9 bytes, so the whole is exactly 65536: the limit itself is still allowed.
  const std::string fits = "%PDF-1.7\n" + std::string(65536 - 9, 'f');
  server.serve("/fits.pdf", body(fits));
  // The two messages differ, so each case also shows which check refused it: the one on the
  // announced length or the one on the bytes received.
  struct Case {
    const char *path;
    const char *says;
  } cases[] = {
      {"/liar.pdf", "announces 3221225472 bytes, more than the limit of 65536 bytes"},
      {"/endless.pdf", "passes the limit of 65536 bytes"},
  };
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.path) + (intoMemory ? " into memory" : " into a file"));
      notices.posts.clear();
      Result r = download(server.url(c.path));
      EXPECT_FALSE(r.bytes);
      EXPECT_FALSE(r.isFile);
      EXPECT_NE(notices.endText().find(c.says), std::string::npos) << notices.endText();
      EXPECT_EQ(zztest::TempDir::names(temp.path("Download")), std::set<std::string>{});
    }
    Result r = download(server.url("/fits.pdf"));
    EXPECT_EQ(intoMemory ? r.bytes.value_or("") : readFile(r.path), fits) << "a document at the limit is taken";
    // Empties the folder again for the next pass, which expects to find nothing there. Where no
    // file exists at the path, remove just returns false.
    std::filesystem::remove(r.path);
  }
}

// A server that stops sending, or sends a byte at a time, is abandoned
// once the transfer stays under the speed floor for its time, long before
// the download's time-out; meanwhile the main loop keeps turning.
TEST_F(RemoteDownload, AStalledServerIsAbandonedWhileTheLoopTurns) {
  // The floor is 1000 bytes a second held for 1 second, and both numbers reappear in the expected
  // error text.
  config->setLowSpeedLimitBytesPerSecond(1000);
  config->setLowSpeedTimeSeconds(1);
  ServerReply trickle = body("");
  trickle.endless = true;
  trickle.endlessChunkBytes = 1;
  // One byte every 0.05 seconds is at most about 20 bytes a second: data keeps coming, so only a
  // speed floor, not a check for silence, can end this transfer early.
  trickle.pauseBetweenChunks = 0.05;
  ServerReply quiet = body(std::string(5000, 'q'));
  quiet.delay = 600;
  // Tells a job that ran during the wait from one that ran after it. Both variables are captured
  // by reference, so they must outlive the handlers' jobs.
  bool returned = false;
  int ranWhileWaiting = 0;
  for (const auto &[path, reply] : {std::pair{"/trickle.pdf", trickle}, std::pair{"/quiet.pdf", quiet}}) {
    // The handler needs its own copy of the reply, because the loop's variable is gone by the time
    // a request arrives.
    server.handle(path, [&, reply = reply](const ServerRequest &) {
      // Work for the main queue, posted while the download waits.
      plat::Dispatch::main()->async([&] { ranWhileWaiting += returned ? 0 : 1; });
      return reply;
    });
  }
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    for (const char *path : {"/trickle.pdf", "/quiet.pdf"}) {
      SCOPED_TRACE(std::string(path) + (intoMemory ? " into memory" : " into a file"));
      notices.posts.clear();
      returned = false;
      const int ranBefore = ranWhileWaiting;
      Result r = download(server.url(path));
      // Set straight after the call: a job held back until now would add 0 to the count instead of
      // 1.
      returned = true;
      EXPECT_FALSE(r.bytes);
      EXPECT_FALSE(r.isFile);
      EXPECT_NE(notices.endText().find("less than 1000 bytes a second for 1 seconds"), std::string::npos)
          << notices.endText();
      // One request posts one job, so the count rises by exactly one if the main queue ran during
      // the wait. A blocked loop would leave it unchanged.
      EXPECT_EQ(ranWhileWaiting, ranBefore + 1) << "the main queue ran while the download waited";
      EXPECT_EQ(zztest::TempDir::names(temp.path("Download")), std::set<std::string>{});
    }
  }
}

// Partial downloads that a process stopped midway left in the download
// folder go at the next start; everything else there stays.
TEST_F(RemoteDownload, AStartRemovesLeftoverPartialDownloads) {
  // Built from the client's own prefix, so the test follows if that prefix changes.
  const std::string leftover = std::string(plat::HttpClient::kPartialDownloadPrefix) + "Ab12Cd";
  temp.write("Download/" + leftover, std::string(10000, 'p'));
  temp.write("Download/doc.pdf", "a finished download");
  temp.write("Download/.hidden", "not ours");
  // Registering the class is the start that sweeps the configured download folder, so the files
  // have to be in place before this call.
  RWHttpBridgeImpl::registerClass();
  EXPECT_EQ(zztest::TempDir::names(temp.path("Download")), (std::set<std::string>{".hidden", "doc.pdf"}));
}

// The certificate check is on by default, so the peer's own certificate ends the download with an
// error text. The test is skipped where the TLS peer cannot run.
TEST_F(RemoteDownload, ASelfSignedServerIsRefused) {
  zztest::TlsPeer peer;
  if (!peer.running()) GTEST_SKIP() << peer.error();
  peer.write("doc.pdf", zztest::PdfBuilder::simpleDocument(2));
  Result r = download(peer.url("doc.pdf"));
  EXPECT_FALSE(r.isFile);
  EXPECT_FALSE(r.bytes);
  EXPECT_NE(notices.endText(), "-");
}

// The header probe checks the certificate as every other request does. A
// peer is trusted only when the settings turn the check off (which is
// logged); then the probe and the download both reach it, and its short web
// page is reported without an alert: only the plain road shows one.
TEST_F(RemoteDownload, AnHttpsPeerIsTrustedOnlyWhenTheSettingsSaySo) {
  zztest::TlsPeer peer;
  if (!peer.running()) GTEST_SKIP() << peer.error();
  const std::string pdf = zztest::PdfBuilder::simpleDocument(2);
  peer.write("doc.pdf", pdf);
  peer.write("busy.pdf", "<html>busy</html>");
  // Counts the error notice of the header probe, which is separate from the three download notices
  // the fixture records.
  int probeErrors = 0;
  plat::Observation seen = plat::NotificationCenter::defaultCenter().addObserver(
      "httpPDFOpenError", nullptr, [&](const plat::Notification &) { ++probeErrors; });

  {
    RWHttpBridgeImpl bridge;
    bool ranges = true;
    // A refused probe returns false, posts its error once and leaves the factory's file name
    // empty.
    EXPECT_FALSE(bridge.openCanRangeReqContentLength(peer.url("doc.pdf"), &ranges, nullptr));
    EXPECT_EQ(probeErrors, 1);
    EXPECT_EQ(RWHttpBridgeFactory::getFileName(), "");
  }

  // Affects the download and the later probe alike, since both read the shared configuration. The
  // fixture's destructor turns the check on again.
  config->setValidatesSecureCertificateHTTPS(false);
  Result r = download(peer.url("doc.pdf"));
  ASSERT_TRUE(r.isFile) << notices.endText();
  EXPECT_EQ(r.path, temp.path("Download/doc.pdf"));
  EXPECT_EQ(readFile(r.path), pdf);
  EXPECT_EQ(notices.endText(), "-");

  notices.posts.clear();
  Result busy = download(peer.url("busy.pdf"));
  EXPECT_FALSE(busy.isFile);
  EXPECT_EQ(notices.endText(), "<html>busy</html>");
  // The list covers the whole test, so none of the steps above may have raised an alert.
  EXPECT_TRUE(appPeer.alertsShown().empty());

  {
    RWHttpBridgeImpl bridge;
    // Both output pointers may be null when the caller wants only the yes or no. This time the
    // probe also leaves the document's name in the factory, and the error count stays at 1.
    EXPECT_TRUE(bridge.openCanRangeReqContentLength(peer.url("doc.pdf"), nullptr, nullptr));
    EXPECT_EQ(probeErrors, 1);
    EXPECT_EQ(RWHttpBridgeFactory::getFileName(), "doc.pdf");
  }
}

//------------------------------------------------------------------------
// remote opens of the PDF model
//------------------------------------------------------------------------

class RemoteOpen : public RemoteDownload {
protected:
  // The base constructor has already pointed the download folder at the temporary one, so the
  // sweep done by registerClass() works there. Disposing the global parameters here and in the
  // destructor keeps the PDF engine's state from passing between tests.
  RemoteOpen() {
    disposeGlobalParams();
    RWHttpBridgeImpl::registerClass();
  }
  ~RemoteOpen() override { disposeGlobalParams(); }
  // Returns the document whether or not it opened, so callers can read the error code as well as
  // the page count.
  std::shared_ptr<LMZPDFDocument> openURL(const std::string &url) {
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPath(url);
    doc->open();
    return doc;
  }
  // Adds the comparison's result, 0 or 1, for each logged request.
  int fetches(const std::string &path) const {
    int n = 0;
    for (const ServerRequest &q : server.requests()) n += q.path == path;
    return n;
  }
};

// After a download the user defaults map the SHA-256 of the address to the saved path. The second
// open finds that entry and the file, so the server's log still shows a single fetch.
TEST_F(RemoteOpen, TheSecondOpenUsesTheRememberedFile) {
  server.serve("/doc.pdf", body(zztest::PdfBuilder::simpleDocument(3)));
  const std::string url = server.url("/doc.pdf");
  auto first = openURL(url);
  ASSERT_TRUE(first->isOpened());
  EXPECT_EQ(first->getPageCount(), 3);
  EXPECT_EQ(first->openedPath(), temp.path("Download/doc.pdf"));
  EXPECT_EQ(plat::UserDefaults::standard().string(plat::text::sha256Hex(url)), temp.path("Download/doc.pdf"));
  first->close();

  auto second = openURL(url);
  ASSERT_TRUE(second->isOpened());
  EXPECT_EQ(second->openedPath(), temp.path("Download/doc.pdf"));
  EXPECT_EQ(fetches("/doc.pdf"), 1);
  second->close();
}

// Covers a short error text, an empty body, a time-out and a path that was not registered. To the
// model they are all the same engine failure, whether the bridge saves files or keeps them in
// memory.
TEST_F(RemoteOpen, FailedDownloadsAreCodeNine) {
  server.serve("/short.pdf", body("no such document"));
  server.serve("/empty.pdf", body(""));
  config->setDownloadTimeoutSeconds(1);
  ServerReply stall = body(std::string(5000, 's'));
  stall.delay = 30;
  server.serve("/stall.pdf", stall);
  for (const char *path : {"/short.pdf", "/empty.pdf", "/stall.pdf", "/missing.pdf"}) {
    for (bool intoMemory : {false, true}) {
      config->setDisableFileSave(intoMemory);
      // The added query makes the memory pass a different address, so its digest differs from that
      // of the file pass.
      auto doc = openURL(server.url(path) + (intoMemory ? "?m" : ""));
      EXPECT_FALSE(doc->isOpened()) << path;
      EXPECT_EQ(doc->openErrorCode(), LMZPDFDocument::openCodeEngineFailure) << path;
    }
  }
  // A short error file is not opened later as the document.
  server.serve("/short.pdf", body(zztest::PdfBuilder::simpleDocument(2)));
  // The loop ended with file saving disabled. Turning it on again repeats the first pass's address
  // and mode, where a remembered error file would give a failure instead of two pages.
  config->setDisableFileSave(false);
  auto again = openURL(server.url("/short.pdf"));
  ASSERT_TRUE(again->isOpened());
  EXPECT_EQ(again->getPageCount(), 2);
}

// Opens real documents through the whole road, from server to bridge to saved file to PDF model,
// and compares the page counts with those the corpus lists.
TEST_F(RemoteOpen, ServedCorpusFilesGiveTheirPageCounts) {
  const std::vector<zztest::CorpusFile> files = zztest::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int n = 0;
  for (const zztest::CorpusFile &f : files) {
    // Leaves out files that are not present, encrypted ones and one named folder; these skip
    // before the counter moves, so the served names stay consecutive.
    if (!f.present || f.encrypted || f.path.find("017-unreadable-meta-data/") != std::string::npos) continue;
    const std::string path = "/corpus" + std::to_string(n++) + ".pdf";
    server.serve(path, body(readFile(f.path)));
    auto doc = openURL(server.url(path));
    // The first file that does not open ends the test, as its page count would mean nothing; a
    // wrong count is reported and the loop goes on.
    ASSERT_TRUE(doc->isOpened()) << f.path;
    EXPECT_EQ(doc->getPageCount(), f.pages) << f.path;
    doc->close();
  }
}

} // namespace
