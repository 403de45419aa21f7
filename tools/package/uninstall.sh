#!/bin/sh
# Removes the current user's installation of this Dorvi build (see install.sh): exactly the
# files and directories listed in $XDG_DATA_HOME/<identifier>/installed-files. Directories
# are removed only when empty, so anything the user put there stays.
#
# The user's data (what the app keeps in $XDG_DATA_HOME/<identifier>/ and its cache in
# $XDG_CACHE_HOME/<identifier>/) stays, so a later install finds it again, unless --purge
# is given. `uninstall.sh --purge` also removes data that an earlier uninstall left behind.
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
home_dir=$data/$id
cache_dir=$cache/$id
record=$home_dir/installed-files

# The user's data: anything in the app's folders besides what install.sh put there.
has_data() {
  [ -d "$cache_dir" ] && return 0
  [ -d "$home_dir" ] || return 1
  [ -n "$(ls -A "$home_dir" | grep -v -x -e Dorvi -e installed-files -e .Dorvi.new)" ]
}

remove_data() {
  # Both paths end in the identifier checked above, so neither can be a parent folder.
  rm -rf "$home_dir" "$cache_dir"
}

if [ ! -f "$record" ]; then
  if $purge && has_data; then
    remove_data
    printf 'Dorvi (%s) is not installed; removed its data from %s and %s.\n' "$id" "$home_dir" \
      "$cache_dir"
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
