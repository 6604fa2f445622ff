#!/bin/sh
# Stand-in for the tools of the store builds and uploads (npm, flutter, gradlew, xcrun): the
# names beside it link here, and a test copies it under the name it should answer to. What it
# does is told by files in $TOLVENDO_FALSOS named after the tool:
#   <nome>.chamada  written: the working folder, then one argument per line
#   <nome>.saida    printed as the tool's output
#   <nome>.deixa    files to leave behind, one path per line, relative to the working folder
#   <nome>.espera   while it exists the tool stays up (at most 60 s), as a long build does
#   <nome>.codigo   the exit code (0 when absent)
# xcrun also copies the mode and the text of the App Store key file it was pointed at to
# xcrun.chave, the way the real tool would find it.
PATH=/usr/bin:/bin
nome=$(basename "$0")
c=${TOLVENDO_FALSOS:?}

# The tool check asks for flutter's version.
if [ "$nome" = flutter ] && [ "$1" = --version ]; then
  echo "Flutter 3.22.0 • channel stable"
  exit 0
fi

{ pwd -P; printf '%s\n' "$@"; } > "$c/$nome.chamada"

if [ "$nome" = xcrun ]; then
  chave="$HOME/.appstoreconnect/private_keys/AuthKey_$8.p8"
  [ -f "$chave" ] && { stat -c %a "$chave"; cat "$chave"; } > "$c/xcrun.chave"
fi

[ -f "$c/$nome.saida" ] && cat "$c/$nome.saida"

if [ -f "$c/$nome.deixa" ]; then
  while IFS= read -r f; do
    mkdir -p "$(dirname "$f")" && : > "$f"
  done < "$c/$nome.deixa"
fi

n=0
while [ -e "$c/$nome.espera" ] && [ $n -lt 600 ]; do
  sleep 0.1
  n=$((n + 1))
done

exit "$(cat "$c/$nome.codigo" 2>/dev/null || echo 0)"
