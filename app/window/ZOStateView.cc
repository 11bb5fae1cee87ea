/*
 * Holds a bounded stack of presenter states and mirrors it onto the view's layer. Both push and
 * popState end in showTop, which searches from the newest state down for an image. The images come
 * from stateImage, which looks the name up in a fixed table of glyph drawers and keeps each
 * finished bitmap for the life of the process.
 */
#include "app/window/ZOStateView.h"

#include <functional>
#include <map>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"

void ZOStateView::push(int group, int kind, const std::string &imageName) {
  // Dropping the front first keeps the size within maxDepth: with 64 states held, a 65th push
  // discards the oldest, whose group popState can then never return.
  if (stack.size() == maxDepth) stack.pop_front();
  stack.push_back({group, kind, imageName});
  showTop();
}

int ZOStateView::popState() {
  if (stack.empty()) return 0;
  // Copied out first, because pop_back destroys the state that holds it.
  const int group = stack.back().group;
  stack.pop_back();
  showTop();
  return group;
}

void ZOStateView::showTop() {
  plat::ImageRef image;
  // States with no image name, or with a name stateImage does not know, are passed over, so an
  // older image stays up. With "play_state" below an unnamed state, the play image remains; if no
  // state yields one, a null image is set.
  for (auto it = stack.rbegin(); it != stack.rend() && !image; ++it)
    if (!it->imageName.empty()) image = stateImage(it->imageName);
  layer()->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  layer()->setContents(image);
}

namespace {

using Glyph = std::function<void(plat::Path &)>;

plat::Path pageRect(double x, double y, double w, double h) {
  plat::Path p;
  p.addRect({x, y, w, h});
  return p;
}

// A white glyph on a dark rounded square, 128 points a side.
const std::map<std::string, Glyph> &glyphs() {
  static const std::map<std::string, Glyph> table = {
      {"single_page_state", [](plat::Path &p) { p = pageRect(40, 28, 48, 72); }},
      {"double_page_state",
       [](plat::Path &p) {
         // The pages span x 22 to 62 and 66 to 106, leaving a gap of 4 and equal margins of 22 in
         // the 128-point square.
         p = pageRect(22, 32, 40, 64);
         p.append(pageRect(66, 32, 40, 64));
       }},
      {"scroll_state",
       [](plat::Path &p) {
         p = pageRect(40, 16, 48, 28);
         p.append(pageRect(40, 50, 48, 28));
         p.append(pageRect(40, 84, 48, 28));
       }},
      {"play_state",
       [](plat::Path &p) {
         p.moveTo({44, 30});
         p.lineTo({100, 64});
         p.lineTo({44, 98});
         p.close();
       }},
      {"pause_state",
       [](plat::Path &p) {
         p = pageRect(38, 32, 18, 64);
         p.append(pageRect(72, 32, 18, 64));
       }},
      {"stop_state", [](plat::Path &p) { p = pageRect(36, 36, 56, 56); }},
      {"touch_state",
       [](plat::Path &p) {
         p.addEllipse({36, 36, 56, 56});
       }},
      {"pen_state",
       [](plat::Path &p) {
         p.moveTo({84, 24});
         p.lineTo({104, 44});
         p.lineTo({48, 100});
         p.lineTo({24, 104});
         p.lineTo({28, 80});
         p.close();
       }},
      {"presentation_state",
       [](plat::Path &p) {
         // Keys: three rows on a board.
         for (int row = 0; row < 3; ++row)
           for (int col = 0; col < 5; ++col) p.append(pageRect(22 + col * 18, 40 + row * 18, 12, 12));
       }},
      {"zoom_state",
       [](plat::Path &p) {
         p.addEllipse({26, 26, 56, 56});
         p.moveTo({74, 82});
         p.lineTo({82, 74});
         p.lineTo({106, 98});
         p.lineTo({98, 106});
         p.close();
       }},
  };
  return table;
}

} // namespace

plat::ImageRef stateImage(const std::string &name) {
  auto it = glyphs().find(name);
  // Unknown names return before the cache is touched, so it only gains entries for names in the
  // table.
  if (it == glyphs().end()) return nullptr;
  // Drawn once a name: every mode change and key shows one.
  static std::map<std::string, plat::ImageRef> drawn;
  // Indexing inserts a null entry on first use. If drawing fails the entry stays null, and the
  // next call for that name tries again.
  if (plat::ImageRef &image = drawn[name]) return image;
  plat::ImageRef &image = drawn[name];
  std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create({128, 128}, false, 2);
  if (!ctx) return nullptr;
  plat::Path back;
  back.addRoundedRect({0, 0, 128, 128}, 20, 20);
  ctx->setFillColor(plat::Color::gray(0, 0.6));
  ctx->fillPath(back);
  plat::Path glyph;
  it->second(glyph);
  ctx->setFillColor(plat::Color::gray(1));
  ctx->fillPath(glyph, plat::FillRule::NonZero);
  image = ctx->makeImage();
  return image;
}
