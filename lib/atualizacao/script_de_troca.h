#pragma once

#include <QString>

// The path as one word of a POSIX shell: single-quoted, each single quote in it written as
// '\'' so no character of the path means anything to the shell.
QString palavraDoShell(const QString& texto);

// The size past which the swap script shortens its log, when it starts, to the newest whole
// lines within half of it.
inline constexpr qint64 kLimiteDoLog = 65536;

// The swap script the install starts detached: it waits until process `pid` has ended (polling
// every 0.2 s, giving up with exit code 3 after `tentativas` polls), checks that the staged copy
// `novo` is whole (4), moves `destino` aside to "<destino>.antigo" (5), moves `novo` in (6, the
// old copy put back), starts the new program in a session of its own (its console output thrown
// away; "aberto: pid N", or "o novo saiu logo: código N" when it ended within about 3 s), and
// appends every event to `log`. Run by /bin/sh (dash on Debian).
QString scriptDeTroca(const QString& destino, const QString& log, const QString& novo, qint64 pid,
                      int tentativas = 600);
