#include "nucleo/pacote.h"

#include "nucleo/implantacao.h"

// Given to this one file by the build (lib/CMakeLists.txt), so a new build number rebuilds
// only it.
#ifndef TOLVENDO_VERSAO
#define TOLVENDO_VERSAO ""
#endif
#ifndef TOLVENDO_NUMERO_DA_BUILD
#define TOLVENDO_NUMERO_DA_BUILD ""
#endif

InfoDoPacote InfoDoPacote::daBuild() {
    return {QStringLiteral(TOLVENDO_VERSAO), QStringLiteral(TOLVENDO_NUMERO_DA_BUILD),
            QString::fromUtf16(Implantacao::identificadorDoApp)};
}

qint64 InfoDoPacote::build() const {
    bool ok = false;
    const qint64 n = numeroDaBuild.trimmed().toLongLong(&ok, 10);
    return ok && n > 0 ? n : 0;
}

QString InfoDoPacote::versaoCompleta() const {
    const qint64 n = build();
    return n > 0 ? versao + u'+' + QString::number(n) : versao;
}
