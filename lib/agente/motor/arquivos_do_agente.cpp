#include "agente/motor/arquivos_do_agente.h"

#include "agente/acp/acp_cliente.h"
#include "agente/motor/atendimento.h"
#include "base/erro.h"
#include "nucleo/leitura_json.h"
#include "plataforma/arquivo_confinado.h"

#include <QDir>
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
const QString foraDoProjeto = u"fora da pasta do projeto"_s;

// A JSON number truncated to an integer (clamped well inside 64 bits); none for anything else.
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

// A failure of the confined read or write as the agent reads it.
[[noreturn]] void recusarFalha(const ErroArquivo& e) {
    if (e.codigo() == u"fora_da_pasta"_s)
        recusar(foraDoProjeto);
    if (e.codigo() == u"nao_existe"_s)
        recusar(u"não existe"_s);
    recusar(e.detalhe());
}

// The path as checked by name, for a clear refusal. The file is then opened beneath the
// folder's real path and never by its name again: a folder of the project swapped for a link
// in between is refused there, not followed. Hard links inside the project to files outside
// it are read and written like any project file: no path check tells them apart, and the
// agent could only make one with access it already has.
PastaDoProjeto::Arquivo conferido(const PastaDoProjeto& pasta, const QString& caminho) {
    auto arquivo = pasta.arquivoSeguro(caminho);
    if (!arquivo)
        recusar(foraDoProjeto);
    return *std::move(arquivo);
}

// The whole file as UTF-8 text; refuses what cannot be read or is not UTF-8.
QString lerTexto(const PastaDoProjeto::Arquivo& arquivo) {
    QByteArray bytes;
    try {
        bytes = Plataforma::lerConfinado(arquivo.raiz, arquivo.relativo);
    } catch (const ErroArquivo& e) {
        recusarFalha(e);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString texto = utf8(bytes);
    if (utf8.hasError())
        recusar(u"o arquivo não é texto UTF-8"_s);
    return texto;
}

} // namespace

LeituraDeArquivo LeituraDeArquivo::deJson(const QJsonObject& params) {
    return {LerJson::textoOuVazio(params.value("path"_L1)), inteiroDe(params.value("line"_L1)),
            inteiroDe(params.value("limit"_L1))};
}

GravacaoDeArquivo GravacaoDeArquivo::deJson(const QJsonObject& params) {
    return {LerJson::textoOuVazio(params.value("path"_L1)),
            LerJson::textoOuVazio(params.value("content"_L1))};
}

ArquivosDoAgente::ArquivosDoAgente(PastaDoProjeto pasta, std::function<bool()> soConversa,
                                   QObject* pai)
    : QObject(pai), m_pasta(std::move(pasta)), m_soConversa(std::move(soConversa)) {}

void ArquivosDoAgente::registrar(AcpCliente& cliente) {
    atender(cliente, u"fs/read_text_file"_s, this, &ArquivosDoAgente::ler);
    atender(cliente, u"fs/write_text_file"_s, this, &ArquivosDoAgente::gravar);
}

QString ArquivosDoAgente::trechoDeLinhas(const QString& texto, std::optional<qint64> linha,
                                         std::optional<qint64> limite) {
    if (!linha && !limite)
        return texto;
    const QStringList linhas = texto.split(u'\n');
    const qint64 total = linhas.size();
    const qint64 inicio = std::clamp<qint64>(linha.value_or(1) - 1, 0, total);
    const qint64 fim = limite ? std::clamp<qint64>(inicio + *limite, inicio, total) : total;
    return linhas.mid(inicio, fim - inicio).join(u'\n');
}

QCoro::Task<QJsonObject> ArquivosDoAgente::ler(LeituraDeArquivo pedido) {
    if (m_soConversa())
        recusar(recusaDeLeitura);
    const QString texto = lerTexto(conferido(m_pasta, pedido.caminho));
    co_return QJsonObject{{"content"_L1, trechoDeLinhas(texto, pedido.linha, pedido.limite)}};
}

QCoro::Task<QJsonObject> ArquivosDoAgente::gravar(GravacaoDeArquivo pedido) {
    if (m_soConversa())
        recusar(recusaDeEscrita);
    const PastaDoProjeto::Arquivo arquivo = conferido(m_pasta, pedido.caminho);
    // A project folder not made yet is made with the file, as the file's other folders are.
    QDir().mkpath(arquivo.raiz);
    try {
        Plataforma::gravarConfinado(arquivo.raiz, arquivo.relativo, pedido.conteudo.toUtf8());
    } catch (const ErroArquivo& e) {
        recusarFalha(e);
    }
    co_return QJsonObject{};
}
