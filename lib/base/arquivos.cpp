#include "base/arquivos.h"

#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/relogio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

void gravarInteiro(const QString& caminho, const QByteArray& bytes, Sigilo sigilo) {
    const QString pasta = QFileInfo(caminho).absolutePath();
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"gravar"_s, caminho + u": não deu para criar a pasta"_s);
    QSaveFile f(caminho);
    const bool aberto = f.open(QIODevice::WriteOnly);
    // The temporary file is made owner-only while still empty, so the secret never sits in
    // a file others can read; the rename keeps that mode.
    const bool modo = !aberto || sigilo == Sigilo::publico ||
                      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!aberto || !modo || f.write(bytes) != bytes.size())
        throw ErroArquivo(u"gravar"_s, caminho + u": "_s + f.errorString());
    if (costuras().aoGravar)
        if (const std::optional<QString> recusa = costuras().aoGravar(caminho)) {
            f.cancelWriting();
            throw ErroArquivo(u"gravar"_s, caminho + u": "_s + *recusa);
        }
    if (!f.commit())
        throw ErroArquivo(u"gravar"_s, caminho + u": "_s + f.errorString());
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
    if (!QFile::rename(caminho, aparte))
        throw ErroArquivo(u"guardar_ilegivel"_s, caminho);
    anotarDiagnostico(
        u"%1: \"%2\" não pôde ser lido e foi guardado como \"%3\""_s.arg(quem, caminho, aparte));
    return aparte;
}
