# Lodestar: the README's commands.
#   make run     install what is missing, build, start the program
#   make test    install what is missing, build, run every test
#   make bench   compare our reader with the peer readers on large generated files
#   make fuzz    run the fuzz targets (FUZZ_SECONDS each, default 60)
#   make asan    build and run the core tests under AddressSanitizer and UBSan
#   make hostile open damaged and hostile files in the real window (not part of make test)
#   make deb     build the Debian package lodestar_VERSION_ARCH.deb here

# An empty BUILD (set but blank in the environment) means the default too.
BUILD := $(or $(strip $(BUILD)),build)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test bench fuzz asan hostile deb clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLODESTAR_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps --bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target bplist-load xml-load openstep-load lodestar-dump diff-documents open-document filter-folder paint-long-texts find-in-tree unarchive
	@scripts/bench $(BUILD)

fuzz:
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DLODESTAR_FUZZ=ON -DLODESTAR_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/fuzz build-fuzz $(FUZZ_SECONDS)

hostile: build
	@scripts/install-deps --hostile
	@scripts/hostile-window $(BUILD)

# Debian's hardening and reproducibility flags; the package's libraries come from
# dpkg-shlibdeps.
deb:
	@scripts/install-deps --deb
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
		CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
		LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
		cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DLODESTAR_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
	@cmake --build build-deb -j $(JOBS) --target lodestar lodestar-dump lodestar_package_files
	@rm -f build-deb/lodestar_*.deb
	@cd build-deb && cpack -G DEB >/dev/null
	@mv build-deb/lodestar_*.deb .
	@ls lodestar_*.deb

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-deb lodestar_*.deb
