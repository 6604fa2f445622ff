#!/bin/sh
# Puts Tolvendo in the desktop's application menu for this user: its entry in
# $XDG_DATA_HOME/applications (else ~/.local/share/applications), starting the program beside
# this script by its absolute path, and its icon in that folder's hicolor theme. Run it again
# after moving the folder.
set -eu

pasta=$(cd "$(dirname "$0")" && pwd -P)
programa=$pasta/tolvendo
if [ ! -x "$programa" ]; then
  echo "registrar-no-desktop: no program at $programa" >&2
  exit 1
fi
# A desktop entry is one line per key: a path with a line break cannot be written into one.
case $programa in
  *'
'*)
    echo "registrar-no-desktop: the folder's path holds a line break; move Tolvendo elsewhere" >&2
    exit 1 ;;
esac

# The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
case ${XDG_DATA_HOME:-} in
  /*) dados=$XDG_DATA_HOME ;;
  *) dados=$HOME/.local/share ;;
esac

# The Exec key's quoting: the path in double quotes with \ " ` $ escaped by a backslash, then
# the string escape that doubles every backslash, and % doubled (field codes).
exec_=\"$(printf '%s' "$programa" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')\"
# GLib checks that the program exists before expanding %%, so a path with a % would hide the
# entry there: env, found on the PATH, is then the program and gets the path expanded.
case $programa in
  *%*) exec_="env $exec_" ;;
esac

aplicativos=$dados/applications
mkdir -p "$aplicativos"
temporario=$(mktemp "$aplicativos/.tolvendo.desktop.XXXXXX")
trap 'rm -f "$temporario"' EXIT
while IFS= read -r linha || [ -n "$linha" ]; do
  case $linha in
    Exec=*) printf 'Exec=%s\n' "$exec_" ;;
    *) printf '%s\n' "$linha" ;;
  esac
done < "$pasta/share/applications/tolvendo.desktop" > "$temporario"
chmod 644 "$temporario"
mv -f "$temporario" "$aplicativos/tolvendo.desktop"
trap - EXIT

for icone in "$pasta"/share/icons/hicolor/*/apps/tolvendo.*; do
  [ -f "$icone" ] || continue
  relativo=${icone#"$pasta"/share/}
  mkdir -p "$dados/$(dirname "$relativo")"
  cp -f "$icone" "$dados/$relativo"
done
# Menus notice a new entry by the folder's change; icon caches by their theme folder's.
touch "$dados/icons/hicolor" 2>/dev/null || true
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$aplicativos" >/dev/null 2>&1 || true
fi

echo "registrar-no-desktop: $aplicativos/tolvendo.desktop"
