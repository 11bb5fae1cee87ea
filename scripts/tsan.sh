#!/usr/bin/env bash
# Builds the tests of what threads share under ThreadSanitizer (build/tsan,
# build type Tsan: only the test targets below and the libraries they link)
# and runs them; any report fails the run.
#   scripts/tsan.sh [-j N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)
if [ "${1:-}" = "-j" ] && [ -n "${2:-}" ]; then jobs="$2"; fi
targets=(test_render_tsan test_facade_tsan test_httpbridge_tsan test_shimkit_tsan test_plat_layer_tsan test_plat_view_tsan
  test_lib_model_tsan)

bash scripts/setup.sh >&2
build="$root/build/tsan"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Tsan >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >&2
# A report ends the run with a failure at once.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
"$build/tests/render/test_render_tsan"
"$build/tests/facade/test_facade_tsan"
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$root/tests/Lib/SecondParty/HttpBridge/tsan-suppressions.txt" \
  "$build/tests/Lib/SecondParty/HttpBridge/test_httpbridge_tsan"
"$build/tests/Porter/Shimkit/test_shimkit_tsan"
"$build/tests/platform/layer/test_plat_layer_tsan"
"$build/tests/platform/view/test_plat_view_tsan"
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$root/tests/Lib/Model/tsan-suppressions.txt" \
  "$build/tests/Lib/Model/test_lib_model_tsan"
