# Installs the Debian packages named in the arguments that are missing. Sourced by the other scripts.
stillmoor_install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What every build needs: JUCE and its system libraries, FFTW, the test and benchmark frameworks, LV2 tools.
STILLMOOR_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    lv2-dev
)

# What the window test needs on top: a virtual X display, screenshots and window lookup.
STILLMOOR_GUI_TEST_PACKAGES=(
    xvfb imagemagick xdotool x11-utils
)

# What the sanitizer and fuzz stages of scripts/test need on top: GCC's sanitizer runtimes, and clang with
# its runtimes, libFuzzer among them.
STILLMOOR_CHECK_PACKAGES=(
    libasan8 libubsan1 libtsan2
    clang libclang-rt-14-dev
)

# The real hosts that the host tests drive: lv2_validate (lv2-dev with sordi's sord_validate), jalv on JACK's
# dummy backend, and Ardour 7 headless.
STILLMOOR_HOST_PACKAGES=(
    lv2-dev sordi
    jalv jackd2
    ardour
)

stillmoor_install_host_packages() {
    # jackd2 asks whether to allow realtime priority; the tests run JACK without it.
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
    stillmoor_install_packages "${STILLMOOR_HOST_PACKAGES[@]}"
}
