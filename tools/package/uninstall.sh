#!/bin/sh
# Removes the current user's installation of this Dorvi build (see install.sh): exactly the
# files and directories listed in $XDG_DATA_HOME/<identifier>/installed-files. Directories
# are removed only when empty, so anything the user put there stays.
set -eu

fail() {
  printf 'uninstall.sh: %s\n' "$1" >&2
  exit 1
}

here=$(cd "$(dirname "$0")" && pwd -P)
id=$(head -n 1 "$here/.dorvi-bundle" 2>/dev/null) || fail "$here is not a Dorvi bundle"
case $id in '' | *[!A-Za-z0-9._-]*) fail "the bundle marker holds no valid identifier" ;; esac
[ -n "${HOME:-}" ] || fail "HOME is not set"
data=${XDG_DATA_HOME:-$HOME/.local/share}
case $data in /*) ;; *) fail "XDG_DATA_HOME must be an absolute path" ;; esac
home_dir=$data/$id
record=$home_dir/installed-files
[ -f "$record" ] || fail "Dorvi ($id) is not installed for this user (no $record)"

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

# Created directories, children before parents; only empty ones go.
printf '%s' "$dirs" | while IFS= read -r dir; do
  [ -n "$dir" ] && rmdir "$dir" 2>/dev/null || true
done
touch -c "$data/icons/hicolor" 2>/dev/null || true
printf 'Removed Dorvi (%s).\n' "$id"
