#!/usr/bin/env bash
# Every "folder/Header.h" include in src/ names the folder's own layer or one below it, and
# never another layer's private files (headers in a subfolder, such as dbaccess/providers/ or
# platform/posix/). The build refuses such includes too; this check names each offending line
# and keeps the rule when a library's include folders change.
#   check-includes.sh SOURCE_ROOT
set -euo pipefail
src="$1/src"

declare -A allowed=(
  [platform]="platform"
  [dbaccess]="dbaccess platform"
  [rowset]="rowset dbaccess platform"
  [vquery]="vquery dbaccess platform"
  [common]="common platform"
  [extraction]="extraction rowset vquery dbaccess common platform"
  [dialog]="dialog common platform"
  [service]="service extraction dialog rowset vquery dbaccess common platform"
  [tools]="tools extraction rowset vquery dbaccess common platform"
)

status=0
for layer in "${!allowed[@]}"; do
  [ -d "$src/$layer" ] || { echo "no folder src/$layer"; status=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${rest#*:}")
    case "$included" in */*) ;; *) continue ;; esac
    folder=${included%%/*}
    [ -d "$src/$folder" ] || continue
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "${file#"$1/"}:$line: $layer includes $included from a layer above or beside it"
      status=1
    elif [ "$folder" != "$layer" ] && [[ "${included#*/}" == */* ]]; then
      echo "${file#"$1/"}:$line: $layer includes $included, a private header of $folder"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$layer" || true)
done
[ "$status" -eq 0 ] && echo "every include in src/ keeps to the layers"
exit "$status"
