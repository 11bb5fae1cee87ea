// Opening PDF files and ZIP archives dropped on the document view, in the
// same window: a frame shows while an acceptable drag is over the view.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "app/shell/DIDAZView.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "app/window/ZODRagBoxView.h"
#include "platform/app/DocumentController.h"
#include "platform/app/DropTarget.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

namespace {

// Files opened from one drop; the rest of a longer list is left out (each
// replaces the one before in this window, so only the last stays shown).
constexpr std::size_t maxDroppedFiles = 64;
// How long one dropped file may take to open before the next goes, in
// polls of pollSeconds.
constexpr int maxPolls = 600;
constexpr double pollSeconds = 0.05;

struct DropQueue {
  std::weak_ptr<DIDAZView> view;
  std::deque<std::string> urls;
};

void openNext(const std::shared_ptr<DropQueue> &queue);

// Until the view shows the URL, or its window went away, or the polls ran out.
void awaitOpened(const std::shared_ptr<DropQueue> &queue, const std::string &url, int polls) {
  std::shared_ptr<DIDAZView> v = queue->view.lock();
  std::shared_ptr<WindowController> c = v ? v->windowController.lock() : nullptr;
  if (!c || !c->window() || !c->window()->isVisible()) return;
  const std::vector<std::string> &history = v->openURLHistory();
  if (std::find(history.begin(), history.end(), url) != history.end() || polls >= maxPolls) return openNext(queue);
  plat::MainLoop::main().postAfter(pollSeconds, [queue, url, polls] { awaitOpened(queue, url, polls + 1); });
}

void openNext(const std::shared_ptr<DropQueue> &queue) {
  std::shared_ptr<DIDAZView> v = queue->view.lock();
  std::shared_ptr<WindowController> c = v ? v->windowController.lock() : nullptr;
  if (!c || queue->urls.empty() || !c->window() || !c->window()->isVisible()) return;
  const std::string url = queue->urls.front();
  queue->urls.pop_front();
  RWDocumentManager &registry = RWDocumentManager::share();
  // Each file comes to this window: the registry hands its focus controller
  // to the next document made.
  registry.setFocusController(c);
  bool opening = false;
  plat::DocumentController::shared().openDocumentWithContentsOfURL(
      url, true,
      [&opening](const std::shared_ptr<plat::Document> &document, bool alreadyOpen, const std::string &error) {
        if (!error.empty()) plat::log::printf(plat::LogLevel::Warning, "Drag and drop open error = %s", error.c_str());
        opening = document && !alreadyOpen;
      });
  // A file already open, or none, leaves the focus unused: no later open may take it.
  if (registry.focusController() == c) registry.setFocusController(nullptr);
  if (opening) {
    awaitOpened(queue, url, 0);
    return;
  }
  plat::MainLoop::main().post([queue] { openNext(queue); });
}

} // namespace

void DIDAZView::awakeFromNib() {
  filteringOptions = {"com.adobe.pdf", "com.pkware.zip-archive"};
  acceptableTypes = {plat::DraggingInfo::typeURL};
  registerForDraggedTypes(acceptableTypes);
  if (dragBoxView.lock()) return;
  auto box = ZODRagBoxView::create(bounds());
  box->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  dragBoxView = box;
  addSubview(box);
}

bool DIDAZView::shouldAllowDrag(const plat::DraggingInfo &info) const {
  return plat::DropTarget(filteringOptions).canRead(info);
}

plat::DragOperation DIDAZView::draggingEntered(const plat::DraggingInfo &info) {
  if (!shouldAllowDrag(info)) return plat::DragOperation::None;
  if (std::shared_ptr<ZODRagBoxView> box = dragBoxView.lock()) box->setIsReceivingDrag(true);
  return plat::DragOperation::Copy;
}

void DIDAZView::draggingExited(const plat::DraggingInfo &) {
  if (std::shared_ptr<ZODRagBoxView> box = dragBoxView.lock()) box->setIsReceivingDrag(false);
}

bool DIDAZView::prepareForDragOperation(const plat::DraggingInfo &info) { return shouldAllowDrag(info); }

bool DIDAZView::performDragOperation(const plat::DraggingInfo &info) {
  if (std::shared_ptr<ZODRagBoxView> box = dragBoxView.lock()) box->setIsReceivingDrag(false);
  std::vector<std::string> urls = plat::DropTarget(filteringOptions).readURLs(info);
  if (urls.empty()) return false;
  if (urls.size() > maxDroppedFiles) {
    plat::log::printf(plat::LogLevel::Warning, "Drag and drop: %zu files dropped; the first %zu open", urls.size(),
                      maxDroppedFiles);
    urls.resize(maxDroppedFiles);
  }
  auto queue = std::make_shared<DropQueue>();
  queue->view = std::static_pointer_cast<DIDAZView>(shared_from_this());
  queue->urls.assign(urls.begin(), urls.end());
  openNext(queue);
  return true;
}
