#include "Lib/lumPDFWriter.h"

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Document/LMDocument.h"

std::string lumPDFWriter::docID() const { return doc_ ? doc_->docID() : std::string(); }

void lumPDFWriter::installCloseWriter() {
  LMDocumentPlayer::setWriterMaker([](const std::shared_ptr<LMDocument> &doc) {
    auto writer = std::make_shared<lumPDFWriter>();
    writer->setDoc(doc);
    return writer;
  });
}
