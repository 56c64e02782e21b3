BUILD ?= build
JOBS ?= $(shell nproc)
# The plain suite spends about half its time waiting (loopback servers,
# other programs, lock bounds), so twice as many tests as cores keep them
# busy; under the checkers, whose tests measure and kill their own helper
# processes, one a core.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
CMAKE_FLAGS ?=
# Whole builds compile their sources in groups (see CMakeLists.txt); UNITY=OFF
# compiles each source alone, for a quicker compile after editing one.
UNITY ?= ON
BIN = $(BUILD)/bin
# What running needs: the two programs and the browser module they load.
PROGRAMS = larkspan tallyfold larkspan_browser

.PHONY: deps deps-run configure configure-run build programs run tallyfold screenshots package test bench sanitize tsan fuzz clean

# Everything: building, running, the tests and the benchmarks.
deps:
	./scripts/install-deps

# Only what building and running need.
deps-run:
	./scripts/install-deps run

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DLARKSPAN_BUILD_TESTS=ON -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)

# A new build folder is configured without the tests, so no test package is
# needed; one that already has them keeps them.
configure-run: deps-run
	cmake -S . -B $(BUILD) -G Ninja $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DLARKSPAN_BUILD_TESTS=OFF) -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

programs: configure-run
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

run: programs
	$(BIN)/larkspan

tallyfold: programs
	$(BIN)/tallyfold Larkspan

# The pictures of the seller's guide (docs/卖家指南.md), drawn from the real
# windows of both programs through a seller's day against the tests'
# loopback fakes, offscreen; the suite draws the same day into a test folder.
screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target journeys_tests
	LARKSPAN_SCREENSHOTS=$(CURDIR)/docs/images/guide QT_QPA_PLATFORM=offscreen \
	  $(BUILD)/bin/journeys_tests --gtest_filter='SellerGuidePictures*'

# A Debian package of the programs (dist/ holds the menu entries and icons).
package: programs
	cd $(BUILD) && cpack -G DEB

test: build
	JOBS=$(JOBS) ./scripts/check-format
	./scripts/check-markdown
	./scripts/check-deps $(BUILD)/CMakeCache.txt
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKSPAN_BUILD_BENCH=ON -DLARKSPAN_BUILD_TESTS=ON \
	  -DLARKSPAN_WERROR=ON -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)
	./scripts/check-deps $(BUILD)-bench/CMakeCache.txt
	cmake --build $(BUILD)-bench -j $(JOBS)
	# Every program runs, then the run fails if one missed a budget (it
	# exits 1 and names the budget it missed; bench/bench_budget.h).
	failed=; for b in $(BUILD)-bench/bin/bench_*; do [ -x "$$b" ] || continue; \
	  "$$b" || failed="$$failed $${b##*/}"; done; \
	if [ -n "$$failed" ]; then echo "Budgets missed in:$$failed" >&2; exit 1; fi

# Every test under the address, leak and undefined-behaviour checkers. The
# tests that start the browser kit's engine (label "engine") run apart: the
# engine frees some objects with a sized delete of another type inside its
# own code, so only for them that one check is off (-Wall's
# delete-non-virtual-dtor warning covers the usual cause of it in ours), and
# only they take the engine's leak list. Leaks are suppressed only for
# uninstrumented system libraries (tests/support/lsan*.supp).
ASAN_RUN = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 600
# The checker builds keep only line tables (-g1): their reports need file and
# line, not variables, and full debug information costs a quarter of the
# compile time.
# Freed memory stays poisoned until 64 MiB more has been freed (the checker's
# default keeps 256): a window test then touches a third of the fresh pages,
# and the suite runs a fifth faster, while a use of memory freed that
# recently is still caught.
ASAN_CHECKS = detect_leaks=1:quarantine_size_mb=64
CHECKER_DEBUG = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
sanitize: deps
	cmake -S . -B $(BUILD)-asan -G Ninja $(CHECKER_DEBUG) -DLARKSPAN_BUILD_TESTS=ON \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DLARKSPAN_TEST_TIMEOUT=600 -DLARKSPAN_WERROR=ON \
	  -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=$(ASAN_CHECKS) \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/lsan.supp" $(ASAN_RUN) -LE engine
	cd $(BUILD)-asan && ASAN_OPTIONS=$(ASAN_CHECKS):new_delete_type_mismatch=0 \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/lsan_engine.supp" $(ASAN_RUN) -L engine

# The thread checker over the code every thread goes through: the jobs, the
# transfer pool, the file and folder locks (runtime), the stores that several
# windows and programs write at once (store) and Tallyfold's parallel search
# workers (shopscan). Only these test programs and what they need are built,
# so that CI keeps its time on a small machine; TSAN_FOLDERS="runtime store
# shopscan publish collect platform images shell" checks every window's jobs
# too. The tests that start the browser kit's engine are left out: its own
# threads are not instrumented. Uninstrumented system libraries are named in
# tests/support/tsan.supp; a report fails the test.
TSAN_FOLDERS ?= runtime store shopscan
empty :=
space := $(empty) $(empty)
tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja $(CHECKER_DEBUG) -DLARKSPAN_BUILD_TESTS=ON \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DLARKSPAN_TEST_TIMEOUT=900 -DLARKSPAN_WERROR=ON \
	  -DLARKSPAN_TEST_FOLDERS="$(subst $(space),;,$(strip $(TSAN_FOLDERS)))" \
	  -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS) --target $(addsuffix _tests,$(TSAN_FOLDERS))
	cd $(BUILD)-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE engine

# The libFuzzer targets (tests/fuzz) under the address and undefined-behaviour
# checkers, built with clang in a build folder of their own (only the
# targets and the libraries they link), each run for FUZZ_SECONDS from its
# seeds and the corpus earlier runs kept (tests/fuzz/run-targets), JOBS of
# them at once. A finding fails the run and leaves its input in
# $(BUILD)-fuzz/fuzz/findings.
FUZZ_SECONDS ?= 60
# The programs link with gold (cmake/options.cmake), so the linker is named
# rather than left to a search that finds lld where it happens to be installed.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)-fuzz -G Ninja -DLARKSPAN_FUZZ=ON -DLARKSPAN_BUILD_TESTS=OFF \
	  -DCMAKE_LINKER=/usr/bin/ld.gold \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1' '-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1' \
	  -DCMAKE_UNITY_BUILD=$(UNITY) $(CMAKE_FLAGS)
	./scripts/check-deps $(BUILD)-fuzz/CMakeCache.txt
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	./tests/fuzz/run-targets $(BUILD)-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
