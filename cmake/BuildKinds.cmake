# The build kinds.
#   check:   what the tests run under: -O1 with line tables, AddressSanitizer
#            and UndefinedBehaviorSanitizer. With clang it also carries
#            libFuzzer's edge coverage, and the fuzz targets are built as
#            libFuzzer binaries from the same libraries (ZZ_LIBFUZZER), for
#            scripts/fuzz.sh.
#   release: what users and benchmarks run.
#   fuzz:    clang with libFuzzer's coverage on every library, without the
#            tests (scripts/fuzz.sh builds it where the check build is no
#            clang build).
#   tsan:    ThreadSanitizer; scripts/tsan.sh builds only the thread tests
#            with it.
set(ZZ_SAN_FLAGS "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(ZZ_FUZZ_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")

set(ZZ_LIBFUZZER OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_BUILD_TYPE STREQUAL "Check")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }
  ]] ZZ_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(ZZ_HAVE_LIBFUZZER)
    set(ZZ_LIBFUZZER ON)
    # Edge counters only: comparison tracing, which calls out at every
    # comparison, slowed every test to speed up the brief smoke runs. The
    # fuzz build, which the long runs use, keeps it.
    set(ZZ_SAN_FLAGS "${ZZ_SAN_FLAGS} -fsanitize-coverage=inline-8bit-counters,pc-table")
  endif()
endif()

# Line tables are all a sanitizer report needs; ZZ_FULL_DEBUG adds what a
# debugger shows of variables and types, at a tenth more compile time.
option(ZZ_FULL_DEBUG "Full debug information in the sanitizer builds" OFF)
set(ZZ_DEBUG_FLAG -gline-tables-only)
if(ZZ_FULL_DEBUG OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZZ_DEBUG_FLAG -g)
endif()

set(CMAKE_CXX_FLAGS_CHECK "-O1 ${ZZ_DEBUG_FLAG} ${ZZ_SAN_FLAGS}")
set(CMAKE_C_FLAGS_CHECK "-O1 ${ZZ_DEBUG_FLAG} ${ZZ_SAN_FLAGS}")
# Programs of the sanitizer builds are not position-independent: a test
# program spent a third of its start applying some 750,000 relocations.
set(CMAKE_EXE_LINKER_FLAGS_CHECK "-fsanitize=address,undefined -no-pie")
set(CMAKE_SHARED_LINKER_FLAGS_CHECK "-fsanitize=address,undefined")

set(CMAKE_CXX_FLAGS_FUZZ "-O1 -g ${ZZ_FUZZ_FLAGS}")
set(CMAKE_C_FLAGS_FUZZ "-O1 -g ${ZZ_FUZZ_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined")
set(CMAKE_SHARED_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined")

# Without optimisation: the thread tests run for seconds, and the build, at
# -O1 twice as long to compile, was nearly all of their stage.
set(ZZ_TSAN_FLAGS "-fsanitize=thread -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_TSAN "-O0 ${ZZ_DEBUG_FLAG} ${ZZ_TSAN_FLAGS}")
set(CMAKE_C_FLAGS_TSAN "-O0 ${ZZ_DEBUG_FLAG} ${ZZ_TSAN_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_TSAN "${ZZ_TSAN_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_TSAN "${ZZ_TSAN_FLAGS}")

set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# Test code (tests/, tests/support) in the sanitizer builds: no
# optimisation and no fuzzing coverage. It is most of what the build
# compiles and little of what the tests run; the engine code it tests keeps
# -O1, and the sanitizers stay on everywhere. Only the null-pointer and
# alignment checks are left out of test code: at -O0 they guard every
# pointer use and took 40 % of its compile time, and AddressSanitizer still
# stops a null dereference there.
set(ZZ_TEST_CODE_OPTIONS $<$<CONFIG:Check,Tsan>:-O0> $<$<CONFIG:Check>:-fno-sanitize=null,alignment>)
if(ZZ_LIBFUZZER)
  list(APPEND ZZ_TEST_CODE_OPTIONS $<$<CONFIG:Check>:-fno-sanitize-coverage=inline-8bit-counters,pc-table>)
endif()

# The player libraries (Lib/) in the check build: without optimisation.
# Their code is glue between the engine, which keeps -O1 and does the heavy
# work, and the platform; the optimiser took half of their compile time and
# the player tests ran a few per cent slower without it. As in test code,
# the null-pointer and alignment checks are left out: at -O0 they took a
# fifth of its compile time, and AddressSanitizer still stops a null
# dereference.
set(ZZ_PLAYER_CODE_OPTIONS $<$<CONFIG:Check>:-O0> $<$<CONFIG:Check>:-fno-sanitize=null,alignment>)

# Where the sanitizer runtime is linked into programs only (clang's
# sanitizer builds), a shared library leaves its symbols undefined until a
# program loads it: such a library cannot be linked with --no-undefined.
set(ZZ_RUNTIME_IN_PROGRAMS_ONLY OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Fuzz"
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_BUILD_TYPE MATCHES "^(Check|Tsan)$"))
  set(ZZ_RUNTIME_IN_PROGRAMS_ONLY ON)
endif()

# The sanitizer builds compile each library's and test binary's files in
# batches (unity builds): there most of a small file's compile time is the
# headers and inline code it shares with its neighbours. A file whose
# file-local names clash with a neighbour's is compiled alone
# (zz_compile_alone). Release builds, which the benchmarks measure, compile
# file by file.
option(ZZ_UNITY "Compile the sanitizer builds in batches of files" ON)
if(ZZ_UNITY AND CMAKE_BUILD_TYPE MATCHES "^(Check|Tsan)$")
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# zz_compile_alone(FILES...): FILES (of the calling folder) stay out of the
# batches.
function(zz_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# lld links the sanitizer builds' programs several times faster than the
# default linker, which spent most of its time copying their debug
# information.
find_program(ZZ_LLD ld.lld)
if(ZZ_LLD AND CMAKE_BUILD_TYPE MATCHES "^(Check|Tsan|Fuzz)$")
  add_link_options(-fuse-ld=lld)
endif()
