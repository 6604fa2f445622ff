#pragma once

// The Node.js download site on a fake service: its release index, a release's archive built
// here and the release's SHA-256 list, as the cure reads them. Shared by the cure's own tests
// and the machine screen's.

#include "bancada_da_cura.h"
#include "base/costuras.h"
#include "fakes/servico_falso.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

inline const QString kIndice = QStringLiteral("/download/release/index.json");

// An index whose first long-term-support entry is `lts`, behind a current release and an
// entry whose "lts" is not a text.
inline QByteArray indiceCom(const QJsonValue& lts) {
    using namespace Qt::Literals::StringLiterals;
    QJsonArray a;
    a << QJsonObject{{u"version"_s, u"v25.2.0"_s}, {u"lts"_s, false}}
      << QJsonObject{{u"version"_s, u"v25.1.0"_s}, {u"lts"_s, 7}}
      << QJsonObject{{u"version"_s, lts}, {u"lts"_s, u"Krypton"_s}}
      << QJsonObject{{u"version"_s, u"v22.21.0"_s}, {u"lts"_s, u"Jod"_s}};
    return QJsonDocument(a).toJson();
}

inline QString nomeDoArquivo(const QString& versao) {
    using namespace Qt::Literals::StringLiterals;
    return u"node-%1-linux-%2.tar.gz"_s.arg(versao, arquiteturaDaMaquina());
}

inline QString caminhoDoArquivo(const QString& versao) {
    using namespace Qt::Literals::StringLiterals;
    return u"/dist/"_s + versao + u'/' + nomeDoArquivo(versao);
}

// The release `versao` on the fake site: its archive and a SHA-256 list that gives
// `digesto` for it (the archive's own when empty) among other releases' lines.
inline void servirRelease(ServicoFalso& site, const QString& versao, const QByteArray& arquivo,
                          QByteArray digesto = {}) {
    using namespace Qt::Literals::StringLiterals;
    if (digesto.isEmpty())
        digesto = sha256Hex(arquivo);
    site.rota("GET", caminhoDoArquivo(versao),
              RespostaFalsa::texto(arquivo, 200, "application/gzip"));
    const QByteArray lista = sha256Hex("outro") + "  node-" + versao.toUtf8() +
                             "-darwin-arm64.tar.gz\n" + digesto + "  " +
                             nomeDoArquivo(versao).toUtf8() + "\n" + sha256Hex("mais") + "  node-" +
                             versao.toUtf8() + ".tar.xz\n";
    site.rota("GET", u"/dist/"_s + versao + u"/SHASUMS256.txt"_s,
              RespostaFalsa::texto(lista, 200, "text/plain"));
}

// The fake download site in use: an index whose first long-term-support entry is `lts`, and
// the release `versao` built here. Gives that release's archive.
inline QByteArray servirSite(ServicoFalso& site, const BancadaDaCura& b, const QString& lts,
                             const QString& versao) {
    using namespace Qt::Literals::StringLiterals;
    costuras().siteDoNode = site.url().toString();
    site.rota("GET", kIndice, RespostaFalsa::texto(indiceCom(lts), 200));
    const QByteArray arquivo = arquivoDoNode(b.amb().raiz() + u"/release"_s, versao, b.registro());
    servirRelease(site, versao, arquivo);
    return arquivo;
}
