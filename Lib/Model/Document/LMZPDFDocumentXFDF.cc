// The PDF model's XFDF: the envelope around the annotations' and fields'
// elements on export, the walk that hands each element of an import to its
// page or field, the PDF an XFDF names, removing all markup, and the
// trailer's identifiers.
#include <cctype>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Xml.h"

namespace {

using XNode = plat::xml::Node;

// An XFDF file larger than this is not read.
constexpr std::size_t kXfdfMaxFileBytes = std::size_t(64) << 20;

// A file name and nothing else: no folder, no "..", no URL.
bool xfdfPlainFileName(const std::string &name) {
  // documentPathByXFDFDataPath joins the name to a folder, so whatever could lead out of that
  // folder has to be refused here.
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators are refused on every platform, since an XFDF may have been written on another
  // one.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  // A C string ends at the zero byte, so the file opened would have another name than the one
  // checked here.
  if (name.find('\0') != std::string::npos) return false;
  // "scheme:..." is an address, not a file.
  const std::size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // A scheme is a letter followed by letters, digits, plus, minus or dot. "file:a.pdf" and
    // "C:a.pdf" are therefore refused, while "1:2.pdf" and "Part 1: Start.pdf" pass, the first for
    // its leading digit, the second for its space.
    bool scheme = colon > 0 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (std::size_t i = 0; i < colon && scheme; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) return false;
  }
  return true;
}

// A document is returned only if it has a root element, so callers use root() without checking it
// again.
std::optional<plat::xml::Document> xfdfRead(const std::string &bytes) {
  std::string error;
  std::optional<plat::xml::Document> doc = plat::xml::Document::read(bytes, {}, &error);
  if (!doc || !doc->root()) {
    plat::log::printf(plat::LogLevel::Warning, "XFDF not read: %s", error.empty() ? "no root element" : error.c_str());
    return std::nullopt;
  }
  return doc;
}

} // namespace

// Builds the tree in the order annots, fields, f, ids, turns it into bytes, and leaves these in
// the param and, if it names a path, in that file. With a target annotation only that annotation
// or its form field is exported.
bool LMZPDFDocument::exportXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  if (!param || !isOpened()) return false;
  // An earlier result is dropped first: if the export fails before the bytes exist, the param
  // holds empty data and not old data.
  param->setData(std::make_shared<const std::string>());
  param->setBreakExport(false);
  const std::shared_ptr<XNode> root = XNode::element("xfdf");
  root->setAttribute("xmlns", "http://ns.adobe.com/xfdf/");
  root->setAttribute("xml:space", "preserve");
  const std::shared_ptr<LMAnnotation> target = param->targetAnnotation();

  if (param->kindAccepts() & LMXFDFParam::kindAnnots) {
    const std::shared_ptr<XNode> annots = XNode::element("annots");
    // Pages and annotations get only the param, so the current node is how they learn which
    // element to add theirs to.
    param->setCurrentNode(annots);
    if (target) {
      // A markup target is complete by itself, and the break flag then skips the fields below. Any
      // other target adds nothing here and goes on to its form field.
      if (target->isMarkup()) {
        target->exportXFDF(*param);
        param->setBreakExport(true);
      }
    } else {
      // This mode belongs to the document and not to the export, so it has to be switched off
      // again after the walk, also when the walk was broken off.
      setMarkupOnlyParse(true);
      // The flag is checked before each page, so an export that sets it ends the walk and leaves
      // out the fields as well.
      for (int n = 1; n <= getPageCount() && !param->breakExport(); ++n) {
        if (isFooterPage(n)) continue;
        if (std::shared_ptr<LMPage> p = page(n)) p->exportXFDF(param);
      }
      setMarkupOnlyParse(false);
    }
    root->appendChild(annots);
  }
  if (!param->breakExport() && (param->kindAccepts() & LMXFDFParam::kindFields)) {
    const std::shared_ptr<XNode> fields = XNode::element("fields");
    param->setCurrentNode(fields);
    if (target) {
      if (std::shared_ptr<LMForm> form = target->form()) form->exportXFDFTarget(*param);
    } else {
      // Called for its effect and not for its result; it has to come before formTree, as it does
      // in the import.
      getForms();
      if (std::shared_ptr<LMForm> tree = formTree()) tree->exportXFDF(*param);
    }
    root->appendChild(fields);
  }
  const std::shared_ptr<XNode> f = XNode::element("f");
  // Only the file name is written, "a.pdf" for "/books/a.pdf". documentPathByXFDFDataPath accepts
  // nothing more than that when it looks for the PDF.
  f->setAttribute("href", plat::Paths::lastComponent(openedPath()));
  root->appendChild(f);
  const std::shared_ptr<XNode> ids = XNode::element("ids");
  // In a PDF trailer the first identifier stays the same for the life of the file, while the
  // second changes when the file is updated.
  ids->setAttribute("original", getIDInTrailer(0));
  ids->setAttribute("modified", getIDInTrailer(1));
  root->appendChild(ids);
  // The param outlives this call and must not keep pointing into the finished tree.
  param->setCurrentNode(nullptr);
  param->setBreakExport(false);

  std::string error;
  std::optional<std::string> bytes = plat::xml::Document(root).write(&error);
  if (!bytes) {
    plat::log::printf(plat::LogLevel::Error, "XFDF export not written: %s", error.c_str());
    return false;
  }
  // Set before the file is written: if only the writing fails, the result is false but the caller
  // still finds the bytes in the param.
  param->setData(std::make_shared<const std::string>(*bytes));
  if (!param->path().empty() && !plat::FileManager::writeAtomically(param->path(), *bytes, &error)) {
    plat::log::printf(plat::LogLevel::Error, "XFDF export: %s", error.c_str());
    return false;
  }
  return true;
}

// Each element under annots ends up counted in the param as imported or skipped, and the result is
// drawn from these counts: it is true if fields were read, if an annotation came in, or if none
// was skipped. An XFDF without annotations therefore succeeds.
bool LMZPDFDocument::importXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  if (!param || !isOpened()) return false;
  std::string bytes;
  // A file that exists goes before data in the param; a path to a missing file falls back to the
  // data.
  if (!param->path().empty() && plat::FileManager::exists(param->path())) {
    std::string error;
    bool truncated = false;
    std::optional<std::string> read = plat::FileManager::read(param->path(), kXfdfMaxFileBytes, &error, &truncated);
    // A file cut off at the limit is treated like one that could not be read, because the rest of
    // its XML is missing.
    if (!read || truncated) {
      plat::log::printf(plat::LogLevel::Warning, "XFDF %s not read: %s", param->path().c_str(),
                        truncated ? "larger than the XFDF limit" : error.c_str());
      return false;
    }
    bytes = std::move(*read);
  } else if (LMBytes data = param->data()) {
    bytes = *data;
  } else {
    return false;
  }
  std::optional<plat::xml::Document> parsed = xfdfRead(bytes);
  if (!parsed) return false;
  // Shared with the param, so the pages and fields that import from a node can also reach the
  // document around it.
  auto document = std::make_shared<plat::xml::Document>(std::move(*parsed));
  param->setCurrentDocument(document);
  const std::shared_ptr<XNode> root = document->root();

  if (param->kindAccepts() & LMXFDFParam::kindAnnots) {
    if (std::shared_ptr<XNode> annots = root->firstChildElement("annots")) {
      for (const std::shared_ptr<XNode> &element : annots->children()) {
        // Text between the elements, such as line breaks, is passed over without being counted as
        // skipped.
        if (!element->isElement()) continue;
        const std::optional<std::string> pageText = element->attribute("page");
        if (!pageText) {
          param->noteSkipped("<" + element->name() + ">: no page attribute");
          continue;
        }
        int index = -1;
        const std::from_chars_result r = std::from_chars(pageText->data(), pageText->data() + pageText->size(), index);
        // XFDF counts pages from 0, the model from 1: "3" means page 4. The whole text has to be a
        // number, so "3a" and an empty text give 0, which the range check below refuses, as it
        // does the 0 that comes from "-1".
        const int n = r.ec == std::errc() && r.ptr == pageText->data() + pageText->size() ? index + 1 : 0;
        if (n < 1 || n > getPageCount() || isFooterPage(n)) {
          plat::log::printf(plat::LogLevel::Info, "XFDF <%s> of page \"%s\": no such page, skipped",
                            element->name().c_str(), pageText->c_str());
          param->noteSkipped("<" + element->name() + "> of page \"" + *pageText + "\": no such page");
          continue;
        }
        std::shared_ptr<LMPage> p = page(n);
        if (!p) {
          param->noteSkipped("<" + element->name() + "> of page " + std::to_string(n) + ": the page did not load");
          continue;
        }
        param->setCurrentNode(element);
        // The sum is remembered because the page reports its outcome only through these two
        // counters; if it has not moved after the call, the element was neither taken nor refused.
        const int counted = param->importedAnnotations() + param->skippedAnnotations();
        p->importXFDF(param);
        // A page model that does not import (not a PDF page) says nothing.
        if (param->importedAnnotations() + param->skippedAnnotations() == counted)
          param->noteSkipped("<" + element->name() + "> of page " + std::to_string(n) + ": the page takes no XFDF");
      }
    }
  }
  // Tells that the fields were handed to a form tree, not that values changed. That is enough for
  // the import to count as successful, even if all annotations were skipped.
  bool fieldsRead = false;
  if (param->kindAccepts() & LMXFDFParam::kindFields) {
    if (std::shared_ptr<XNode> fields = root->firstChildElement("fields")) {
      getForms();
      if (std::shared_ptr<LMForm> tree = formTree()) {
        param->setCurrentNode(fields);
        tree->importXFDF(*param);
        fieldsRead = true;
      }
    }
  }
  // Cleared after the last importer has run, so the param no longer points at an element.
  param->setCurrentNode(nullptr);
  if (param->skippedAnnotations() > 0) {
    plat::log::printf(plat::LogLevel::Warning, "XFDF import: %d annotations in, %d not", param->importedAnnotations(),
                      param->skippedAnnotations());
  }
  // Annotations were offered and none came in: the import failed.
  return fieldsRead || param->importedAnnotations() > 0 || param->skippedAnnotations() == 0;
}

// Goes through footer pages too, unlike the export. True means that the document was open, even if
// there was no markup or a page did not load.
bool LMZPDFDocument::removeAllMarkupAnnotation() {
  if (!isOpened()) return false;
  for (int n = 1; n <= getPageCount(); ++n) {
    if (std::shared_ptr<LMPage> p = page(n)) p->removeAllMarkupAnnotation();
  }
  return true;
}

// Takes 0 for the original and 1 for the modified identifier; another index, like a missing
// identifier, gives an empty string.
std::string LMZPDFDocument::getIDInTrailer(int which) {
  DiDAZZezevo_lib *e = mainEngine();
  if (!e || (which != 0 && which != 1)) return {};
  // The engine hands over an array that the caller has to free, and it needs delete[], hence the
  // array form of the pointer.
  std::unique_ptr<char[]> hex(e->LookupIDInTrailer(which));
  return hex ? std::string(hex.get()) : std::string();
}

// Only works out the path: whether a PDF exists there is left to the caller.
std::optional<std::string> LMZPDFDocument::documentPathByXFDFDataPath(const LMBytes &data,
                                                                      const std::string &xfdfPath) {
  if (!data) return std::nullopt;
  std::optional<plat::xml::Document> parsed = xfdfRead(*data);
  if (!parsed) return std::nullopt;
  std::shared_ptr<XNode> f = parsed->root()->firstChildElement("f");
  // A missing f element and a missing href end the same way, as an empty name and so as none.
  const std::string href = f ? f->attribute("href").value_or("") : "";
  if (href.empty()) return std::nullopt;
  if (!xfdfPlainFileName(href)) {
    plat::log::printf(plat::LogLevel::Warning, "XFDF names \"%s\": only a file beside it is opened", href.c_str());
    return std::nullopt;
  }
  // The PDF is expected beside the XFDF: "b.pdf" named by "/in/a.xfdf" gives "/in/b.pdf". Data
  // that came without a path has no such folder, so the Documents folder in the home directory is
  // used.
  const std::string folder =
      xfdfPath.empty() ? plat::Paths::join(plat::Paths::home(), "Documents") : plat::Paths::parent(xfdfPath);
  return plat::Paths::join(folder, href);
}

// Reads the file and leaves the rest to documentPathByXFDFDataPath, passing its own path along so
// that the PDF is looked for in the same folder.
std::optional<std::string> LMZPDFDocument::documentPathByXFDFPath(const std::string &xfdfPath) {
  if (xfdfPath.empty() || !plat::FileManager::exists(xfdfPath) || plat::FileManager::isDirectory(xfdfPath))
    return std::nullopt;
  std::optional<std::string> bytes = plat::FileManager::read(xfdfPath, kXfdfMaxFileBytes);
  if (!bytes) return std::nullopt;
  return documentPathByXFDFDataPath(std::make_shared<const std::string>(std::move(*bytes)), xfdfPath);
}
