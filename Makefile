# Entry points. `make run` and `make test` install what is missing first.
# PYTHON names the CPython (3.11 or newer) to build for; unset, the newest supported one found.
PYTHON    ?=
VENV      ?= $(CURDIR)/.venv
PY        := $(VENV)/bin/python
BUILD     ?= $(CURDIR)/build/dev
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps build run test test-cpp test-python asan bench bench-libc docs wheel wheels ci-wheels portable release-pins clean

deps:
	@PYTHON="$(PYTHON)" VASKOR_VENV="$(VENV)" ./scripts/install-deps.sh

build: deps
	@$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(VENV)/bin/ninja \
	  -DPython_EXECUTABLE=$(PY) -DVASKOR_BUILD_TESTS=ON -DVASKOR_TEST_ENDPOINTS=ON $(CMAKE_ARGS) >/dev/null
	@$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

# The main job: install the module into the virtual environment and run the example.
run: deps
	@$(PY) -m pip install -q --no-build-isolation --disable-pip-version-check .
	@$(PY) scripts/run-example.py

test: build
	@./scripts/run-tests.sh $(BUILD) $(PY)

# The manual: docs/ and the words in the type stub, built into build/docs/site (strict).
docs: build
	@./scripts/build-docs.sh $(BUILD) $(PY)

# Address and undefined-behaviour sanitizers over both suites (see HACKING.md).
asan:
	@$(MAKE) test BUILD=$(CURDIR)/build/asan CMAKE_ARGS="-DVASKOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" \
	  VASKOR_ASAN=1

bench: build
	@$(PY) -m pip install -q --disable-pip-version-check -r bench/requirements.txt
	@$(VENV)/bin/cmake -S . -B $(BUILD) -DVASKOR_BUILD_BENCH=ON >/dev/null && $(VENV)/bin/cmake --build $(BUILD) -j $(JOBS) && $(PY) bench/run.py $(BUILD)

# The x86-64 cp311 musllinux wheel against the manylinux one in dist/ (make ci-wheels), each on a
# CPython 3.11 built alike for its C library; as root (bench/compare-libcs.sh).
bench-libc: deps
	@./bench/compare-libcs.sh $(VENV) $(JOBS)

# dist/: the sdist and a manylinux_2_26 x86-64 wheel for the build's CPython, built by the release
# toolchain with its libraries inside (release/, see HACKING.md; docs/installing.md for users);
# `make wheels` writes the sdist and twenty wheels, one for each of CPython 3.11 to 3.15 on x86-64
# and on aarch64, for glibc (manylinux) and for musl (musllinux).
wheel: deps
	@./release/build-wheel.sh $(VENV) $(JOBS)

wheels: deps
	@./release/build-wheel.sh $(VENV) $(JOBS) all

# The wheels .ci/run checks: every x86-64 manylinux one, the aarch64 manylinux cp311 and the
# x86-64 musllinux cp311.
ci-wheels: deps
	@./release/build-wheel.sh $(VENV) $(JOBS) ci

# The wheels and the sources elsewhere (as root; release/portable.sh): every x86-64 wheel with
# the whole Python suite on its own CPython (this machine's, or a Debian sid root's), the Debian
# 13 wheel on a clean Debian 13 root, the sdist and `make test` there, `make test` on a stock
# Debian 12, the cp311 wheel with the whole suite on Debian 11, and the aarch64 wheels in arm64
# roots under qemu-user, and the x86-64 musl wheels on musl CPythons built here, and the aarch64
# musl cp311 wheel on an aarch64 musl CPython built here, under qemu-user. PARTS names some of them.
# macos compiles every source of src/ for macOS with zig (syntax only, on this machine).
PARTS ?= wheels wheel sdist debian12 debian11 arm64-smoke arm64 arm64-others musl musl-arm64 macos
portable: wheels
	@JOBS=$(JOBS) VENV=$(VENV) ./release/portable.sh $(PARTS)

# Each pin of release/sources.lock and release/checks.lock beside the newest version Debian 12's
# suites list and whether the archive serves its files (release/pins.py); needs only python3 and curl.
release-pins:
	@python3 release/pins.py

# Never removes through a mount: a portable root left mounted after a crash stops it.
clean:
	@if findmnt -rn -o TARGET | grep -q '^$(CURDIR)/build/'; then \
	  echo "clean: something is still mounted under build/ (a portable root); unmount it first" >&2; exit 1; fi
	rm -rf --one-file-system build dist
