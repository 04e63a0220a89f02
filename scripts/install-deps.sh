#!/usr/bin/env bash
# Installs every Debian package Kova's build, the app and the tests need.
# Idempotent: does nothing when every package is already present.
#   --tex  also installs LuaLaTeX with unicode-math, for
#          scripts/mathwright-lualatex-diff.sh (large; never needed by the build or CI)
#   --libreoffice  also installs LibreOffice Writer without a GUI, for
#          bench/document_export/docx_libreoffice.sh (about a hundred packages; never needed by CI)
#   --browser  also installs Chromium, for the headless screenshots of exported pages
#          (bench/document_export/page_shots.sh; never needed by the build or CI)
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # UI framework
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libqt6svg6
  # Qt's own dialog texts (file choosers) in the interface language: qtbase_<lang>.qm
  qt6-translations-l10n
  # reading the temporary PDF of a print
  qt6-pdf-dev
  libqt6opengl6-dev libgl-dev libxkbcommon-dev xkb-data
  # libraries
  libsqlite3-dev sqlite3 libicu-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev
  nlohmann-json3-dev libre2-dev libonig-dev libssl-dev libcurl4-openssl-dev
  libgif-dev librsvg2-dev libcairo2-dev libpango1.0-dev libopenexr-dev libminizip-dev zlib1g-dev
  libjs-text-encoding
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev cmark-gfm
  # the update download benchmark's reference client (bench/shell/download_bench.cpp)
  curl
  # page counts and page images of printed PDFs (pdfinfo, pdftoppm)
  poppler-utils
  # benchmark-only reference Markdown parser (never linked into Kova)
  libmd4c-dev libmd4c-html0-dev
  # UI checks of the real binary under Xvfb with a window manager: keys and clicks, screenshots as PNG
  xvfb xauth xdotool x11-apps netpbm openbox
  # reading the screenshots of those checks (the window walks' ocr_step)
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-jpn
  # the start-up benchmark's watcher of the first painted frame
  libx11-dev
  # the compositor selection of frameless windows; a compositor for checking their shadow
  libxcb-xfixes0-dev xcompmgr
  # the frameless window checked under a headless Wayland compositor
  weston qt6-wayland
  # putting text and HTML on the X clipboard for paste checks
  xclip
  # the desktop soak's backtraces of a hung or crashed window (bench/soak/desktop_soak.py)
  gdb
  # fuzzing
  clang libclang-rt-14-dev
  # fonts
  fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji fonts-dejavu-core
  fonts-jetbrains-mono fonts-liberation2
  # exported PDFs read back by an independent reader (text, fonts, outline, links, page images)
  poppler-utils qpdf
  # exported Word files read back by independent readers (XML well-formedness, python-docx)
  libxml2-utils python3-docx
  # hyphenation reference check (scripts/check-hyphenation.py)
  wamerican python3-pyphen
  # formula SVG check through librsvg (scripts/mathwright-rsvg-check.sh)
  librsvg2-bin
  # image decoding checked against independent decoders (bench/images/compare_decoders.py):
  # ImageMagick makes the fixtures, Pillow and rsvg-convert read them
  imagemagick libmagickcore-6.q16-6-extra python3-pil
  # word counting checked against a model over another segmenter (bench/writing_stats/count_model.py)
  python3-regex
)

for arg in "$@"; do
  case "$arg" in
    --tex) packages+=(texlive-luatex texlive-latex-recommended) ;;
    --browser) packages+=(chromium) ;;
    --libreoffice) packages+=(libreoffice-writer-nogui) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
