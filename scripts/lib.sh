# Shared by the project's scripts: installs the Debian packages the build
# needs when they are missing, then configures and builds a tree.

VANTREL_PACKAGES=(g++ cmake ninja-build pkg-config python3 libgtest-dev libgmock-dev
	libbenchmark-dev nlohmann-json3-dev libcli11-dev libcpp-httplib-dev chromium)

ensure_packages() {
	local missing=()
	for package in "${VANTREL_PACKAGES[@]}"; do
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

# run_browser_test BUILD_DIR: drives the live web view of an example diagram
# in headless Chromium through playwright-core, installed with npm into the
# build tree. Skips, saying why, where Node.js, playwright-core or Chromium
# cannot be had or cannot start; fails the run when a check fails.
run_browser_test() {
	local build=$1 dir="$1/web-test"
	mkdir -p "$dir"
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
	[ "$status" -eq 0 ] && echo "browser test passed; screenshot: $dir/web-view.png"
	return "$status"
}
