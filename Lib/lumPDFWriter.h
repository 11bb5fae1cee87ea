// Reads and changes a document without showing it. It holds one document
// model (owned) and answers nothing while it has none. The document player
// makes one on a closing document for the host's will-close block: such a
// writer shares the player's model and opens nothing.
#pragma once

#include <memory>
#include <string>

class LMDocument;

class lumPDFWriter {
public:
  lumPDFWriter() = default;

  std::shared_ptr<LMDocument> doc() const { return doc_; }
  void setDoc(std::shared_ptr<LMDocument> doc) { doc_ = std::move(doc); }
  // The model's identifier; empty without a model.
  std::string docID() const;

  // Makes the document players hand a writer on their closing document to
  // the host's will-close block. Idempotent.
  static void installCloseWriter();

private:
  std::shared_ptr<LMDocument> doc_;
};
