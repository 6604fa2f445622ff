#pragma once

#include "dados/passo.h"

#include <QString>

// A step in one line, for comparing whole turns: kind, text (line feeds as \n), then @file,
// ✓ or ✗, +added-removed and ⚠ when set.
inline QString descreverPasso(const Passo& p) {
    using namespace Qt::Literals::StringLiterals;
    QString s = nomeDoTipoPasso(p.tipo) + u' ' + QString(p.texto).replace(u'\n', u"\\n"_s);
    if (p.arquivo)
        s += u" @"_s + *p.arquivo;
    if (p.ok)
        s += *p.ok ? u" ✓"_s : u" ✗"_s;
    if (p.mais || p.menos)
        s += u" +%1-%2"_s.arg(p.mais).arg(p.menos);
    if (p.aviso)
        s += u" ⚠"_s;
    return s;
}
