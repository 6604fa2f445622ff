#include "voz/sessao_voz.h"

#include "base/assincrono.h"
#include "base/relogio.h"
#include "base/saturado.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QWebSocket>

// What the service sends on the voice socket, and the answers to its tool calls.

using namespace Qt::Literals::StringLiterals;

namespace {

// The tools of the service's model and their fixed answers, in this order.
const QList<std::pair<QString, QString>>& respostasFixas() {
    static const QList<std::pair<QString, QString>> respostas{
        {u"gerar_app"_s, u"Projeto criado. A tela de construção vai abrir agora."_s},
        {u"pedir_mudanca"_s, u"Pedido enviado ao construtor. Ele começa agora."_s}};
    return respostas;
}

std::optional<QString> respostaFixa(const QString& ferramenta) {
    for (const auto& [nome, resposta] : respostasFixas())
        if (nome == ferramenta)
            return resposta;
    return std::nullopt;
}

// The service's end reasons that end the session; any other only shows its message.
bool motivoDeFim(const QString& motivo) {
    static const QStringList motivos{u"creditos"_s, u"limite"_s, u"plano"_s, u"tempo"_s,
                                     u"provedor"_s};
    return motivos.contains(motivo);
}

QJsonObject mapa(const QJsonObject& o, const QString& chave) {
    return o.value(chave).toObject();
}

bool ehMapa(const QJsonObject& o, const QString& chave) {
    return o.value(chave).isObject();
}

} // namespace

void SessaoVoz::_receberWs(QWebSocket* ws, const QByteArray& dados, bool binario) {
    if (ws != m_ws || encerrada)
        return;
    if (binario) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString texto = utf8.decode(dados);
        if (utf8.hasError()) {
            qInfo("voz: mensagem que não é JSON: UTF-8 inválido");
            return;
        }
    }
    QJsonParseError erroJson{};
    const QJsonDocument doc = QJsonDocument::fromJson(dados, &erroJson);
    if (erroJson.error != QJsonParseError::NoError) {
        qInfo("voz: mensagem que não é JSON: %s", qPrintable(erroJson.errorString()));
        return;
    }
    if (!doc.isObject())
        return;
    _tratar(doc.object());
    _notificar();
}

void SessaoVoz::_tratar(const QJsonObject& m) {
    if (!LerJson::ausente(m.value(u"setupComplete"_s)) && m_ws) {
        pronto = true;
        jaCumprimentou = true;
        nota.reset();
        const std::deque<QByteArray> esperando = std::exchange(fila, {});
        for (const QByteArray& texto : esperando)
            m_ws->sendTextMessage(QString::fromUtf8(texto));
        ultimaAtividade = Relogio::agora();
        _mudarEstado(EstadoVoz::parado);
    }

    if (ehMapa(m, u"sessionResumptionUpdate"_s)) {
        const QJsonObject r = mapa(m, u"sessionResumptionUpdate"_s);
        const QJsonValue handle = r.value(u"newHandle"_s);
        if (r.value(u"resumable"_s) == QJsonValue(true) && handle.isString() &&
            !handle.toString().isEmpty())
            retomar = handle.toString();
    }

    if (!LerJson::ausente(m.value(u"goAway"_s))) {
        _fecharWs();
        rodarSolto(_conectarSessao(), u"voz"_s);
    }

    if (ehMapa(m, u"toolCall"_s)) {
        const QJsonArray chamadas = mapa(m, u"toolCall"_s).value(u"functionCalls"_s).toArray();
        for (const QJsonValue& chamada : chamadas)
            if (chamada.isObject())
                _ferramenta(chamada.toObject());
    }

    const bool temExtensao = ehMapa(m, u"qv"_s);
    if (temExtensao)
        _extensao(mapa(m, u"qv"_s));
    else if (ehMapa(m, u"serverContent"_s))
        _conteudo(mapa(m, u"serverContent"_s));
}

void SessaoVoz::_extensao(const QJsonObject& qv) {
    if (ehMapa(qv, u"pedido"_s) && obra) {
        const QJsonObject pedido = mapa(qv, u"pedido"_s);
        const QString id = LerJson::ausente(pedido.value(u"id"_s))
                               ? QString()
                               : textoDeJson(pedido.value(u"id"_s));
        if (obra->id.isEmpty() || obra->id == id) {
            const QString texto = LerJson::texto(pedido, u"texto"_s, QString()).trimmed();
            if (!texto.isEmpty())
                obra->textoFinal = texto;
        }
    }
    if (ehMapa(qv, u"debito"_s)) {
        const QJsonValue milli = mapa(qv, u"debito"_s).value(u"creditos_milli"_s);
        // The reading stops at the ends of the integer range, and so does the sum: whatever
        // the service sends, the count never wraps around.
        if (milli.isDouble())
            creditosMilli = Saturado::soma(creditosMilli, LerJson::paraInteiro(milli));
    }
    const QJsonValue fimDoServico = qv.value(u"fim"_s);
    if (!LerJson::ausente(fimDoServico)) {
        const QString motivo = textoDeJson(fimDoServico);
        const QString mensagem = LerJson::texto(qv, u"mensagem"_s, QString());
        if (motivoDeFim(motivo)) {
            _terminar(motivo, mensagem);
        } else if (mensagem.isEmpty()) {
            nota.reset();
        } else {
            nota = mensagem;
        }
    }
}

void SessaoVoz::_conteudo(const QJsonObject& c) {
    if (c.value(u"interrupted"_s) == QJsonValue(true)) {
        m_altoFalante->calar();
        novoTrechoVoce = true;
        novoTrechoOrvi = true;
    }

    const QJsonArray partes = mapa(c, u"modelTurn"_s).value(u"parts"_s).toArray();
    for (const QJsonValue& parte : partes) {
        const QJsonObject dadosEmLinha = parte.toObject().value(u"inlineData"_s).toObject();
        const QJsonValue dados = dadosEmLinha.value(u"data"_s);
        if (!dados.isString() || dados.toString().isEmpty())
            continue;
        const auto decodificado = QByteArray::fromBase64Encoding(
            dados.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decodificado) {
            qInfo("voz: áudio ilegível: Base64 inválido");
        } else {
            try {
                m_altoFalante->tocar(*decodificado);
            } catch (const std::exception& e) {
                qInfo("voz: áudio ilegível: %s", e.what());
            }
        }
        ultimaAtividade = Relogio::agora();
    }

    const QJsonValue ouvido = mapa(c, u"inputTranscription"_s).value(u"text"_s);
    if (ouvido.isString() && !ouvido.toString().isEmpty()) {
        if (novoTrechoVoce)
            textoVoce.clear();
        textoVoce += ouvido.toString();
        novoTrechoVoce = false;
        novoTrechoOrvi = true;
    }
    const QJsonValue dito = mapa(c, u"outputTranscription"_s).value(u"text"_s);
    if (dito.isString() && !dito.toString().isEmpty()) {
        if (novoTrechoOrvi)
            textoOrvi.clear();
        textoOrvi += dito.toString();
        novoTrechoOrvi = false;
        novoTrechoVoce = true;
    }

    if (c.value(u"turnComplete"_s) == QJsonValue(true)) {
        m_altoFalante->encerrarTurno();
        novoTrechoVoce = true;
        novoTrechoOrvi = true;
        if (obra)
            ++obra->turnos;
    }
}

// One session takes at most one spoken request: a second known call is left unanswered.
void SessaoVoz::_ferramenta(const QJsonObject& chamada) {
    const QString nome = LerJson::texto(chamada, u"name"_s, QString());
    const QJsonValue id = chamada.value(u"id"_s);
    const std::optional<QString> resposta = respostaFixa(nome);
    if (!resposta) {
        _responder(id, nome, u"Ferramenta desconhecida: "_s + nome);
        return;
    }
    if (obra)
        return;
    const QJsonValue args = chamada.value(u"args"_s);
    const QString pedido = args.isObject()
                               ? LerJson::texto(args.toObject(), u"pedido"_s, QString()).trimmed()
                               : QString();
    if (pedido.isEmpty())
        return;
    ObraDeVoz nova;
    nova.pedido = pedido;
    nova.inicio = Relogio::agora();
    nova.id = LerJson::ausente(id) ? QString() : textoDeJson(id);
    obra = nova;
    _responder(id, nome, *resposta);
    ultimaAtividade = Relogio::agora();
    _mudarEstado(EstadoVoz::trabalhando);
}

void SessaoVoz::_responder(const QJsonValue& id, const QString& nome, const QString& resultado) {
    QJsonObject resposta{{u"name"_s, nome},
                         {u"response"_s, QJsonObject{{u"resultado"_s, resultado}}}};
    // The id goes back as it came: a number stays a number.
    if (!id.isUndefined())
        resposta.insert(u"id"_s, id);
    _enviar({{u"toolResponse"_s, QJsonObject{{u"functionResponses"_s, QJsonArray{resposta}}}}});
}
