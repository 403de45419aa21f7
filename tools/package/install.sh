#!/bin/sh
# Installs this Dorvi bundle for the current user, without administrator rights:
#
#   the bundle      $XDG_DATA_HOME/<identifier>/Dorvi  (XDG_DATA_HOME defaults to ~/.local/share)
#   the menu entry  $XDG_DATA_HOME/applications/<identifier>.desktop
#   the icons       $XDG_DATA_HOME/icons/hicolor/{32x32,64x64,128x128,256x256}/apps/<identifier>.png
#
# $XDG_DATA_HOME/<identifier>/ is also where the app keeps the user's data (the web engine's
# storage, cookies and so on), so that folder is shared: this script owns only the bundle's
# own folder inside it and its record, and leaves everything else there alone. It may run
# after the app has run, after uninstall.sh, and over an earlier installation (an upgrade:
# the bundle is replaced, the data stays).
#
# Every file and directory it creates is listed in $XDG_DATA_HOME/<identifier>/installed-files,
# so uninstall.sh removes exactly those and nothing else. A file it did not create is never
# overwritten.
set -eu

fail() {
  printf 'install.sh: %s\n' "$1" >&2
  exit 1
}

here=$(cd "$(dirname "$0")" && pwd -P)
[ -f "$here/.dorvi-bundle" ] || fail "$here is not a Dorvi bundle (no .dorvi-bundle)"
id=$(head -n 1 "$here/.dorvi-bundle")
case $id in '' | *[!A-Za-z0-9._-]*) fail "the bundle marker holds no valid identifier" ;; esac

# The system libraries the bundle links are not in it. Without them the menu entry would
# start nothing and say nothing, so before anything is installed ask the dynamic linker
# about the two programs as they are on disk, and name what is missing and how to get it.
# Debian/Ubuntu and Fedora package names of the libraries these programs link; anything
# else ldd finds missing is named by its file alone.
library_package() {
  case $1 in
    libwebkitgtk-6.0.so.*) echo "libwebkitgtk-6.0-4 webkitgtk6.0" ;;
    libjavascriptcoregtk-6.0.so.*) echo "libjavascriptcoregtk-6.0-1 javascriptcoregtk6.0" ;;
    libgtk-4.so.*) echo "libgtk-4-1 gtk4" ;;
    libsoup-3.0.so.*) echo "libsoup-3.0-0 libsoup3" ;;
    libsodium.so.*) echo "libsodium23 libsodium" ;;
    libcurl.so.*) echo "libcurl4 libcurl" ;;
    libarchive.so.*) echo "libarchive13 libarchive" ;;
    libbrotlidec.so.* | libbrotlienc.so.* | libbrotlicommon.so.*) echo "libbrotli1 libbrotli" ;;
    libglib-2.0.so.* | libgobject-2.0.so.* | libgio-2.0.so.* | libgmodule-2.0.so.*) echo "libglib2.0-0 glib2" ;;
    libcairo.so.* | libcairo-gobject.so.*) echo "libcairo2 cairo" ;;
    libpango-1.0.so.* | libpangocairo-1.0.so.*) echo "libpango-1.0-0 pango" ;;
    libgdk_pixbuf-2.0.so.*) echo "libgdk-pixbuf-2.0-0 gdk-pixbuf2" ;;
    libstdc++.so.*) echo "libstdc++6 libstdc++" ;;
    *) echo "" ;;
  esac
}
check_libraries() {
  command -v ldd > /dev/null 2>&1 || {
    printf 'install.sh: ldd is missing, so the system libraries Dorvi needs were not checked\n' >&2
    return 0
  }
  # "libx.so.1 => not found", and "...: version `GLIBCXX_3.4.30' not found (required by ...)"
  # for a library present in a version too old.
  missing=$(for program in "$here/dorvi" "$here/tools/dorvi-install-helper"; do
    LC_ALL=C ldd "$program" 2> /dev/null | sed -n \
      -e 's/^[[:space:]]*\([^[:space:]]*\) => not found.*/\1/p' \
      -e "s|^.*: [^ ]*/\([^/ ]*\): version \`\([^']*\)' not found.*|\1 (needs its version \2)|p"
  done | sort -u)
  [ -z "$missing" ] && return 0
  apt_names= dnf_names= unknown=
  oldifs=$IFS
  IFS='
'
  for line in $missing; do
    names=$(library_package "${line%% *}")
    if [ -n "$names" ]; then
      apt_names="$apt_names ${names% *}"
      dnf_names="$dnf_names ${names#* }"
    else
      unknown="$unknown ${line%% *}"
    fi
  done
  IFS=$oldifs
  dedupe() { printf '%s\n' $1 | sort -u | tr '\n' ' ' | sed 's/ $//'; }
  {
    printf 'install.sh: Dorvi was not installed: the system lacks libraries it needs:\n'
    printf '%s\n' "$missing" | sed 's/^/  /'
    if [ -n "$apt_names" ]; then
      printf 'Install them, then run install.sh again:\n'
      printf '  Debian, Ubuntu:  sudo apt install %s\n' "$(dedupe "$apt_names")"
      printf '  Fedora:          sudo dnf install %s\n' "$(dedupe "$dnf_names")"
    fi
    if [ -n "$unknown" ]; then
      printf 'Your distribution'"'"'s package search names the packages that hold: %s\n' "$(dedupe "$unknown")"
    fi
  } >&2
  exit 1
}
check_libraries

# The web engine keeps every page in a sandbox made of unprivileged user namespaces. Where
# the system refuses them (Ubuntu 24.04 and later for programs without an AppArmor profile,
# or an administrator's setting), the app can only say so when it starts. Say it now: this
# tries what the sandbox does first (a user and a mount namespace, the identity maps, a
# mount). The bundle is installed all the same, for a system whose rule changes later.
check_user_namespaces() {
  command -v unshare > /dev/null 2>&1 || return 0
  unshare --user --map-root-user --mount true > /dev/null 2>&1 && return 0
  {
    printf 'install.sh: this system refuses the user namespaces that the sandbox of Dorvi'"'"'s web\n'
    printf 'engine needs, so Dorvi will not be able to show its pages. On Ubuntu 24.04 or later,\n'
    printf 'install Dorvi from its .deb package instead: it allows them for Dorvi alone. On other\n'
    printf 'systems, ask your administrator to allow unprivileged user namespaces.\n'
  } >&2
}
check_user_namespaces

[ -n "${HOME:-}" ] || fail "HOME is not set"
data=${XDG_DATA_HOME:-$HOME/.local/share}
case $data in /*) ;; *) fail "XDG_DATA_HOME must be an absolute path" ;; esac
nl='
'
case $data in *"$nl"*) fail "the data directory's path contains a line break" ;; esac

home_dir=$data/$id
bundle=$home_dir/Dorvi
record=$home_dir/installed-files
desktop=$data/applications/$id.desktop
icon_32=$data/icons/hicolor/32x32/apps/$id.png
icon_64=$data/icons/hicolor/64x64/apps/$id.png
icon_128=$data/icons/hicolor/128x128/apps/$id.png
icon_256=$data/icons/hicolor/256x256/apps/$id.png

[ "$here" != "$bundle" ] || fail "this bundle is the installed one already"

previous=
[ -f "$record" ] && previous=$(cat "$record")
recorded() { printf '%s\n' "$previous" | grep -Fqx -- "$1"; }

if [ -e "$home_dir" ] && [ ! -d "$home_dir" ]; then
  fail "$home_dir exists and is not a folder; remove it or move it away first"
fi
# The app's data may be there already; the bundle folder must be ours or absent.
if { [ -e "$bundle" ] || [ -L "$bundle" ]; } && ! recorded "bundle $bundle"; then
  fail "$bundle exists but was not installed by this script; remove it or move it away first"
fi

for target in "$desktop" "$icon_32" "$icon_64" "$icon_128" "$icon_256"; do
  if [ -e "$target" ] || [ -L "$target" ]; then
    recorded "file $target" || fail "$target exists and was not installed by this script; remove it first"
  fi
done

# Directories this run creates, parents first; earlier runs' directories stay recorded.
created=$(printf '%s\n' "$previous" | grep '^dir ' || true)
make_dir() {
  missing=
  d=$1
  while [ ! -d "$d" ]; do
    missing="$d$nl$missing"
    d=$(dirname "$d")
  done
  mkdir -p "$1"
  oldifs=$IFS
  IFS=$nl
  for d in $missing; do
    recorded "dir $d" || created="$created${created:+$nl}dir $d"
  done
  IFS=$oldifs
}
make_dir "$home_dir"
make_dir "$(dirname "$desktop")"
for icon in "$icon_32" "$icon_64" "$icon_128" "$icon_256"; do make_dir "$(dirname "$icon")"; done

# The bundle: copied beside its place, then swapped in, so a failed copy changes nothing.
staging=$home_dir/.Dorvi.new
rm -rf "$staging"
cp -R -p "$here" "$staging"
if [ -e "$bundle" ]; then
  [ "$(head -n 1 "$bundle/.dorvi-bundle" 2>/dev/null)" = "$id" ] ||
    { rm -rf "$staging"; fail "$bundle is not a Dorvi bundle; not replacing it"; }
  rm -rf "$bundle"
fi
mv "$staging" "$bundle"

# The menu entry starts the installed executable by its absolute path, quoted as desktop
# entries require: \ " ` $ escaped inside double quotes, then every backslash doubled for the
# string value, and % doubled so it is no field code.
exec_path=$(printf '%s' "$bundle/dorvi" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
sed "s|^Exec=.*|Exec=\"$(printf '%s' "$exec_path" | sed 's/[|&\\]/\\&/g')\"|" \
  "$bundle/share/applications/$id.desktop" > "$desktop.new"
mv "$desktop.new" "$desktop"
cp "$bundle/icons/32x32.png" "$icon_32"
cp "$bundle/icons/64x64.png" "$icon_64"
cp "$bundle/icons/128x128.png" "$icon_128"
cp "$bundle/icons/128x128@2x.png" "$icon_256"

{
  printf '%s\n' "$created"
  printf 'file %s\n' "$desktop" "$icon_32" "$icon_64" "$icon_128" "$icon_256"
  printf 'bundle %s\n' "$bundle"
} > "$record.new"
mv "$record.new" "$record"

# Desktops watch these folders; a fresh time stamp makes icon caches look again.
touch -c "$data/icons/hicolor" 2>/dev/null || true

if [ -n "$previous" ]; then
  printf 'Updated %s in %s; your data was kept.\n' "Dorvi" "$bundle"
else
  printf 'Installed %s in %s.\n' "Dorvi" "$bundle"
fi
printf 'It is in your applications menu; to remove it, run %s/uninstall.sh\n' "$bundle"
