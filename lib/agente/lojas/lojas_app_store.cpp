// The App Store upload through the platform's upload tool.
#include "agente/lojas/lojas.h"

#include "base/diagnostico.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/cofre.h"
#include "plataforma/arquivo_secreto.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// A key file of the person's own is at most a few hundred bytes.
constexpr qint64 kMaximoDaChave = 64 * 1024;

// The Key ID becomes part of a file name and the Issuer ID an argument of the upload tool:
// neither may step out of the key folder or read as an option.
bool idDeChaveValido(const QString& id) {
    static const QRegularExpression valido(uR"(^[A-Za-z0-9]{1,32}$)"_s);
    return valido.match(id).hasMatch();
}

bool idDoEmissorValido(const QString& id) {
    static const QRegularExpression valido(uR"(^[A-Za-z0-9][A-Za-z0-9-]{0,63}$)"_s);
    return valido.match(id).hasMatch();
}

bool temOsBytes(const QString& caminho, const QByteArray& bytes) {
    QFile f(caminho);
    return QFileInfo(caminho).isFile() && f.size() <= kMaximoDaChave &&
           f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
}

} // namespace

QCoro::Task<> Lojas::enviarParaAppStore(Progresso progresso, QString ipa, QString keyId,
                                        QString issuerId) {
    const std::optional<QString> chave = co_await Cofre::ler(u"asc_chave_p8"_s);
    if (!chave || chave->isEmpty() || !idDeChaveValido(keyId) || !idDoEmissorValido(issuerId))
        throw ErroLoja(u"sem_credencial"_s, u"asc"_s);

    const QString arquivo =
        Ambiente::pastaCasa() + u"/.appstoreconnect/private_keys/AuthKey_"_s + keyId + u".p8"_s;
    const QByteArray bytes = chave->toUtf8();
    // A key file already there is the person's: used when it is this very key, else the
    // upload would run with a key we did not choose.
    const QFileInfo existente(arquivo);
    const bool nosso = !existente.exists() && !existente.isSymLink();
    if (!nosso && !temOsBytes(arquivo, bytes))
        throw ErroLoja(u"sem_credencial"_s, u"asc"_s);
    if (nosso)
        Plataforma::gravarSegredo(arquivo, bytes, Plataforma::SeExistir::recusar);

    auto apagarChave = [&] {
        if (nosso && !QFile::remove(arquivo) && QFileInfo::exists(arquivo))
            anotarDiagnostico(u"lojas: a chave da App Store ficou em "_s + arquivo);
    };
    try {
        if (progresso)
            progresso(u"enviando para a App Store Connect"_s);
        // Without xcrun the bare name fails to start: 127 and the start error, as a missing
        // tool ends on macOS too.
        const QString xcrun = (co_await Ambiente::caminhoDe(u"xcrun"_s)).value_or(u"xcrun"_s);
        const QFileInfo pacote(ipa);
        const QStringList argumentos{
            u"altool"_s, u"--upload-app"_s, u"-f"_s, pacote.absoluteFilePath(), u"-t"_s,
            u"ios"_s,    u"--apiKey"_s,     keyId,   u"--apiIssuer"_s,          issuerId};
        const ProcessoVivoPtr p =
            co_await Maquina::eu().rodar(xcrun, argumentos, pacote.absolutePath(), u"envio iOS"_s);
        if (co_await p->saida() != 0)
            throw ErroLoja(u"envio_falhou"_s, p->ultimasLinhas(6));
    } catch (...) {
        apagarChave();
        throw;
    }
    apagarChave();
}
