# Shared by the project's scripts: installs the Debian packages the build
# needs when they are missing, then configures and builds a tree.

# What building vantrel and running the main job need (scripts/demo).
VANTREL_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev
	nlohmann-json3-dev libcli11-dev libcpp-httplib-dev)
# What the tests add: clang for the fuzz targets, Python for the tune
# script's test, JACK for the system MIDI tests, Chromium for the browser
# test (scripts/test); Google Benchmark and JACK for scripts/bench.
VANTREL_TEST_PACKAGES=(clang python3 libjack-jackd2-dev jackd2 chromium)
VANTREL_BENCH_PACKAGES=(libbenchmark-dev libjack-jackd2-dev jackd2)
VANTREL_FUZZ_PACKAGES=(clang)

# ensure_packages [MORE...]: the build's packages and those named.
ensure_packages() {
	local missing=()
	for package in "${VANTREL_PACKAGES[@]}" "$@"; do
		dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
			|| missing+=("$package")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	if [ "$(id -u)" -ne 0 ]; then
		echo "These Debian packages are needed: ${missing[*]}" >&2
		echo "Install them with: sudo apt-get install ${missing[*]}" >&2
		exit 1
	fi
	echo "Installing ${missing[*]}"
	export DEBIAN_FRONTEND=noninteractive
	apt-get update -qq
	apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
	local dir=$1
	shift
	local launcher=()
	# A compiler cache, where one is installed, makes rebuilds of other trees cheap.
	if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
	cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
	cmake --build "$dir" -j "$(nproc)"
}

# Builds the libFuzzer targets with clang in build-fuzz.
build_fuzzers() {
	CC=clang CXX=clang++ configure_and_build_targets build-fuzz fuzzers \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON -DVANTREL_BENCH=OFF
}

# configure_and_build_targets DIR TARGET [cmake options...]
configure_and_build_targets() {
	local dir=$1 target=$2
	shift 2
	local launcher=()
	if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
	cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
	cmake --build "$dir" -j "$(nproc)" --target "$target"
}

# run_fuzzer TARGET SECONDS [options...]: the committed corpus is read, new
# inputs are written under the build tree, never into the source tree.
run_fuzzer() {
	local target=$1 seconds=$2
	shift 2
	mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
	ASAN_OPTIONS=detect_leaks=1 "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" \
		-artifact_prefix="build-fuzz/findings/$target/" "$@" \
		"build-fuzz/corpus/$target" "fuzz/corpus/$target"
}

# System MIDI: the MIDI tests reach it through a JACK server; without
# JACK's development files vantrel builds with MIDI inside the process only.

# start_jack_server: starts a JACK server with the dummy driver under a
# name of its own and exports JACK_DEFAULT_SERVER so that the tests use it;
# in synchronous mode, so that every client's cycle ends before the next
# cycle starts (the order the tests tell the thread sanitizer of);
# stop_jack_server ends it. Without jackd the system MIDI tests skip and
# say why.
start_jack_server() {
	if ! command -v jackd >/dev/null; then
		echo "jackd is not installed: the system MIDI tests will skip" >&2
		return 0
	fi
	local name="vantrel-test-$$"
	# The server keeps none of this shell's descriptors (a lock held around
	# the run would otherwise be held until the server ends).
	(
		for fd in /proc/$BASHPID/fd/*; do
			fd=${fd##*/}
			[ "$fd" -gt 2 ] && eval "exec $fd>&-"
		done 2>/dev/null
		exec jackd -n "$name" -S -r -d dummy -r 48000 -p 256 >/dev/null 2>&1
	) &
	VANTREL_JACK_PID=$!
	export JACK_DEFAULT_SERVER="$name"
	local tries=0
	until [ -e "/dev/shm/jack_sem.$(id -u)_${name}_system" ] || [ $tries -ge 100 ]; do
		sleep 0.1
		tries=$((tries + 1))
	done
}

stop_jack_server() {
	if [ -n "${VANTREL_JACK_PID:-}" ]; then
		kill "$VANTREL_JACK_PID" 2>/dev/null || true
		wait "$VANTREL_JACK_PID" 2>/dev/null || true
		VANTREL_JACK_PID=
	fi
}

# run_browser_test BUILD_DIR: drives the web page (the live view of an
# example diagram, and the editor building the main job) in headless
# Chromium through playwright-core, installed with npm into the build tree. Skips, saying why, where Node.js, playwright-core or Chromium
# cannot be had or cannot start; fails the run when a check fails.
run_browser_test() {
	local build=$1 dir="$1/web-test"
	mkdir -p "$dir"
	dir=$(cd "$dir" && pwd)
	if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
		if [ "$(id -u)" -eq 0 ]; then
			DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null || true
		fi
	fi
	if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
		echo "browser test SKIPPED: Node.js and npm are not installed (apt-get install nodejs npm)"
		return 0
	fi
	if [ ! -d "$dir/node_modules/playwright-core" ]; then
		[ -f "$dir/package.json" ] || echo '{"private": true}' > "$dir/package.json"
		if ! (cd "$dir" && npm install --no-audit --no-fund --silent playwright-core >/dev/null 2>&1); then
			echo "browser test SKIPPED: npm could not install playwright-core (offline?)"
			return 0
		fi
	fi
	local status=0
	node tests/web/browser-test.mjs "$build/bin/vantrel" "$PWD" "$dir" "$(command -v chromium || echo /usr/bin/chromium)" \
		|| status=$?
	if [ "$status" -eq 77 ]; then
		return 0
	fi
	[ "$status" -eq 0 ] && echo "browser test passed; screenshots: $dir/*.png"
	return "$status"
}
