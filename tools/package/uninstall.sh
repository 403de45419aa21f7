#!/bin/sh
# Removes the current user's installation of this Dorvi build (see install.sh): exactly the
# files and directories listed in $XDG_DATA_HOME/<identifier>/installed-files. Directories
# are removed only when empty, so anything the user put there stays.
#
# The user's data (what the app keeps in $XDG_DATA_HOME/<identifier>/, its cache in
# $XDG_CACHE_HOME/<identifier>/ and its window state in $XDG_STATE_HOME/<identifier>/) stays,
# so a later install finds it again, unless --purge is given. `uninstall.sh --purge` also
# removes data that an earlier uninstall left behind.
#
# Nothing is removed while the app runs: it would go on using the files, and write its
# window state again when it quits.
set -eu

fail() {
  printf 'uninstall.sh: %s\n' "$1" >&2
  exit 1
}

purge=false
for arg in "$@"; do
  case $arg in
    --purge) purge=true ;;
    -h | --help)
      printf 'usage: uninstall.sh [--purge]\n  --purge  also remove your Dorvi data (sign-in, settings, cache)\n'
      exit 0
      ;;
    *)
      printf 'uninstall.sh: unknown argument %s\nusage: uninstall.sh [--purge]\n' "$arg" >&2
      exit 2
      ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd -P)
id=$(head -n 1 "$here/.dorvi-bundle" 2>/dev/null) || fail "$here is not a Dorvi bundle"
case $id in '' | *[!A-Za-z0-9._-]*) fail "the bundle marker holds no valid identifier" ;; esac
[ -n "${HOME:-}" ] || fail "HOME is not set"
data=${XDG_DATA_HOME:-$HOME/.local/share}
case $data in /*) ;; *) fail "XDG_DATA_HOME must be an absolute path" ;; esac
cache=${XDG_CACHE_HOME:-$HOME/.cache}
case $cache in /*) ;; *) fail "XDG_CACHE_HOME must be an absolute path" ;; esac
state=${XDG_STATE_HOME:-$HOME/.local/state}
case $state in /*) ;; *) fail "XDG_STATE_HOME must be an absolute path" ;; esac
home_dir=$data/$id
cache_dir=$cache/$id
state_dir=$state/$id
record=$home_dir/installed-files

# The user's data: anything in the app's folders besides what install.sh put there.
has_data() {
  [ -d "$cache_dir" ] || [ -d "$state_dir" ] && return 0
  [ -d "$home_dir" ] || return 1
  [ -n "$(ls -A "$home_dir" | grep -v -x -e Dorvi -e installed-files -e .Dorvi.new)" ]
}

remove_data() {
  # The paths end in the identifier checked above, so none can be a parent folder.
  rm -rf "$home_dir" "$cache_dir" "$state_dir"
}

# The app runs when one of this user's processes runs a program from the app's folder (a
# program replaced by an update reads as "(deleted)"), or when another copy of this build
# holds its name on the session bus.
app_runs() {
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case ${target% (deleted)} in "$home_dir"/*) return 0 ;; esac
  done
  if command -v gdbus >/dev/null 2>&1 &&
    { [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; }; then
    owner=$(timeout 5 gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$id" \
      2>/dev/null) || return 1
    [ "$owner" = "(true,)" ] && return 0
  fi
  return 1
}

if app_runs; then
  printf 'uninstall.sh: Dorvi (%s) is running. Quit it (Dorvi > Quit), then run uninstall.sh again.\n' \
    "$id" >&2
  printf 'Nothing was removed.\n' >&2
  exit 1
fi

if [ ! -f "$record" ]; then
  if $purge && has_data; then
    remove_data
    printf 'Dorvi (%s) is not installed; removed its data from %s, %s and %s.\n' "$id" \
      "$home_dir" "$cache_dir" "$state_dir"
    exit 0
  fi
  fail "Dorvi ($id) is not installed for this user (no $record)"
fi

# Only paths inside the data directory are ever touched, whatever the record says.
inside() {
  case $1 in "$data"/*) ;; *) return 1 ;; esac
  case /$1/ in */../*) return 1 ;; esac
}

dirs=
while IFS= read -r line; do
  kind=${line%% *}
  path=${line#* }
  [ -n "$line" ] || continue
  inside "$path" || [ "$kind" = dir ] || { printf 'uninstall.sh: skipping %s\n' "$path" >&2; continue; }
  case $kind in
    file) rm -f "$path" ;;
    bundle)
      if [ "$(head -n 1 "$path/.dorvi-bundle" 2>/dev/null)" = "$id" ]; then
        rm -rf "$path"
      elif [ -e "$path" ]; then
        printf 'uninstall.sh: %s is no longer a Dorvi bundle; left in place\n' "$path" >&2
      fi
      ;;
    dir) dirs="$path
$dirs" ;;  # removed last, deepest first
  esac
done < "$record"
rm -f "$record"
rm -rf "$home_dir/.Dorvi.new"
$purge && remove_data

# Created directories, children before parents; only empty ones go, so a data folder the
# app filled stays.
printf '%s' "$dirs" | while IFS= read -r dir; do
  [ -n "$dir" ] && rmdir "$dir" 2>/dev/null || true
done
touch -c "$data/icons/hicolor" 2>/dev/null || true
if $purge; then
  printf 'Removed Dorvi (%s) and your Dorvi data.\n' "$id"
elif has_data; then
  printf 'Removed Dorvi (%s). Your Dorvi data was kept in %s;\n' "$id" "$home_dir"
  printf 'run uninstall.sh --purge (from this or a later package) to remove it as well.\n'
else
  printf 'Removed Dorvi (%s).\n' "$id"
fi
