// The writer a closing document player hands to the host's will-close
// block: made on the player's own model, before the model closes, so the
// host still reads it through the writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DocumentPlayerTestUtil.h"
#include "Lib/lumPDFWriter.h"
#include "SizedDocument.h"

namespace {

TEST(Writer, WillCloseBlockGetsAWriterOnTheOpenModel) {
  zzdocplayer::Host host;
  lumPDFWriter::installCloseWriter();
  auto doc = zztest::SizedDocument::make(zztest::SizedDocument::uniform(3, {600, 800}));
  doc->setDocID("closing-doc");
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  player->loadView(host.view, nullptr);
  host.pump(20);

  std::shared_ptr<lumPDFWriter> seen;
  bool closedThen = true;
  auto block = std::make_shared<LMDocumentPlayer::WillCloseDocument>([&](const std::shared_ptr<lumPDFWriter> &w) {
    seen = w;
    closedThen = w && w->doc() && w->doc()->isOpened() && w->doc()->getPageCount() != 3;
  });
  player->setWillCloseDocument(block);
  player->close();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->doc(), doc) << "the player's own model, shared";
  EXPECT_EQ(seen->docID(), "closing-doc");
  EXPECT_FALSE(closedThen) << "the host read the document before it closed";

  lumPDFWriter empty;
  EXPECT_EQ(empty.docID(), "");
}

} // namespace
