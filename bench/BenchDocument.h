// A PDF opened through the player's model, with a page configuration of its
// own, as the model benchmarks open their fixtures.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"

inline std::shared_ptr<LMZPDFDocument> openBench(const std::string &file) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(file, "");
  return doc;
}
