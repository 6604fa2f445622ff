#pragma once

// Application folders, key pairs and packages made the way a release makes them (through the
// packaging program's code), and the entries of a folder for archives crafted from them.
#include "assinador.h"
#include "atualizacao/atualizador.h"
#include "atualizacao/pacote_do_app.h"
#include "nucleo/implantacao.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/zip_teste.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

struct ChaveDeTeste {
    QString privada; // the PEM file
    QString publica; // Base64 of the 32 bytes
    QString id;      // the key id a signature names
};

inline ChaveDeTeste novaChaveDeTeste(const QString& arquivo) {
    const QString publica = Empacotador::novaChave(arquivo);
    return {arquivo, publica, PacoteDoApp::idDaChave(QByteArray::fromBase64(publica.toLatin1()))};
}

// An installed folder `pasta` (created) with "info.json" of the three values (a missing one
// left out), an executable program and a library file.
inline QString montarApp(const QString& pasta, const QString& id, const QString& versao,
                         const QString& build) {
    QJsonObject info;
    if (!id.isEmpty())
        info[QString::fromUtf16(PacoteDoApp::chaveIdentificador)] = id;
    if (!versao.isEmpty())
        info[QString::fromUtf16(PacoteDoApp::chaveVersao)] = versao;
    if (!build.isEmpty())
        info[QString::fromUtf16(PacoteDoApp::chaveBuild)] = build;
    escreverArquivo(pasta + QStringLiteral("/info.json"), QJsonDocument(info).toJson());
    escreverArquivo(pasta + QStringLiteral("/tolvendo"), "#!/bin/sh\necho tolvendo\n", true);
    escreverArquivo(pasta + QStringLiteral("/lib/libtolvendo_app.so"), QByteArray(5000, 'L'));
    return pasta;
}

struct PacoteDeTeste {
    QByteArray bytes;
    QString sha256;
};

inline PacoteDeTeste lerPacote(const QString& zip) {
    const QByteArray bytes = lerArquivo(zip);
    return {bytes, QString::fromLatin1(
                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
}

// The entries of an application folder as a release lays them out under "Tolvendo/", with
// each file's mode as it is on disk.
inline QList<EntradaDeTeste> entradasDaPasta(const QString& pasta) {
    QList<EntradaDeTeste> r;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        r << EntradaDeTeste{
            QStringLiteral("Tolvendo/") + QDir(pasta).relativeFilePath(f.filePath()),
            lerArquivo(f.filePath()), 0100000u | (f.isExecutable() ? 0755u : 0644u)};
    }
    return r;
}

// An updater running 1.0.0 of the deployment's identifier on Linux, pinned to `chavePublica`,
// that a check has offered `versao` of the package `p` at `endereco` with its digest and size;
// `extra` keys go into the offer, and `ajustar` may change the updater before the check.
inline std::unique_ptr<Atualizador>
atualizadorComOferta(const QString& endereco, const PacoteDeTeste& p, const QString& versao,
                     const QString& chavePublica, const QJsonObject& extra = {},
                     const std::function<void(Atualizador&)>& ajustar = {}) {
    auto a = std::make_unique<Atualizador>();
    a->sistema = SistemaDoApp::linux;
    a->versaoAtual = Versao::doTexto(QStringLiteral("1.0.0"));
    a->bundleId = QString::fromUtf16(Implantacao::identificadorDoApp);
    a->chavePublica = chavePublica;
    if (ajustar)
        ajustar(*a);
    QJsonObject oferta = extra;
    oferta[QStringLiteral("versao")] = versao;
    oferta[QStringLiteral("pacote")] = endereco;
    oferta[QStringLiteral("sha256")] = p.sha256;
    oferta[QStringLiteral("bytes")] = p.bytes.size();
    const QJsonObject json{{QStringLiteral("linux"), oferta}};
    a->fonte = [json]() -> QCoro::Task<ManifestoDaFonte> {
        co_return ManifestoDaFonte{
            Manifesto::doJson(json, QUrl(QStringLiteral("https://s.example"))), true};
    };
    aguardar(a->conferir());
    if (a->fase() != FaseAtualizacao::disponivel)
        qFatal("no offer: %s", qPrintable(nomeDaFase(a->fase())));
    return a;
}
