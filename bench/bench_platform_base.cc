// The platform core's hot paths: posts and delayed posts on both main loops,
// cancelling one request among 10^4 pending ones (a wheel burst cancels and
// re-schedules per event), a post to 1,000 observers over 100 names, and
// writing and reading a 10,000-entry property list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Performer.h"
#include "platform/base/Platform.h"
#include "platform/base/PropertyList.h"
#include "platform/base/VirtualMainLoop.h"

using namespace plat;

namespace {

constexpr int kPosts = 100000;

// Each caller pairs this with Platform::shutdown(), so that the next benchmark can start the
// platform on another backing.
void initialize(Options::Backing backing) {
  Options o;
  o.backing = backing;
  o.root = "/tmp";
  Platform::initialize(o);
}

void runPosts(benchmark::State &state, Options::Backing backing, bool delayed) {
  initialize(backing);
  MainLoop &loop = MainLoop::main();
  for (auto _ : state) {
    // The callbacks hold a reference to this local, so each iteration must run all its posts
    // before it ends.
    int ran = 0;
    for (int i = 0; i < kPosts; ++i) {
      // Delays up to 1 ms: the real loop waits them out, so they stay short.
      if (delayed) {
        // Delays cycle from 0 to 999 µs, so post 1,500 waits 500 µs and 100 posts share each
        // delay.
        loop.postAfter((i % 1000) * 1e-6, [&ran] { ++ran; });
      } else {
        loop.post([&ran] { ++ran; });
      }
    }
    // The longest delay is 0.000999 s, so moving virtual time by 0.001 s once passes all of them.
    // The real loop keeps its own time and is turned until the count is reached.
    if (backing == Options::Backing::Headless) {
      Platform::virtualMainLoop()->advanceBy(0.001);
    } else {
      while (ran < kPosts) loop.runFor(0.001);
    }
    benchmark::DoNotOptimize(ran);
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
  Platform::shutdown();
}

void BM_PostVirtual(benchmark::State &s) { runPosts(s, Options::Backing::Headless, false); }
void BM_PostGLib(benchmark::State &s) { runPosts(s, Options::Backing::Real, false); }
void BM_DelayedPostVirtual(benchmark::State &s) { runPosts(s, Options::Backing::Headless, true); }
void BM_DelayedPostGLib(benchmark::State &s) { runPosts(s, Options::Backing::Real, true); }
BENCHMARK(BM_PostVirtual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostGLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayedPostVirtual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayedPostGLib)->Unit(benchmark::kMillisecond);

void BM_CancelAmongPending(benchmark::State &state) {
  initialize(Options::Backing::Headless);
  Performer &p = Performer::shared();
  // Keeps the targets alive for the whole run, so each pending request has a distinct object of
  // its own.
  std::vector<std::shared_ptr<int>> targets;
  for (int i = 0; i < 10000; ++i) {
    targets.push_back(std::make_shared<int>(i));
    // The other requests share the wheel's selector name and differ in target and argument, so the
    // name alone cannot pick out the one to cancel.
    p.perform(targets.back(), "scrollWheelEnded", Value::int32(i % 7), 0.3, [] {});
  }
  auto wheel = std::make_shared<int>(0);
  p.perform(wheel, "scrollWheelEnded", {}, 0.3, [] {});
  // Each turn removes the wheel's request and puts it back, so the queue keeps its size. Nothing
  // advances the virtual clock here, so the 0.3 s never pass and no request fires.
  for (auto _ : state) {
    p.cancel(wheel.get(), "scrollWheelEnded", {});
    p.perform(wheel, "scrollWheelEnded", {}, 0.3, [] {});
  }
  // Reads 10,001 when each cancel has found its request: the 10,000 others and the wheel's. A
  // larger number means that requests piled up.
  state.counters["pending"] = static_cast<double>(p.pendingCount());
  Platform::shutdown();
}
BENCHMARK(BM_CancelAmongPending);

void BM_PostToThousandObservers(benchmark::State &state) {
  NotificationCenter center;
  std::vector<Observation> observers;
  long delivered = 0;
  for (int i = 0; i < 1000; ++i) {
    // 1,000 observers over 100 names make ten for each name, so "name7" is observed by numbers 7,
    // 107, 207 and so on to 907.
    observers.push_back(center.addObserver("name" + std::to_string(i % 100), nullptr,
                                           [&delivered](const Notification &) { ++delivered; }));
  }
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("name" + std::to_string(i));
  auto object = std::make_shared<int>(0);
  for (auto _ : state) {
    for (const std::string &n : names) center.post(n, object);
  }
  benchmark::DoNotOptimize(delivered);
  // One iteration posts all 100 names, each to ten observers, so items are deliveries and not
  // posts.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PostToThousandObservers);

Value bigList() {
  Value::Dictionary d;
  for (int i = 0; i < 10000; ++i) {
    // The value types take turns so that both formats meet integers, strings and reals: key3 is
    // the integer 3, key4 the string "value 4" and key5 the real 2.5.
    d["key" + std::to_string(i)] = i % 3 == 0   ? Value::int32(i)
                                   : i % 3 == 1 ? Value::string("value " + std::to_string(i))
                                                : Value::float64(i * 0.5);
  }
  return Value::dictionary(std::move(d));
}

void plistRoundTrip(benchmark::State &state, PropertyList::Format format) {
  Value v = bigList();
  std::size_t bytes = 0;
  // Writing and reading are timed together; the list is built once, outside the loop.
  for (auto _ : state) {
    std::optional<std::string> out = PropertyList::write(v, format);
    std::optional<Value> back = PropertyList::read(*out);
    bytes = out->size();
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_PlistBinary10k(benchmark::State &s) { plistRoundTrip(s, PropertyList::Format::Binary); }
void BM_PlistXml10k(benchmark::State &s) { plistRoundTrip(s, PropertyList::Format::Xml); }
BENCHMARK(BM_PlistBinary10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistXml10k)->Unit(benchmark::kMillisecond);

} // namespace
