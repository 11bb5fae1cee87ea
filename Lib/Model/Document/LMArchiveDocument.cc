/*
 * Opens an archive document from a path or from bytes: both ways make a provider, store it and
 * then run the kind's own openInit.
 */
#include "Lib/Model/Document/LMArchiveDocument.h"

#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"

void LMArchiveDocument::open(const std::string &path, const std::string &password) {
  openProvider(LMCompressDataProviderFactory::providerWithFilePath(path), password);
}

void LMArchiveDocument::openWithDataPassword(const LMBytes &bytes, const std::string &password) {
  openProvider(bytes ? LMCompressDataProviderFactory::providerWithFileDataFileExtension(*bytes, pathExtension())
                     : nullptr,
               password);
}

void LMArchiveDocument::openProvider(std::shared_ptr<LMCompressDataProvider> made, const std::string &password) {
  {
    std::lock_guard<std::mutex> hold(sourceLock);
    provider = std::move(made);
  }
  // Runs after sourceLock is released: the mutex is not recursive, so openInit could not take it
  // otherwise.
  openInit(password);
}
