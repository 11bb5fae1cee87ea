// zzplat collection, zzplat text and zzplat panels: the services the player
// and the application ask of the platform beyond views and layers, each
// shown headless (printed, snapshotted) or in GTK windows.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/view/CollectionView.h"
#include "platform/view/Label.h"
#include "platform/view/ScrollView.h"
#include "platform/view/Window.h"

namespace zzplat {

inline constexpr plat::Size collectionDemoSize{420, 300};
inline constexpr plat::Size textDemoSize{420, 300};

// A grid of n numbered cells in a scroll view, scrolled to the middle cell,
// which is selected. The data source counts what it made.
struct CollectionDemo {
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::ScrollView> scroll;
  std::shared_ptr<plat::CollectionView> grid;
  std::shared_ptr<plat::CollectionViewDataSource> source;
};
CollectionDemo makeCollectionDemo(int n);

// Attributed runs, a paragraph with bounded line heights and spacing, a
// label that shrinks to fit and one that must still be cut.
struct TextDemo {
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::Label> runs, paragraph, shrinking, cut;
};
TextDemo makeTextDemo();

int runCollection(int argc, char **argv);
int runText(int argc, char **argv);
int runPanels(int argc, char **argv);

} // namespace zzplat
