// The general pasteboard (types, plain text, the private annotation type as
// a property list, a peer that holds the contents), the drop filter and the
// window's routing of drags to the view under the pointer.
#include <gtest/gtest.h>

#include <map>

#include "AppFixture.h"
#include "platform/app/DropTarget.h"
#include "platform/app/Pasteboard.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

using namespace plat;

namespace {

// The tests share the pasteboard that Pasteboard::general() returns, so the destructor resets it.
// That runs after each test, also when a failed ASSERT leaves the body early, and keeps one test's
// contents out of the next.
class PasteboardTest : public zztest::AppTest {
protected:
  ~PasteboardTest() override { Pasteboard::general().reset(); }
  Pasteboard &board() { return Pasteboard::general(); }
};

// Builds a new, equal record on each call, so a test can store one and compare what comes back
// with another. It mixes a string beyond ASCII, an int32 and an array of float64.
Value annotationRecord() {
  Value::Dictionary d;
  d["type"] = Value::string("Highlight");
  d["page"] = Value::int32(3);
  d["rect"] = Value::array({Value::float64(10.5), Value::float64(20), Value::float64(110), Value::float64(40)});
  d["contents"] = Value::string("note ✓");
  return Value::dictionary(std::move(d));
}

TEST_F(PasteboardTest, TheAnnotationTypeRoundTripsAndOtherTypesFindNothing) {
  // Read before declareTypes, because the check below asks for growth and not for a certain step:
  // it holds however much declaring and setting each add.
  long before = board().changeCount();
  board().declareTypes({Pasteboard::typeAnnotation});
  ASSERT_TRUE(board().setPropertyList(annotationRecord(), Pasteboard::typeAnnotation));
  EXPECT_GT(board().changeCount(), before);
  EXPECT_EQ(board().types(), std::vector<std::string>{Pasteboard::typeAnnotation});

  std::optional<Value> back = board().propertyListForType(Pasteboard::typeAnnotation);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, annotationRecord());
  // The number kinds stay apart through the binary form.
  EXPECT_EQ((*back)["page"].kind(), Value::Kind::Int32);

  // A lookup for a type that was not declared gives an empty result; the annotation is not
  // converted to text.
  EXPECT_FALSE(board().stringForType(Pasteboard::typeString));
  EXPECT_FALSE(board().dataForType("public.png"));

  // A copy of text replaces the annotation.
  board().declareTypes({Pasteboard::typeString});
  ASSERT_TRUE(board().setString("copied words"));
  EXPECT_EQ(board().stringForType(), "copied words");
  // Nothing removed the annotation by name. Declaring the string type began a new set of contents,
  // so a paste can't find an old annotation beside newer text.
  EXPECT_FALSE(board().propertyListForType(Pasteboard::typeAnnotation));
}

TEST_F(PasteboardTest, DataThatDoesNotDecodeIsIgnoredWithALogLine) {
  // A valid encoding to cut down: half of it loses the tail, and dropping 3 bytes leaves
  // everything but the very end intact.
  std::string plist = *PropertyList::write(annotationRecord(), PropertyList::Format::Binary);
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"empty", ""},
      {"text", "not a property list"},
      {"magic only", "bplist00"},
      {"truncated", plist.substr(0, plist.size() / 2)},
      {"trailer cut", plist.substr(0, plist.size() - 3)},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    // A new capture for each case, so a line logged for an earlier one can't satisfy the check.
    LogCapture log;
    board().declareTypes({Pasteboard::typeAnnotation});
    // setData takes raw bytes, which lets the test store something that setPropertyList would not
    // produce from a Value.
    board().setData(bytes, Pasteboard::typeAnnotation);
    EXPECT_FALSE(board().propertyListForType(Pasteboard::typeAnnotation));
    EXPECT_TRUE(log.contains("does not decode"));
  }
  // Text that is not UTF-8 is neither copied nor read.
  LogCapture log;
  // C3 opens a two-byte sequence, but 28 is not a continuation byte, so setString must refuse the
  // text.
  EXPECT_FALSE(board().setString("bad \xC3\x28"));
  // The byte FF occurs nowhere in UTF-8. Storing it as data goes round the check in setString and
  // so exercises the one on reading.
  board().setData("bad \xFF", Pasteboard::typeString);
  EXPECT_FALSE(board().stringForType());
  EXPECT_TRUE(log.contains("not UTF-8"));
}

// A peer that holds the contents as a clipboard would.
struct FakeClipboard : PasteboardPeer {
  std::map<std::string, std::string> held;
  int writes = 0;
  // Replaces the whole map and does not merge into it, so types from the previous copy disappear.
  void write(const std::map<std::string, std::string> &items) override { held = items, ++writes; }
  std::vector<std::string> types() override {
    std::vector<std::string> t;
    for (const auto &[k, v] : held) t.push_back(k);
    return t;
  }
  std::optional<std::string> read(const std::string &type) override {
    auto it = held.find(type);
    // A missing type gives nullopt, which stays distinct from a type held with empty contents. The
    // explicit optional gives both branches of the conditional a common type.
    return it == held.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

TEST_F(PasteboardTest, WithAPeerWritesGoToItAndReadsComeFromIt) {
  // The pasteboard is handed the address of this local, so it has to outlive the reads and writes
  // below.
  FakeClipboard clipboard;
  board().setPeer(&clipboard);
  board().declareTypes({Pasteboard::typeString});
  board().setString("to the desktop");
  EXPECT_EQ(clipboard.held.at(Pasteboard::typeString), "to the desktop");
  // Another program copied something: the pasteboard reads what is there now.
  clipboard.held = {{Pasteboard::typeString, "from elsewhere"}};
  EXPECT_EQ(board().stringForType(), "from elsewhere");
  EXPECT_FALSE(board().propertyListForType(Pasteboard::typeAnnotation));
  // One byte over the limit. Assigning to held bypasses the pasteboard's own writing, so the size
  // has to be checked when the contents are read.
  clipboard.held = {{Pasteboard::typeString, std::string(Pasteboard::maxBytes + 1, 'x')}};
  LogCapture log;
  EXPECT_FALSE(board().stringForType());
  EXPECT_TRUE(log.contains("larger than allowed"));
}

TEST(DropTargetTest, ParsesURIListsWithCommentsCRLFAndBlanks) {
  // Comment and blank lines drop out, CRLF and a bare LF both end a line, the spaces round the zip
  // entry are trimmed, and the last entry needs no line end. Parsing neither decodes %20 nor
  // filters by scheme: the http entry stays in the list.
  EXPECT_EQ(
      DropTarget::parseURIList("# from the file manager\r\nfile:///a.pdf\r\n\r\n  file:///b%20c.zip  \nhttp://x/"),
      (std::vector<std::string>{"file:///a.pdf", "file:///b%20c.zip", "http://x/"}));
  EXPECT_TRUE(DropTarget::parseURIList("").empty());
  EXPECT_TRUE(DropTarget::parseURIList("#only\n\n").empty());
}

TEST(DropTargetTest, TakesPDFAndZIPFileURLsOnlyAlsoOutOfAMixedList) {
  DropTarget target({"com.adobe.pdf", "com.pkware.zip-archive"});
  // The extension of the last path component decides, in either case, for file URLs with no host
  // or with localhost. A query or fragment is not part of the name, so a.pdf?x#y is taken.
  // archive.zip.txt ends in txt, u.pdf/noext has its dot in a folder, %zz is no valid escape and
  // %00 decodes to a NUL.
  struct Case {
    const char *url;
    bool taken;
  } cases[] = {
      {"file:///home/u/a.pdf", true},
      {"file:///home/u/B.PDF", true},
      {"file://localhost/home/u/c.zip", true},
      {"file:///home/u/with%20space.pdf", true},
      {"file:///home/u/a.pdf?x#y", true},
      {"file:///home/u/picture.png", false},
      {"file:///home/u/archive.zip.txt", false},
      {"file:///home/u/pdf", false},
      {"file:///home/u.pdf/noext", false},
      {"file://otherhost/a.pdf", false},
      {"http://example.com/a.pdf", false},
      {"https://example.com/a.zip", false},
      {"file:///bad%zz.pdf", false},
      {"file:///nul%00.pdf", false},
      {"a.pdf", false},
      {"", false},
  };
  DraggingInfo all;
  std::vector<std::string> expected;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    DraggingInfo one{{c.url}, {}};
    EXPECT_EQ(target.canRead(one), c.taken);
    EXPECT_EQ(target.readURLs(one).size(), c.taken ? 1u : 0u);
    all.urls.push_back(c.url);
    if (c.taken) expected.push_back(c.url);
  }
  // With all 16 URLs in one drag, the five accepted ones come back in table order and in their
  // original spelling, escapes and query included. A refused neighbour does not spoil the rest.
  EXPECT_EQ(target.readURLs(all), expected);
  // A target for PDF alone leaves the archive out.
  DropTarget pdfOnly({"com.adobe.pdf"});
  EXPECT_FALSE(pdfOnly.canRead({{"file:///c.zip"}, {}}));
}

TEST(DropTargetTest, LargeDropsKeepEveryFileInOrderAndOversizedListsAreRefused) {
  std::string list;
  for (int i = 0; i < 10000; ++i) list += "file:///docs/" + std::to_string(i) + ".pdf\r\n";
  std::vector<std::string> urls = DropTarget::parseURIList(list);
  ASSERT_EQ(urls.size(), 10000u);
  EXPECT_EQ(urls.back(), "file:///docs/9999.pdf");

  DraggingInfo many;
  // Odd indexes give http URLs and even ones the same PDF, so 5000 of the 10000 remain: duplicates
  // are kept.
  for (int i = 0; i < 10000; ++i) many.urls.push_back(i % 2 ? "http://x/" + std::to_string(i) : "file:///d/x.pdf");
  EXPECT_EQ(DropTarget({"com.adobe.pdf"}).readURLs(many).size(), 5000u);
  LogCapture log;
  // One byte too long. The result is empty and not a shortened list, and the log tells the refusal
  // apart from an empty drop.
  EXPECT_TRUE(DropTarget::parseURIList(std::string(DropTarget::maxListBytes + 1, 'a')).empty());
  EXPECT_TRUE(log.contains("is refused"));
}

// A destination view that notes what it is asked, as the document view does.
struct DropView : View {
  // Registration makes the window offer drags to this view; the plain view in the test below
  // doesn't register and is passed over.
  explicit DropView(const Rect &r) : View(r) { registerForDraggedTypes({DraggingInfo::typeURL}); }
  DropTarget filter{{"com.adobe.pdf", "com.pkware.zip-archive"}};
  std::vector<std::string> calls;
  std::vector<std::string> opened;
  DragOperation draggingEntered(const DraggingInfo &info) override {
    calls.push_back("entered");
    // One readable URL is enough for Copy, even when others in the drag are not readable.
    return filter.canRead(info) ? DragOperation::Copy : DragOperation::None;
  }
  void draggingExited(const DraggingInfo &) override { calls.push_back("exited"); }
  bool prepareForDragOperation(const DraggingInfo &info) override {
    calls.push_back("prepare");
    return filter.canRead(info);
  }
  bool performDragOperation(const DraggingInfo &info) override {
    calls.push_back("perform");
    // Filters again, because the drag may carry files that canRead let through alongside a
    // readable one.
    opened = filter.readURLs(info);
    return !opened.empty();
  }
};

TEST_F(PasteboardTest, DragsReachTheRegisteredViewUnderThePointer) {
  auto window = Window::create({300, 200});
  // Covers x from 0 to 150 in a window 300 wide; plain takes the other half.
  auto left = std::make_shared<DropView>(Rect{0, 0, 150, 200});
  auto plain = View::create({150, 0, 150, 200});
  auto inner = View::create({10, 10, 50, 50}); // inside left: its drags go to left
  window->contentView()->addSubview(left);
  window->contentView()->addSubview(plain);
  left->addSubview(inner);

  DraggingInfo pdfs{{"file:///a.pdf", "file:///b.png", "file:///c.zip"}, {20, 20}};
  EXPECT_EQ(window->dragMoved(pdfs), DragOperation::Copy);
  EXPECT_EQ(window->dragDestination(), left.get());
  pdfs.locationInWindow = {100, 100};
  EXPECT_EQ(window->dragMoved(pdfs), DragOperation::Copy); // still the same view: asked once
  pdfs.locationInWindow = {200, 100};
  EXPECT_EQ(window->dragMoved(pdfs), DragOperation::None); // onto a view that takes no drags
  EXPECT_EQ(window->dragDestination(), nullptr);
  pdfs.locationInWindow = {20, 150};
  // No move precedes this drop at the new point, so the window has to enter left again before it
  // prepares and performs.
  EXPECT_TRUE(window->dragDropped(pdfs));
  // The first move gives "entered", the second adds nothing, moving onto plain gives "exited", and
  // the drop adds the last three.
  EXPECT_EQ(left->calls, (std::vector<std::string>{"entered", "exited", "entered", "prepare", "perform"}));
  EXPECT_EQ(left->opened, (std::vector<std::string>{"file:///a.pdf", "file:///c.zip"}));

  // A PNG alone is refused on entry and never performed.
  left->calls.clear();
  DraggingInfo png{{"file:///b.png"}, {20, 20}};
  EXPECT_EQ(window->dragMoved(png), DragOperation::None);
  // The refusing view was still told of the drag, so the drop ends with "exited" in place of
  // "prepare".
  EXPECT_FALSE(window->dragDropped(png));
  EXPECT_EQ(left->calls, (std::vector<std::string>{"entered", "exited"}));
  // Leaving the window tells the destination.
  left->calls.clear();
  // pdfs still has the point of the drop above, {20, 150}, which lies over left.
  window->dragMoved(pdfs);
  window->dragExited(pdfs);
  EXPECT_EQ(left->calls, (std::vector<std::string>{"entered", "exited"}));
}

} // namespace
