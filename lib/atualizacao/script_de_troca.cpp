#include "atualizacao/script_de_troca.h"

#include <QList>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The script before its placeholders are filled. Lines that begin with a hash mark are
// comments of the script itself.
const QString kModelo = uR"SH(#!/bin/sh
# Written by the Tolvendo app to replace the installed app with the new version.
set -u
NOVO=@NOVO@
DESTINO=@DESTINO@
# The old copy's path is derived here from the quoted variable: a quoted literal with the
# suffix outside the quotes would begin with a quote, turn relative and make the move fail.
ANTIGO="$DESTINO.antigo"
LOG=@LOG@
PID=@PID@
diz() { echo "$(date '+%Y-%m-%d %H:%M:%S') $*" >> "$LOG" 2>/dev/null; }
# The log stays small across installs: past @LIMITE@ bytes only its newest whole lines within
# @MANTIDOS@ bytes are kept.
if [ -f "$LOG" ] && [ "$(wc -c < "$LOG")" -gt @LIMITE@ ]; then
    tail -c @MANTIDOS@ "$LOG" | sed '1d' > "$LOG.curto" 2>/dev/null && mv -f "$LOG.curto" "$LOG"
fi
diz "começou: $NOVO -> $DESTINO"
# A running app cannot be replaced: wait until it has ended.
i=0
while kill -0 "$PID" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt @TENTATIVAS@ ]; then
        diz "desisti: pid $PID ainda vivo"
        exit 3
    fi
    sleep 0.2
done
# Is the new copy whole?
if [ ! -f "$NOVO/info.json" ]; then
    diz "cópia nova incompleta"
    rm -rf "$NOVO"
    exit 4
fi
# Swap, with a way back.
if [ -e "$DESTINO" ]; then
    rm -rf "$ANTIGO"
    if ! mv "$DESTINO" "$ANTIGO"; then
        diz "não consegui mover o app instalado"
        exit 5
    fi
fi
if mv "$NOVO" "$DESTINO"; then
    diz "trocado"
    rm -rf "$ANTIGO"
else
    diz "falhou ao pôr o novo; devolvendo o antigo"
    [ -e "$ANTIGO" ] && mv "$ANTIGO" "$DESTINO"
    exit 6
fi
# Opens the new version.
@ABRIR@
diz "fim"
exit 0
)SH"_s;

// In a session of its own, so it outlives this script. Its console output goes nowhere: the
// app keeps a log of its own, and its output, which lasts as long as it runs, would make this
// one grow without end. What the log keeps is whether it started: a program that ends within
// about 3 s (the loader missing a library, a crash at start) leaves its exit code.
const QString kAbrir = uR"SH(setsid "$DESTINO/tolvendo" < /dev/null > /dev/null 2>&1 &
ABERTO=$!
i=0
while [ "$i" -lt 15 ]; do
    estado=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$ABERTO/status" 2>/dev/null)
    if [ -z "$estado" ] || [ "$estado" = Z ]; then
        break
    fi
    i=$((i + 1))
    sleep 0.2
done
if [ -n "$estado" ] && [ "$estado" != Z ]; then
    diz "aberto: pid $ABERTO"
else
    wait "$ABERTO"
    diz "o novo saiu logo: código $?"
fi)SH"_s;

} // namespace

QString palavraDoShell(const QString& texto) {
    QString r = texto;
    r.replace(u'\'', u"'\\''"_s);
    return u'\'' + r + u'\'';
}

QString scriptDeTroca(const QString& destino, const QString& log, const QString& novo, qint64 pid,
                      int tentativas) {
    const QList<std::pair<QString, QString>> trocas{
        {u"@NOVO@"_s, palavraDoShell(novo)},
        {u"@DESTINO@"_s, palavraDoShell(destino)},
        {u"@LOG@"_s, palavraDoShell(log)},
        {u"@PID@"_s, QString::number(pid)},
        {u"@TENTATIVAS@"_s, QString::number(tentativas)},
        {u"@LIMITE@"_s, QString::number(kLimiteDoLog)},
        {u"@MANTIDOS@"_s, QString::number(kLimiteDoLog / 2)},
        {u"@ABRIR@"_s, kAbrir},
    };
    // One pass over the template: what a substitution put in (a path holding "@LOG@") is
    // never read again, so every path stays the one quoted word it was made into.
    QString r;
    r.reserve(kModelo.size() + 3 * (destino.size() + log.size() + novo.size()));
    qsizetype i = 0;
    while (i < kModelo.size()) {
        bool trocou = false;
        if (kModelo.at(i) == u'@') {
            for (const auto& [marca, valor] : trocas) {
                if (QStringView(kModelo).mid(i).startsWith(marca)) {
                    r += valor;
                    i += marca.size();
                    trocou = true;
                    break;
                }
            }
        }
        if (!trocou)
            r += kModelo.at(i++);
    }
    return r;
}
