// The open request a host hands to the player: what to open (a ready
// document model, a data provider, an input stream, bytes or a path), the
// password, the host's view and view controller, the page configuration
// and the annotation delegate. A plain record; the framework's entry
// classes read it. It never keeps the host's view, view controller or
// delegate alive (weak).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "Lib/Model/Document/LMDocument.h"

class LMAnnotationDelegate;
class LMDataProvider;
class LMPageConfig;
class UIView;
namespace plat {
class ViewController;
}

class LMDocumentProvider {
public:
  std::shared_ptr<LMDocument> doc() const { return doc_; }
  void setDoc(std::shared_ptr<LMDocument> v) { doc_ = std::move(v); }
  const std::string &path() const { return path_; }
  void setPath(std::string v) { path_ = std::move(v); }
  const std::string &password() const { return password_; }
  void setPassword(std::string v) { password_ = std::move(v); }
  std::shared_ptr<std::istream> inputStream() const { return inputStream_; }
  void setInputStream(std::shared_ptr<std::istream> v) { inputStream_ = std::move(v); }
  LMBytes data() const { return data_; }
  void setData(LMBytes v) { data_ = std::move(v); }
  std::shared_ptr<LMDataProvider> dataProvider() const { return dataProvider_; }
  void setDataProvider(std::shared_ptr<LMDataProvider> v) { dataProvider_ = std::move(v); }
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  void setSuperview(const std::shared_ptr<UIView> &v) { superview_ = v; }
  std::shared_ptr<plat::ViewController> parentViewController() const { return parentViewController_.lock(); }
  void setParentViewController(const std::shared_ptr<plat::ViewController> &v) { parentViewController_ = v; }
  std::shared_ptr<LMPageConfig> config() const { return config_; }
  void setConfig(std::shared_ptr<LMPageConfig> v) { config_ = std::move(v); }
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }

private:
  std::shared_ptr<LMDocument> doc_;
  std::string path_;
  std::string password_;
  std::shared_ptr<std::istream> inputStream_;
  LMBytes data_;
  std::shared_ptr<LMDataProvider> dataProvider_;
  std::weak_ptr<UIView> superview_;
  std::weak_ptr<plat::ViewController> parentViewController_;
  std::shared_ptr<LMPageConfig> config_;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
};
