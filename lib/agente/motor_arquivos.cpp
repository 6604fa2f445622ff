// The agent's file requests: "fs/read_text_file" and "fs/write_text_file", confined to the
// project folder.
#include "agente/motor.h"

#include "base/erro.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString recusaDeLeitura =
    u"This turn is conversation only (the person just clicked a home card): reading a file is "
    "disabled here. Explain what you can do and ask your questions; act only after they answer."_s;
const QString recusaDeEscrita =
    u"This turn is conversation only (the person just clicked a home card): writing a file is "
    "disabled here. Explain what you can do and ask your questions; act only after they answer."_s;

bool dentro(const QString& caminho, const QString& raiz) {
    if (caminho == raiz)
        return true;
    const QString prefixo = raiz.endsWith(u'/') ? raiz : raiz + u'/';
    return caminho.startsWith(prefixo);
}

// Where a clean absolute path really leads: the canonical path of its deepest existing part
// followed by the parts that do not exist yet (which, not existing, hold no links). A dangling
// link gives none: writing through it would create whatever it names, wherever that is.
std::optional<QString> caminhoReal(const QString& limpo) {
    QString atual = limpo;
    QString resto;
    while (true) {
        const QFileInfo fi(atual);
        if (fi.exists()) {
            const QString canonico = fi.canonicalFilePath();
            if (canonico.isEmpty())
                return std::nullopt;
            return QDir::cleanPath(canonico + resto);
        }
        if (fi.isSymLink())
            return std::nullopt;
        const QString pai = fi.path();
        if (pai == atual || fi.fileName().isEmpty())
            return std::nullopt;
        resto = u'/' + fi.fileName() + resto;
        atual = pai;
    }
}

// A JSON number truncated to an integer (clamped to 64 bits); none for anything else.
std::optional<qint64> inteiroDe(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = std::trunc(v.toDouble());
    constexpr double teto = 9.0e18;
    if (d >= teto)
        return std::numeric_limits<qint64>::max() / 4;
    if (d <= -teto)
        return std::numeric_limits<qint64>::min() / 4;
    return static_cast<qint64>(d);
}

} // namespace

QString Motor::_resolver(const QString& pasta) {
    return caminhoReal(QDir::cleanPath(QFileInfo(pasta).absoluteFilePath())).value_or(pasta);
}

std::optional<QString> Motor::_arquivoSeguro(const QString& caminho) {
    if (!m_pastaReal)
        m_pastaReal = _resolver(m_pasta);
    const QString pasta = QDir::cleanPath(m_pasta);
    const QString limpo =
        QDir::cleanPath(QDir::isRelativePath(caminho) ? pasta + u'/' + caminho : caminho);

    // By name first: the path itself must name something in the folder or its real path...
    if (!dentro(limpo, pasta) && !dentro(limpo, *m_pastaReal))
        return std::nullopt;
    // ...and then by where it leads, so a link inside the project cannot reach outside it.
    const auto real = caminhoReal(limpo);
    if (!real || !dentro(*real, *m_pastaReal))
        return std::nullopt;
    return real;
}

QString Motor::_trechoDeLinhas(const QString& texto, std::optional<qint64> linha,
                               std::optional<qint64> limite) {
    if (!linha && !limite)
        return texto;
    const QStringList linhas = texto.split(u'\n');
    const qint64 total = linhas.size();
    const qint64 inicio = std::clamp<qint64>(linha.value_or(1) - 1, 0, total);
    const qint64 fim = limite ? std::clamp<qint64>(inicio + *limite, inicio, total) : total;
    return linhas.mid(inicio, fim - inicio).join(u'\n');
}

QCoro::Task<QJsonObject> Motor::_lerArquivo(QJsonObject params) {
    if (m_soConversa)
        throw Erro(recusaDeLeitura);
    const auto arquivo = _arquivoSeguro(textoDeJson(params.value("path"_L1)));
    if (!arquivo)
        throw Erro(u"fora da pasta do projeto"_s);
    if (!QFileInfo::exists(*arquivo))
        throw Erro(u"não existe"_s);

    QFile f(*arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw Erro(f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Erro(f.errorString());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString texto = utf8(bytes);
    if (utf8.hasError())
        throw Erro(u"o arquivo não é texto UTF-8"_s);

    const QString conteudo = _trechoDeLinhas(texto, inteiroDe(params.value("line"_L1)),
                                             inteiroDe(params.value("limit"_L1)));
    co_return QJsonObject{{"content"_L1, conteudo}};
}

QCoro::Task<QJsonObject> Motor::_gravarArquivo(QJsonObject params) {
    if (m_soConversa)
        throw Erro(recusaDeEscrita);
    const auto arquivo = _arquivoSeguro(textoDeJson(params.value("path"_L1)));
    if (!arquivo)
        throw Erro(u"fora da pasta do projeto"_s);

    const QString pastaDoArquivo = QFileInfo(*arquivo).absolutePath();
    if (!QDir().mkpath(pastaDoArquivo))
        throw Erro(u"não deu para criar a pasta "_s + pastaDoArquivo);
    const QJsonValue conteudo = params.value("content"_L1);
    const QByteArray bytes = (conteudo.isUndefined() || conteudo.isNull())
                                 ? QByteArray()
                                 : textoDeJson(conteudo).toUtf8();

    // Whole-file replace: a crash leaves the old file or the new one, never half of each.
    QSaveFile f(*arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Erro(f.errorString());
    co_return QJsonObject{};
}
