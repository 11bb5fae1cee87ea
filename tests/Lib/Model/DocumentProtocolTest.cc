// What every document model answers the same way: notification names, page
// number tests, the loading counter, the command history, and an open
// request that keeps no host object alive.
#include <gtest/gtest.h>

#include "DocumentTestUtil.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/Log.h"

namespace {

using zztest::DocumentTest;

// The identifier is appended to the name, so two documents post under different names. Without
// one, the fixed error name is returned and logged.
TEST_F(DocumentTest, PostNameNeedsAnIdentifier) {
  auto doc = std::make_shared<LMZPDFDocument>();
  plat::LogCapture log;
  EXPECT_EQ(doc->postName("ModifiedAnnotation"), "PostNameError");
  EXPECT_TRUE(log.contains("PostNameError"));
  doc->setDocID("123");
  EXPECT_EQ(doc->postName("ModifiedAnnotation"), "ModifiedAnnotation123");
}

TEST_F(DocumentTest, InvalidPagesLieOutsideTheDocument) {
  auto doc = std::make_shared<LMZPDFDocument>();
  EXPECT_TRUE(doc->isInvaliedPage(1)) << "nothing is open";
  doc->open(temp.write("three.pdf", zztest::PdfBuilder::simpleDocument(3)), "");
  ASSERT_TRUE(doc->isOpened());
  // Page numbers start at 1, so with three pages the values just outside are 0 and 4, and the loop
  // below takes both ends of the valid range.
  for (int n : {0, -1, 4}) EXPECT_TRUE(doc->isInvaliedPage(n)) << n;
  for (int n : {1, 3}) EXPECT_FALSE(doc->isInvaliedPage(n)) << n;
  EXPECT_FALSE(doc->isStop());
  // An open document that is not loading reports paused, not stopped; only the close turns isStop
  // true.
  EXPECT_TRUE(doc->isPause());
  doc->close();
  EXPECT_TRUE(doc->isStop());
}

TEST_F(DocumentTest, TheLoadingCounterCountsAndLogs) {
  auto doc = std::make_shared<LMZPDFDocument>();
  plat::LogCapture log;
  doc->startLoading();
  doc->startLoading();
  doc->endLoading();
  EXPECT_EQ(doc->loading(), 1);
  // The count is logged after the change: the second start gives 2, and the end brings it to 1.
  EXPECT_TRUE(log.contains("startLoading loading count = 2"));
  EXPECT_TRUE(log.contains("endLoading loading count = 1"));
}

TEST(LMCommandHistory, KeepsCommandsInOrder) {
  LMCommandHistory history;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  history.addCommand(a);
  history.addCommand(b);
  ASSERT_EQ(history.commandStack().size(), 2u);
  // Compares the shared pointers, so it checks that the same object is stored, not an equal value.
  EXPECT_EQ(history.commandStack()[1], b);
}

TEST_F(DocumentTest, AnOpenRequestKeepsNoHostViewAlive) {
  LMDocumentProvider request;
  auto doc = std::make_shared<LMZPDFDocument>();
  std::shared_ptr<UIView> view = UIView::create({0, 0, 10, 10});
  request.setDoc(doc);
  request.setPath("/tmp/x.pdf");
  request.setSuperview(view);
  EXPECT_EQ(request.superview(), view);
  EXPECT_EQ(request.data(), nullptr);
  EXPECT_EQ(request.dataProvider(), nullptr);
  // Drops the test's own reference. The request must then answer null, which shows it holds the
  // view weakly.
  view.reset();
  EXPECT_EQ(request.superview(), nullptr);
  // The document it names is held.
  std::weak_ptr<LMZPDFDocument> weak = doc;
  // With the local reference gone, the request's is what keeps the model alive, the opposite of
  // the view.
  doc.reset();
  EXPECT_FALSE(weak.expired());
}

} // namespace
