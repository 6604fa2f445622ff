#include "base/arquivos.h"

#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/relogio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void falharAoGravarInteiro(const QString& caminho, const QString& texto, int numero) {
    throw ErroArquivo(u"gravar"_s, caminho + u": "_s + texto, numero);
}

} // namespace

int escreverTudo(QIODevice& arquivo, const QByteArray& bytes) {
    qint64 feito = 0;
    while (feito < bytes.size()) {
        errno = 0;
        const qint64 n = arquivo.write(bytes.constData() + feito, bytes.size() - feito);
        if (n <= 0) {
            const int numero = errno;
            // A failed write(2) always sets errno; EIO stands in for a device that failed
            // without the system.
            return numero != 0 ? numero : EIO;
        }
        feito += n;
    }
    return 0;
}

void gravarInteiro(const QString& caminho, const QByteArray& bytes, Sigilo sigilo) {
    const QString pasta = QFileInfo(caminho).absolutePath();
    if (!QDir().mkpath(pasta)) {
        const int numero = errno;
        falharAoGravarInteiro(
            caminho, u"não deu para criar a pasta (%1)"_s.arg(qt_error_string(numero)), numero);
    }
    QSaveFile f(caminho);
    // Unbuffered, so that every write reaches the system here and its failure is seen: Qt 6.4
    // keeps a small write in its buffer, and commit() ignores a failure of the flush that
    // empties it (a full disk), renaming a cut or empty file over the old one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int numero = errno;
        falharAoGravarInteiro(caminho, f.errorString(), numero);
    }
    // The temporary file is made owner-only while still empty, so the secret never sits in
    // a file others can read; the rename keeps that mode.
    if (sigilo == Sigilo::segredo &&
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int numero = errno;
        falharAoGravarInteiro(caminho, f.errorString(), numero);
    }
    if (const int numero = escreverTudo(f, bytes))
        falharAoGravarInteiro(caminho, qt_error_string(numero), numero);
    // Nothing should be left in a buffer; should anything be, its failure stops the commit.
    errno = 0;
    if (!f.flush() || f.error() != QFileDevice::NoError) {
        const int numero = errno;
        falharAoGravarInteiro(caminho, f.errorString(), numero);
    }
    if (costuras().aoGravar)
        if (const std::optional<QString> recusa = costuras().aoGravar(caminho)) {
            f.cancelWriting();
            throw ErroArquivo(u"gravar"_s, caminho + u": "_s + *recusa);
        }
    errno = 0;
    if (!f.commit()) {
        const int numero = errno;
        falharAoGravarInteiro(caminho, f.errorString(), numero);
    }
}

bool gravarSeMudou(const QString& caminho, const QByteArray& bytes, Sigilo sigilo) {
    {
        QFile atual(caminho);
        if (atual.size() == bytes.size() && atual.open(QIODevice::ReadOnly) &&
            atual.readAll() == bytes)
            return false;
    }
    gravarInteiro(caminho, bytes, sigilo);
    return true;
}

QString guardarAparte(const QString& caminho, const QString& quem) {
    const QString base = caminho + u".ilegivel-"_s + QString::number(Relogio::epochMs() / 1000);
    QString aparte = base;
    for (int k = 2; QFileInfo::exists(aparte); ++k)
        aparte = base + u'-' + QString::number(k);
    if (!QFile::rename(caminho, aparte)) {
        const int numero = errno;
        throw ErroArquivo(u"guardar_ilegivel"_s, caminho, numero);
    }
    anotarDiagnostico(
        u"%1: \"%2\" não pôde ser lido e foi guardado como \"%3\""_s.arg(quem, caminho, aparte));
    return aparte;
}
