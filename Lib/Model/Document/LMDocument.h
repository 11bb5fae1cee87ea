// The document model protocol that every document kind adopts. Only the
// operations the page configuration calls are declared so far; the models
// add the rest as they arrive.
#pragma once

#include <memory>

class LMPageConfig;

class LMDocument {
public:
  virtual ~LMDocument() = default;

  // The configuration in force for the document.
  virtual std::shared_ptr<LMPageConfig> getPageConfig() const = 0;
  // Stores the configuration's player settings in the document.
  virtual void updateConfigration(const std::shared_ptr<LMPageConfig> &config) = 0;
};
