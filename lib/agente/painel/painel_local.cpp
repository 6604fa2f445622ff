#include "agente/painel/painel_local.h"

#include "agente/motor/motor.h"
#include "agente/painel/resposta_do_painel.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/arquivos.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/sorteio.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/leitura_json.h"
#include "nucleo/sessao_app.h"

#include <QDir>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kTamanhoDoToken = 20;
// Bodies are small JSON objects; anything larger is refused before it is decoded.
constexpr qsizetype kLimiteDoCorpo = 1024 * 1024;
const QByteArray kCabecalhoDoToken = "x-tolvendo";

PainelLocal* g_painel = nullptr;

// The token header's value; "" when missing. Sent more than once it fails the request: which
// copy a server keeps is its own choice, and a check must never pass on a guess.
QString valorDoToken(const QList<QPair<QByteArray, QByteArray>>& cabecalhos) {
    std::optional<QByteArray> valor;
    for (const auto& [nome, v] : cabecalhos) {
        if (nome.compare(kCabecalhoDoToken, Qt::CaseInsensitive) != 0)
            continue;
        if (valor)
            throw ErroFormato(u"cabeçalho x-tolvendo repetido"_s);
        valor = v;
    }
    return valor ? QString::fromUtf8(*valor) : QString();
}

JsonOrdenado ok() {
    return JsonOrdenado::objeto().com(u"ok"_s, true);
}

// Carried by every reply.
const QList<QPair<QByteArray, QByteArray>> kCabecalhosDeSeguranca{
    {"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"}, {"Referrer-Policy", "no-referrer"}};

// A failure reply written by the layer in front of the server, as the router writes one.
PortariaHttp::Resposta recusa(int status, const QString& erro) {
    PortariaHttp::Resposta r{
        status, kCabecalhosDeSeguranca,
        JsonOrdenado::objeto().com(u"ok"_s, false).com(u"erro"_s, erro).compacto()};
    r.cabecalhos.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

// A body field "as text": missing or null gives "", a number its decimal text.
QString comoTexto(const QJsonObject& corpo, const QString& chave) {
    return LerJson::texto(corpo, chave, QString());
}

bool esforcoConhecido(const QString& esforco) {
    return esforco == u"auto"_s || esforco == u"curto"_s || esforco == u"medio"_s ||
           esforco == u"fundo"_s;
}

// The question object's keys, appended to `alvo` in their order.
void chavesDaPergunta(JsonOrdenado& alvo, const PedidoPermissao& pergunta) {
    JsonOrdenado opcoes = JsonOrdenado::lista();
    for (const OpcaoPermissao& o : pergunta.opcoes())
        opcoes.mais(JsonOrdenado::objeto()
                        .com(u"id"_s, o.id)
                        .com(u"nome"_s, o.nome)
                        .com(u"tipo"_s, o.tipo));
    const auto ouNulo = [](const std::optional<QString>& t) {
        return t ? JsonOrdenado(*t) : JsonOrdenado(QJsonValue::Null);
    };
    alvo.com(u"titulo"_s, pergunta.titulo())
        .com(u"descricao"_s, ouNulo(pergunta.descricao()))
        .com(u"comando"_s, ouNulo(pergunta.comando()))
        .com(u"opcoes"_s, std::move(opcoes));
}

} // namespace

void debugPainel(const QString& texto) {
    anotarDiagnostico(u"painel: "_s + texto);
}

PainelLocal::PainelLocal(std::unique_ptr<QHttpServer> servidor, PortariaHttp* portaria,
                         QString token)
    : m_servidor(std::move(servidor)), m_portaria(portaria), m_porta(portaria->serverPort()),
      m_token(std::move(token)) {}

PainelLocal::~PainelLocal() = default;

QString PainelLocal::arquivoDoEndereco() {
    return QDir(Ambiente::pastaCasa()).filePath(u".tolvendo/painel.json"_s);
}

QCoro::Task<PainelLocal*> PainelLocal::iniciar() {
    if (g_painel)
        co_return g_painel;
    auto servidor = std::make_unique<QHttpServer>();
    // The server reads a whole body before any handler runs and holds every connection it is
    // given: connections reach it only through this layer, which bounds both.
    auto* portaria = new PortariaHttp(servidor.get());
    PortariaHttp::Limites limites;
    limites.corpo = kLimiteDoCorpo;
    portaria->definirLimites(limites);
    if (!portaria->listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw Erro(u"painel"_s, u"a porta local não abriu"_s);
    servidor->bind(portaria);
    // Made and kept before the first wait, so a second call meanwhile gets this one.
    g_painel = new PainelLocal(std::move(servidor), portaria, _sorteio());
    PainelLocal* painel = g_painel;
    portaria->definirTriagem(
        [painel](const PortariaHttp::Pedido& pedido, PortariaHttp::Problema problema) {
            return painel->_triagem(pedido, problema);
        });
    // Every request, whatever its path or method, goes through the router.
    painel->m_servidor->setMissingHandler(
        [painel](const QHttpServerRequest& pedido, QHttpServerResponder&& responder) {
            painel->m_portaria->atendido(responder.socket());
            // The request object lives only during this call: everything is copied out.
            Pedido copia{pedido.url().path(), pedido.query(), pedido.headers(), pedido.body()};
            auto resposta = std::make_shared<RespostaDoPainel>(std::move(responder));
            rodarSolto(painel->_atender(std::move(copia), std::move(resposta)), u"painel"_s);
        });
    auto vivo = guarda(painel);
    co_await painel->_anunciar();
    if (!vivo)
        co_return nullptr;
    co_return painel;
}

void PainelLocal::descartar() {
    delete std::exchange(g_painel, nullptr);
}

QString PainelLocal::_sorteio() {
    return sorteioAlfanumerico(kTamanhoDoToken);
}

QCoro::Task<> PainelLocal::_anunciar() {
    try {
        const QByteArray conteudo = JsonOrdenado::objeto()
                                        .com(u"porta"_s, static_cast<int>(m_porta))
                                        .com(u"token"_s, m_token)
                                        .compacto();
        // Owner-only before the token is written; a write the disk refuses leaves the old file.
        gravarInteiro(arquivoDoEndereco(), conteudo, Sigilo::segredo);
    } catch (const std::exception& e) {
        debugPainel(u"não anunciou o endereço: "_s + textoDoErro(e));
    }
    co_return;
}

std::optional<PortariaHttp::Resposta> PainelLocal::_triagem(const PortariaHttp::Pedido& pedido,
                                                            PortariaHttp::Problema problema) const {
    using Problema = PortariaHttp::Problema;
    // Where the token would be was never read whole.
    if (problema == Problema::cabecalhoGrande)
        return recusa(PortariaHttp::statusDe(problema), u"cabeçalho grande demais"_s);
    // The router's own checks, in its order, on the header block alone: the body of a request
    // without the token is never read, nor one declared over the cap.
    try {
        if (!_autorizado(valorDoToken(pedido.cabecalhos), m_token))
            return recusa(403, u"sem token"_s);
    } catch (const std::exception& e) {
        debugPainel(u"atendeu com erro: "_s + textoDoErro(e));
        return recusa(500, u"falhou dentro do app"_s);
    }
    switch (problema) {
    case Problema::corpoGrande:
        // The client's doing, not a failure of the app: told as such, and kept out of the log.
        return recusa(PortariaHttp::statusDe(problema), u"corpo grande demais"_s);
    case Problema::malformado:
        return recusa(PortariaHttp::statusDe(problema), u"pedido malformado"_s);
    case Problema::semTamanho:
        return recusa(PortariaHttp::statusDe(problema), u"corpo sem tamanho"_s);
    default:
        return std::nullopt;
    }
}

bool PainelLocal::_autorizado(const QString& valor, const QString& token) {
    if (valor.size() != token.size())
        return false;
    // Every position is visited whatever came before, so the time taken says nothing about
    // how much of the token was right.
    char16_t diferenca = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        diferenca |= valor.at(i).unicode() ^ token.at(i).unicode();
    return diferenca == 0;
}

QJsonObject PainelLocal::_corpo(const QByteArray& bytes) {
    // A declared length over the cap was refused before the body came; this checks what
    // arrived.
    if (bytes.size() > kLimiteDoCorpo)
        throw ErroFormato(u"corpo grande demais"_s);
    if (bytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8(bytes);
    if (utf8.hasError())
        throw ErroFormato(u"corpo não é UTF-8"_s);
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError)
        throw ErroFormato(u"corpo não é JSON: "_s + erro.errorString());
    return doc.isObject() ? doc.object() : QJsonObject();
}

JsonOrdenado PainelLocal::_perguntaJson(const PedidoPermissao& pergunta) {
    JsonOrdenado r = JsonOrdenado::objeto();
    chavesDaPergunta(r, pergunta);
    return r;
}

QCoro::Task<> PainelLocal::_atender(Pedido pedido, std::shared_ptr<RespostaDoPainel> resposta) {
    for (const auto& [nome, valor] : kCabecalhosDeSeguranca)
        resposta->definirCabecalho(nome, valor);
    try {
        if (!_autorizado(valorDoToken(pedido.cabecalhos), m_token)) {
            resposta->falha(403, u"sem token"_s);
            co_return;
        }
        co_await _rota(pedido, resposta);
    } catch (const std::exception& e) {
        debugPainel(u"atendeu com erro: "_s + textoDoErro(e));
        try {
            resposta->falha(500, u"falhou dentro do app"_s);
        } catch (...) {
            // The headers had already gone out: nothing more can be said.
        }
    }
}

QCoro::Task<> PainelLocal::_rota(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta) {
    const QString& caminho = pedido.caminho;
    if (caminho == u"/ping"_s)
        resposta->json(200, ok());
    else if (caminho == u"/estado"_s)
        resposta->json(200, _estado());
    else if (caminho == u"/mensagem"_s)
        co_await _mensagem(pedido, resposta);
    else if (caminho == u"/responder"_s)
        _responder(pedido, *resposta);
    else if (caminho == u"/parar"_s)
        co_await _parar(resposta);
    else if (caminho == u"/nova"_s)
        co_await _nova(resposta);
    else if (caminho == u"/conversas"_s)
        co_await _listar(resposta);
    else if (caminho == u"/conversa"_s)
        co_await _ler(pedido, resposta);
    else if (caminho == u"/abrir"_s)
        co_await _abrir(pedido, resposta);
    else
        resposta->falha(404, u"rota desconhecida"_s);
}

JsonOrdenado PainelLocal::_estado() const {
    const Motor* motor = m_trabalho ? &m_trabalho->motor() : nullptr;
    const QString nivel = Guardar::lerTextoJa(u"nivel"_s).value_or(u"auto"_s);
    const QString esforco =
        Guardar::lerTextoJa(u"esforco"_s).value_or(ConfigRemota::atual().esforcoPadrao());
    JsonOrdenado r = JsonOrdenado::objeto();
    r.com(u"ok"_s, true)
        .com(u"app"_s, ConfigRemota::atual().marca())
        .com(u"pareado"_s, SessaoApp::eu().pareado())
        .com(u"trabalhando"_s, m_ocupado || (m_trabalho && m_trabalho->trabalhando()))
        .com(u"motor"_s, motor ? nomeDoEstado(motor->estado()) : u"fechado"_s)
        .com(u"projeto"_s, m_trabalho ? m_trabalho->projeto()->id : QString())
        .com(u"nivel"_s, nivel)
        .com(u"esforco"_s, esforco)
        .com(u"pergunta"_s,
             m_pergunta ? _perguntaJson(*m_pergunta) : JsonOrdenado(QJsonValue::Null))
        .com(u"resposta"_s, motor ? motor->respostaAtual() : QString());
    return r;
}

QCoro::Task<> PainelLocal::_mensagem(const Pedido& pedido,
                                     std::shared_ptr<RespostaDoPainel> resposta) {
    const QJsonObject corpo = _corpo(pedido.corpo);
    const QString texto = comoTexto(corpo, u"texto"_s).trimmed();
    if (texto.isEmpty()) {
        resposta->falha(400, u"mensagem vazia"_s);
        co_return;
    }
    // Checked and set in one step, before anything is awaited: one panel turn at a time.
    if (m_ocupado) {
        resposta->falha(409, u"já existe um turno em andamento"_s);
        co_return;
    }
    m_ocupado = true;
    auto vivo = guarda(this);

    TrabalhoPtr trabalho;
    try {
        ProjetoLocalPtr conversa;
        if (m_trabalho)
            conversa = m_trabalho->projeto();
        else
            conversa = co_await Projetos::eu().assistente();
        // As the project screen does when it opens a project: the stored history comes first,
        // so the new exchange follows it instead of replacing it.
        if (conversa->mensagens.isEmpty())
            co_await Projetos::eu().carregarConversa(conversa);
        trabalho = Trabalhos::eu().de(conversa);
        trabalho->entrar();
        if (vivo)
            m_trabalho = trabalho;
        resposta->abrirFluxo();
    } catch (...) {
        if (vivo)
            m_ocupado = false;
        if (trabalho)
            trabalho->sair();
        throw;
    }

    // Every event of the engine, as it happens; the context object ends the connection with
    // this frame.
    QObject ouvinte;
    Motor& motor = trabalho->motor();
    // A turn the window started is not this stream's: the request joins it and the stream
    // ends with "fim" at once, without the window's reply as a "fala".
    const bool daJanela = trabalho->trabalhando();
    QString ultimaResposta;
    // Held, not just compared by address: a new question could take a freed one's place.
    PedidoPermissaoPtr ultimaPergunta;
    if (!daJanela)
        QObject::connect(
            &motor, &Motor::mudou, &ouvinte,
            [&motor, &ultimaResposta, &ultimaPergunta, resposta, painel = QPointer(this)] {
                const QString atual = motor.respostaAtual();
                if (atual != ultimaResposta) {
                    ultimaResposta = atual;
                    resposta->evento(
                        JsonOrdenado::objeto().com(u"tipo"_s, u"fala"_s).com(u"texto"_s, atual));
                }
                const PedidoPermissaoPtr pergunta = motor.pedidoPermissao();
                if (pergunta && pergunta != ultimaPergunta) {
                    ultimaPergunta = pergunta;
                    if (painel)
                        painel->m_pergunta = pergunta;
                    JsonOrdenado evento = JsonOrdenado::objeto().com(u"tipo"_s, u"pergunta"_s);
                    chavesDaPergunta(evento, *pergunta);
                    resposta->evento(evento);
                }
            },
            Qt::DirectConnection);

    const QString nivel = Guardar::lerTextoJa(u"nivel"_s).value_or(u"auto"_s);
    QString esforco = comoTexto(corpo, u"esforco"_s).trimmed();
    if (!esforcoConhecido(esforco))
        esforco = Guardar::lerTextoJa(u"esforco"_s).value_or(ConfigRemota::atual().esforcoPadrao());

    try {
        co_await trabalho->enviar(texto, nivel, esforco);
        resposta->evento(JsonOrdenado::objeto()
                             .com(u"tipo"_s, u"fim"_s)
                             .com(u"texto"_s, trabalho->motor().respostaAtual()));
    } catch (const std::exception& e) {
        resposta->evento(
            JsonOrdenado::objeto().com(u"tipo"_s, u"erro"_s).com(u"texto"_s, textoDoErro(e)));
    } catch (...) {
        resposta->evento(JsonOrdenado::objeto()
                             .com(u"tipo"_s, u"erro"_s)
                             .com(u"texto"_s, u"falha desconhecida"_s));
    }

    QObject::disconnect(&motor, nullptr, &ouvinte, nullptr);
    if (vivo) {
        m_pergunta.reset();
        m_ocupado = false;
    }
    trabalho->sair();
    resposta->fechar();
}

void PainelLocal::_responder(const Pedido& pedido, RespostaDoPainel& resposta) {
    const QString opcao = comoTexto(_corpo(pedido.corpo), u"opcao"_s).trimmed();
    if (!m_pergunta) {
        resposta.falha(409, u"o agente não está esperando resposta"_s);
        return;
    }
    bool oferecida = false;
    for (const OpcaoPermissao& o : m_pergunta->opcoes())
        oferecida = oferecida || o.id == opcao;
    if (!oferecida) {
        resposta.falha(400, u"opção desconhecida"_s);
        return;
    }
    // Answered once: a question answered in the window first keeps that answer.
    m_pergunta->responder(opcao);
    m_pergunta.reset();
    resposta.json(200, ok());
}

QCoro::Task<> PainelLocal::_parar(std::shared_ptr<RespostaDoPainel> resposta) {
    // The job's queue is left alone: only the running turn stops.
    if (TrabalhoPtr trabalho = m_trabalho)
        co_await trabalho->motor().cancelar();
    resposta->json(200, ok());
}
