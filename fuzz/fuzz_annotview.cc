// A hostile document's annotations through their views: opened from its
// bytes, every page's annotation views assembled with the built decorators
// (links, media, toggle layers; plain ones for the other kinds) under a
// document player and a registry of players that only record, the page
// events fired (open, visible, invisible, close), each view tapped (each
// sticker dragged, played, solved and reset),
// highlighted in a mode the data picks and drawn, the presenter stepped;
// then a stroke of every markup tool drawn over page 1 with a style and
// points the data picks (extreme values among them), then every markup view
// selected, moved, resized by a handle and rotated with steps the data
// picks, an ink extended with the pen and a free text retyped; the document
// saved and closed. Nothing but http, https, mailto and file URLs may reach the opener,
// the loading counter must come back to 0, and every wait stays within a
// work budget of turns.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Opener.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/Compositor.h"
#include "platform/view/View.h"

namespace {

constexpr plat::Size annotViewSize{200, 160};
// Turns of the queues a wait may take.
constexpr int annotViewPumpBudget = 400;
// Pages whose views are walked, at most.
constexpr int annotViewPages = 4;

// A player that records nothing but its state; the document player of the
// run sends page jumps to the scroll view.
class FuzzAnnotPlayer : public LMPlayer {
public:
  void play() override { playing = true; }
  bool playWithTouchPoint(plat::Point) override { return playing = true; }
  bool playWithTouchPoint(plat::Point, int) override { return playing = true; }
  bool isLoaded() const override { return loaded; }
  void load(const std::string &) override { loaded = true; }
  void loadDataPath(const std::string &, const std::string &) override { loaded = true; }
  void load() override { loaded = true; }
  bool hasSubPlayer() const override { return false; }
  void popup() override { popped = true; }
  int repeatCount() const override { return 0; }
  std::shared_ptr<UIView> getPlayView() override { return nullptr; }
  bool pause() override { return !(playing = false); }
  bool stop() override { return !(playing = false); }
  std::optional<bool> isPlaying() const override { return playing; }
  std::optional<bool> isPopup() const override { return popped; }
  std::optional<bool> gotoPageObjectCompletion(int pageNo, LMNavigationCompletion) override {
    std::shared_ptr<LMScrollView> v = view.lock();
    return v && v->gotoPageObject(pageNo, nullptr);
  }
  bool loaded = false, playing = false, popped = false;
  std::weak_ptr<LMScrollView> view;
};

// Makes a recording player for every link and picture, keyed as the real
// registry keys them.
class FuzzAnnotRegistry : public LMPlayerManager {
public:
  std::shared_ptr<LMPlayer> playerWithLink(const std::shared_ptr<LMLink> &link,
                                           const std::shared_ptr<LMPlayer> &) override {
    if (!link || link->type() == LMLinkTypeURI) return nullptr;
    std::shared_ptr<LMPlayer> &p = players[link->key()];
    if (!p) p = std::make_shared<FuzzAnnotPlayer>();
    return p;
  }
  std::shared_ptr<LMPlayer> playerWithLinkInCache(const std::shared_ptr<LMLink> &link) override {
    auto it = link ? players.find(link->key()) : players.end();
    return it == players.end() ? nullptr : it->second;
  }
  std::shared_ptr<LMPlayer> playerWithLinkDelayLoadData(const std::shared_ptr<LMLink> &link,
                                                        const std::shared_ptr<LMPlayer> &root) override {
    return playerWithLink(link, root);
  }
  std::shared_ptr<LMPlayer> playerWithData(const std::string &, const std::string &, const std::string &,
                                           const std::string &key, const std::shared_ptr<LMPlayer> &) override {
    std::shared_ptr<LMPlayer> &p = players[key];
    if (!p) p = std::make_shared<FuzzAnnotPlayer>();
    return p;
  }
  void removePlayer(const std::shared_ptr<LMPlayer> &player) override {
    for (auto it = players.begin(); it != players.end(); ++it) {
      if (it->second == player) {
        players.erase(it);
        return;
      }
    }
  }
  std::shared_ptr<LMPlayer> playingAudioPlayer() override { return nullptr; }
  std::map<std::string, std::shared_ptr<LMPlayer>> players;
};

void startAnnotViewHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "fuzz_annotview").string();
  plat::Platform::initialize(options);
  lmcontrol::registerAnnotationViews();
  for (LMDecoratorKind k :
       {LMDecoratorKind::Link, LMDecoratorKind::Media, LMDecoratorKind::KnowledgeTap, LMDecoratorKind::Form,
        LMDecoratorKind::Quiz, LMDecoratorKind::Sticker, LMDecoratorKind::Markup}) {
    if (lmdecorators::isRegistered(k)) continue;
    lmdecorators::registerKind(k, [k](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                      const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
      return LMDecorator::make<LMDecorator>(a, l, p, d, k);
    });
  }
  LMPlayerManager::install(std::make_shared<FuzzAnnotRegistry>());
}

void annotViewPump(LMDocument &doc) {
  for (int i = 0; i < annotViewPumpBudget; ++i) {
    plat::Platform::stepExecutor()->runAll();
    plat::MainLoop::main().runFor(0.06);
    if (doc.loading() == 0 && !plat::Platform::stepExecutor()->pending()) return;
  }
}

void annotViewCheck(bool ok) {
  if (!ok) std::abort();
}

const char *const highlightModes[] = {"O", "C", "+", "I", "P", "N"};

void walkViews(LMPageView &pv, std::uint8_t pick) {
  const plat::Rect all = pv.bounds();
  std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create({64, 64}, false, 1);
  for (const std::shared_ptr<LMAnnotationView> &v : pv.annotationViews()) {
    v->actionPageOpen();
    v->actionPageVisible(all);
    const plat::Rect f = v->frame();
    const plat::Point mid{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    if (std::isfinite(mid.x) && std::isfinite(mid.y)) {
      const plat::Point w = pv.convertPointToView(mid, nullptr);
      const plat::Event down(plat::EventType::LeftMouseDown, w, plat::MainLoop::main().clock().now());
      v->touchesBegan({&down}, &down);
      const plat::Event up(plat::EventType::LeftMouseUp, w, plat::MainLoop::main().clock().now());
      v->touchesEnded({&up}, &up);
    }
    // A sticker dragged: a press that waits, a move past the tap distance,
    // steps toward a corner the data picks, a drop (or a cancel); then its
    // play, solution and reset.
    if (v->stickerDecorator() && std::isfinite(mid.x) && std::isfinite(mid.y)) {
      const std::shared_ptr<LMAnnotationDecorator> s = v->stickerDecorator();
      const double now = plat::MainLoop::main().clock().now();
      const plat::Point to{(pick & 1) ? all.maxX() : all.minX(), (pick & 2) ? all.maxY() : all.minY()};
      const plat::Event down(plat::EventType::LeftMouseDown, pv.convertPointToView(mid, nullptr), now);
      s->touchesBegan({&down}, &down);
      for (int i = 0; i <= 8; ++i) {
        const plat::Point at{mid.x + 4 + (to.x - mid.x) * i / 8, mid.y + (to.y - mid.y) * i / 8};
        const plat::Event move(plat::EventType::LeftMouseDragged, pv.convertPointToView(at, nullptr), now);
        s->touchesMoved({&move}, &move);
      }
      const plat::Event up(plat::EventType::LeftMouseUp, pv.convertPointToView(to, nullptr), now);
      if (pick & 4) {
        s->touchesCancelled({&up}, &up);
      } else {
        s->touchesEnded({&up}, &up);
      }
      s->forcePlay();
      s->play();
      plat::MainLoop::main().runFor(0.4);
      s->openState();
      s->initialState();
      plat::MainLoop::main().runFor(0.4);
      s->stop();
    }
    v->setHighlightMode(std::string(highlightModes[pick % 6]));
    v->drawHighlightLayer();
    if (ctx) v->drawLayerInContext(*ctx);
    v->drawTextInContext(nullptr, v->bounds());
    v->actionPageInVisible({all.origin.x, all.maxY() + 10, all.size.width, all.size.height});
    v->actionPageClose();
    v->dehighlight();
  }
}

const char *const markupTools[] = {"Ink",     "Line",      "Measure",   "Square",    "Circle",   "Redact",
                                   "Polygon", "Highlight", "Underline", "StrikeOut", "FreeText", "Stamp",
                                   "Text",    "Eraser",    "Scrap",     "Unknown"};
constexpr int markupStrokePoints = 12;

// Reads the data as a stream of bytes, zeros past its end.
struct StrokeBytes {
  const std::uint8_t *data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // A coordinate in the page, or now and then one far outside it.
  double coordinate(double extent) {
    const std::uint8_t b = next();
    if (b == 255) return 1e12;
    if (b == 254) return -1e12;
    if (b == 253) return std::nan("");
    return extent * b / 252.0;
  }
  double number() {
    const std::uint8_t b = next();
    static const double odd[] = {0, -1, 1e9, std::nan(""), 0.1, 0.124, -1e9};
    return b < 7 ? odd[b] : (b - 7) / 10.0;
  }
};

void drawStrokes(LMPageView &pv, StrokeBytes &in) {
  const plat::Rect b = pv.bounds();
  for (const char *tool : markupTools) {
    auto param = std::make_shared<LMMarkupAnnotationParam>();
    param->setType(tool);
    param->setBorderWidth(in.number());
    param->setOpacity(in.number());
    param->setBorderStyle(in.next() % 8);
    param->setBorderEffectIntensity(in.number());
    const std::uint8_t count = in.next();
    param->setPolygonCount(count == 255 ? 1000000 : count == 254 ? -5 : count % 12);
    param->setPolygonRight(in.next() & 1);
    param->setTypeWriter(in.next() & 1);
    param->setStrokeAdd(in.next() & 1);
    param->setHead((in.next() & 1) ? "OpenArrow" : "Circle");
    param->setTail((in.next() & 1) ? "Square" : "");
    auto surface = LMMarkupTouchMakerView::create(std::static_pointer_cast<LMPageView>(pv.shared_from_this()), param);
    auto maker = std::make_shared<LMMarkupTouchMakerCallbacks>();
    maker->addBeganAnnotation = [](const std::shared_ptr<LMTouchActionAnnotationParam> &) {};
    maker->modifingAnnotation = maker->addBeganAnnotation;
    surface->setMaker(maker);
    const int points = 1 + in.next() % markupStrokePoints;
    for (int i = 0; i < points; ++i) {
      const plat::Point p = pv.convertPointToView({in.coordinate(b.size.width), in.coordinate(b.size.height)}, nullptr);
      const plat::Event e(plat::EventType::LeftMouseDown, p, plat::MainLoop::main().clock().now());
      if (i == 0) surface->touchesBegan({&e}, &e);
      if (i > 0) surface->touchesMoved({&e}, &e);
      if (i == points - 1) surface->touchesEnded({&e}, &e);
    }
    surface->finish();
  }
}

// Steps one editing gesture takes at most.
constexpr int markupEditSteps = 6;

// Every markup view edited in place: a tap selects it, then a drag from a
// handle the data picks (its centre moves it, a corner or side resizes it,
// the centroid turns a polygon) through steps the data picks, each gesture
// ended or cancelled; the pen on ink and typing on free text.
void editMarkup(LMPageView &pv, StrokeBytes &in) {
  const plat::Rect b = pv.bounds();
  for (const std::shared_ptr<LMAnnotationView> &v : pv.annotationViews()) {
    auto d = std::dynamic_pointer_cast<LMMarkupDecorator>(v->markupDecorator());
    std::shared_ptr<LMAnnotation> a = v->annotation();
    if (!d || !a) continue;
    for (int gesture = 0; gesture < 3; ++gesture) {
      const plat::Rect f = v->frame();
      const int code = in.next() % 10;
      plat::Point start{f.origin.x + f.size.width * ((code + 2) % 3) / 2, f.origin.y + f.size.height * (code / 4) / 2};
      if (code == 5) {
        const LMAnnotation::PathList lists = a->pathList().value_or(LMAnnotation::PathList{});
        if (!lists.empty() && !lists.front().empty()) start = TrackerView::getCentroid(lists.front());
      }
      if (!std::isfinite(start.x) || !std::isfinite(start.y)) start = {b.size.width / 2, b.size.height / 2};
      d->operationWithTouchPoint(start);
      const plat::Event down(plat::EventType::LeftMouseDown, pv.convertPointToView(start, nullptr),
                             plat::MainLoop::main().clock().now());
      d->touchesBegan({&down}, &down);
      const int steps = in.next() % markupEditSteps;
      plat::Point last = start;
      for (int i = 0; i < steps; ++i) {
        last = {in.coordinate(b.size.width), in.coordinate(b.size.height)};
        const plat::Event e(plat::EventType::LeftMouseDragged, pv.convertPointToView(last, nullptr),
                            plat::MainLoop::main().clock().now());
        d->touchesMoved({&e}, &e);
      }
      const plat::Event up(plat::EventType::LeftMouseUp, pv.convertPointToView(last, nullptr),
                           plat::MainLoop::main().clock().now());
      if (in.next() & 1) {
        d->touchesCancelled({&up}, &up);
      } else {
        d->touchesEnded({&up}, &up);
      }
    }
    if (d->displayStrokeBegin()) {
      const int points = in.next() % markupStrokePoints;
      for (int i = 0; i < points; ++i)
        d->displayStrokeAddPoint({in.coordinate(b.size.width), in.coordinate(b.size.height)});
      if (in.next() & 1) {
        d->displayStokeCancel();
      } else {
        d->displayStrokeEnd();
      }
    }
    d->inputFreeText();
    if (std::shared_ptr<UITextView> e = d->textField()) {
      std::string typed;
      const int length = in.next() % 16;
      for (int i = 0; i < length; ++i) typed += static_cast<char>(in.next());
      e->insertText(typed);
      e->resignFirstResponder();
    }
    d->deselect();
  }
}

} // namespace

// Labels and highlights load fonts: fontconfig keeps caches it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startAnnotViewHeadless();
  auto config = std::make_shared<LMPageConfig>();
  config->setPagingEnabled(size % 2 == 0);
  config->setEnableDoubleTouchTapEvent(size % 3 == 0);
  config->setPresenterMode(true);
  config->setEnableObjectPresenter(size % 5 != 0);
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  doc->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  doc->open();
  if (doc->isOpened() && doc->getPageCount() > 0) {
    auto host = plat::View::create({0, 0, annotViewSize.width, annotViewSize.height});
    auto player = std::make_shared<FuzzAnnotPlayer>();
    auto view = LMScrollView::create(doc, player, host->bounds());
    player->view = view;
    host->addSubview(view);
    view->loadView(1);
    annotViewPump(*doc);
    view->loadViewComplate();
    view->layoutSubviews();
    annotViewPump(*doc);
    const int pages = std::min(doc->getPageCount(), annotViewPages);
    for (int n = 1; n <= pages; ++n) {
      if (n > 1) {
        view->gotoPage(n, nullptr);
        annotViewPump(*doc);
        view->layoutSubviews();
        annotViewPump(*doc);
      }
      if (std::shared_ptr<LMPageView> pv = view->getPageView(n)) walkViews(*pv, size ? data[size / 2] : 0);
      annotViewPump(*doc);
    }
    view->gotoPage(1, nullptr);
    annotViewPump(*doc);
    if (std::shared_ptr<LMPageView> pv = view->getPageView(1)) {
      StrokeBytes in{data, size};
      drawStrokes(*pv, in);
      annotViewPump(*doc);
      editMarkup(*pv, in);
      annotViewPump(*doc);
      doc->save((std::filesystem::temp_directory_path() / "fuzz_annotview-saved.pdf").string());
    }
    // The presenter through the objects, into a group and out.
    for (int step = 0; step < 8; ++step) {
      view->presenterNext();
      view->presenterGroupPlay();
      annotViewPump(*doc);
    }
    view->presenterEscape();
    annotViewPump(*doc);
    plat::Compositor::snapshot(*host->layer(), annotViewSize, 1, true);
    view->close();
    annotViewPump(*doc);
  }
  doc->close();
  annotViewPump(*doc);
  annotViewCheck(doc->loading() == 0);
  for (const std::string &url : plat::Opener::opened()) annotViewCheck(plat::Opener::isAllowed(url));
  plat::Opener::clearOpened();
  if (auto registry = std::dynamic_pointer_cast<FuzzAnnotRegistry>(LMPlayerManager::share())) registry->players.clear();
  return 0;
}
