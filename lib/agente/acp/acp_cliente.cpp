#include "agente/acp/acp_cliente.h"

#include "base/assincrono.h"
#include "base/leitor_json.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <cmath>
#include <optional>

using namespace Qt::Literals::StringLiterals;

// One request of ours waiting for its response. The completer resumes the caller through the
// event queue, never from inside the framing loop, so a caller that reacts by sending,
// stopping or deleting the client cannot pull the loop's state from under it.
struct AcpCliente::Pendente {
    QString metodo;
    Completador<QJsonValue> resposta;
    QPointer<QTimer> limite;

    void concluir(QJsonValue resultado) {
        pararRelogio();
        resposta.concluir(std::move(resultado));
    }
    void falhar(const AcpErro& erro) {
        pararRelogio();
        resposta.falhar(std::make_exception_ptr(erro));
    }
    void pararRelogio() {
        if (limite)
            limite->deleteLater();
    }
};

namespace {

// Compact JSON of any value (QJsonDocument holds only objects and arrays).
QByteArray jsonDe(const QJsonValue& v) {
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray envolto = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return envolto.mid(1, envolto.size() - 2);
}

// A message with its keys in the order peers and logs read best: "jsonrpc", "id", "method",
// then "params", "result" or "error". QJsonObject would sort them alphabetically. The values
// are given as compact JSON.
QByteArray linhaJson(std::initializer_list<std::pair<QByteArrayView, QByteArray>> campos) {
    QByteArray s = R"({"jsonrpc":"2.0")";
    for (const auto& [nome, valor] : campos) {
        s += ",\"";
        s += nome;
        s += "\":";
        s += valor;
    }
    s += "}\n";
    return s;
}

// The id of a response as one of our integers: a JSON integer as it is, any other value
// through its text form; -1 when that is not a number.
qint64 idDaResposta(const QJsonValue& v) {
    if (v.isDouble())
        return v.toInteger(-1);
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }
    return -1;
}

QString textoDaMensagem(const QJsonValue& v) {
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return QString();
    return QString::fromUtf8(jsonDe(v));
}

// An error's "code" read as a number and truncated; -32000 when absent or unusable.
qint64 codigoDoErro(const QJsonValue& v) {
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d) || std::abs(d) >= 9.2e18)
        return AcpErro::falha;
    return qint64(std::trunc(d));
}

// Standard error held while waiting for a line feed, in characters.
constexpr qsizetype limiteDoErroIncompleto = AcpCliente::tamanhoDaLinhaDeErro;

QString semBrancosNoFim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

AcpAviso AcpAviso::deTexto(QString metodo, QByteArray paramsJson) {
    AcpAviso a;
    a.metodo = std::move(metodo);
    a.m_json = std::move(paramsJson);
    if (a.m_json.isEmpty())
        a.m_params.emplace();
    return a;
}

const QJsonObject& AcpAviso::params() const {
    if (!m_params)
        m_params = QJsonDocument::fromJson(m_json).object();
    return *m_params;
}

AcpCliente::AcpCliente(std::unique_ptr<AcpTransporte> transporte,
                       std::function<void(const QString&)> log, QObject* pai)
    : QObject(pai), m_transporte(std::move(transporte)), m_log(std::move(log)) {
    if (!m_log)
        m_log = [](const QString&) {};
    AcpTransporte* t = m_transporte.get();
    connect(t, &AcpTransporte::saida, this, &AcpCliente::receber);
    connect(t, &AcpTransporte::erroDoPeer, this, &AcpCliente::lerErro);
    connect(t, &AcpTransporte::acabou, this, &AcpCliente::morreu);
    connect(t, &AcpTransporte::anotar, this, [this](const QString& linha) { m_log(linha); });
}

AcpCliente::~AcpCliente() {
    // The transport goes with the client; nothing it says on the way may reach a half-gone
    // client.
    m_transporte->disconnect(this);
    m_rodando = false;
    // Callers still awaiting a response get a failure rather than waiting forever.
    falharPendentes(u"o agente terminou"_s);
}

qint64 AcpCliente::pid() const {
    return m_transporte->pid();
}

QCoro::Task<> AcpCliente::iniciar() {
    if (m_abrindo || m_rodando || m_morto)
        throw AcpErro(AcpErro::falha, u"o agente já foi iniciado"_s);
    auto vivo = guarda(this);
    m_abrindo = true;
    std::optional<AcpErro> falha;
    try {
        co_await m_transporte->abrir();
    } catch (const AcpErro& e) {
        falha = e;
    } catch (const std::exception& e) {
        falha.emplace(AcpErro::falha, u"não deu para iniciar o agente: "_s + textoDoErro(e));
    }
    if (!vivo)
        co_return;
    m_abrindo = false;
    if (falha)
        throw *falha;
    if (m_morto)
        co_return; // it started and already ended: its death has been reported
    m_rodando = true;
}

QCoro::Task<> AcpCliente::apresentar() {
    const QJsonObject params{
        {u"protocolVersion"_s, 1},
        {u"clientCapabilities"_s,
         QJsonObject{{u"fs"_s, QJsonObject{{u"readTextFile"_s, true}, {u"writeTextFile"_s, true}}},
                     {u"terminal"_s, true}}}};
    co_await chamar(u"initialize"_s, params);
}

QCoro::Task<QJsonObject> AcpCliente::chamar(QString metodo, QJsonObject params,
                                            std::chrono::milliseconds limite) {
    const QJsonValue resultado = co_await enviarPedido(std::move(metodo), jsonDe(params), limite);
    co_return resultado.isObject() ? resultado.toObject() : QJsonObject();
}

QCoro::Task<QJsonValue> AcpCliente::pedir(QString metodo, JsonOrdenado params,
                                          std::chrono::milliseconds limite) {
    return enviarPedido(std::move(metodo), params.compacto(), limite);
}

QCoro::Task<QJsonValue> AcpCliente::enviarPedido(QString metodo, QByteArray params,
                                                 std::chrono::milliseconds limite) {
    // A coroutine: this throw reaches the caller through the task, not through its stack.
    if (!m_rodando)
        throw AcpErro(AcpErro::falha, u"o agente não está rodando"_s);

    const qint64 id = m_proximoId++;
    auto p = std::make_shared<Pendente>();
    p->metodo = metodo;
    m_pendentes.insert(id, p);

    auto* relogio = new QTimer(this);
    relogio->setSingleShot(true);
    connect(relogio, &QTimer::timeout, this, [this, id, fraco = std::weak_ptr<Pendente>(p)] {
        auto p = fraco.lock();
        if (!p || m_pendentes.value(id) != p)
            return;
        m_pendentes.remove(id);
        p->falhar(AcpErro(AcpErro::falha, u"o agente não respondeu a "_s + p->metodo));
    });
    p->limite = relogio;
    relogio->start(int(std::clamp<qint64>(limite.count(), 0, INT_MAX)));

    escrever(linhaJson(
        {{"id", QByteArray::number(id)}, {"method", jsonDe(metodo)}, {"params", params}}));

    // Only the request's own completer is touched from here on: the client may be gone.
    const Completador<QJsonValue> resposta = p->resposta;
    p.reset();
    co_return co_await resposta;
}

void AcpCliente::avisar(const QJsonObject& params) {
    escrever(linhaJson({{"method", jsonDe(u"session/cancel"_s)}, {"params", jsonDe(params)}}));
}

void AcpCliente::quando(const QString& metodo, Manipulador m) {
    m_manipuladores.insert(metodo, std::move(m));
}

QCoro::Task<> AcpCliente::encerrar() {
    // Marked before the input closes: the agent may be gone within milliseconds of that.
    m_encerramentoPedido = true;
    m_rodando = false;
    co_await m_transporte->encerrar();
}

QCoro::Task<> AcpCliente::fechar() {
    auto vivo = guarda(this);
    co_await encerrar();
    if (vivo)
        m_fechado = true;
}

void AcpCliente::receber(const QByteArray& bytes) {
    if (m_morto)
        return;
    qsizetype inicio = 0;
    while (inicio < bytes.size()) {
        const qsizetype fimDeLinha = bytes.indexOf('\n', inicio);
        if (m_descartando) {
            if (fimDeLinha < 0)
                return;
            m_descartando = false;
            inicio = fimDeLinha + 1;
            continue;
        }
        const qsizetype tamanho = (fimDeLinha < 0 ? bytes.size() : fimDeLinha) - inicio;
        if (m_buffer.size() + tamanho > m_limiteDeLinha) {
            m_log(u"linha do agente com mais de %1 bytes descartada"_s.arg(m_limiteDeLinha));
            m_buffer = QByteArray(); // gives the memory back
            if (fimDeLinha < 0) {
                m_descartando = true;
                return;
            }
            inicio = fimDeLinha + 1;
            continue;
        }
        if (fimDeLinha < 0) {
            m_buffer.append(bytes.constData() + inicio, tamanho);
            return;
        }
        if (m_buffer.isEmpty()) {
            // The whole line is in this read: parsed where it lies, without a copy.
            processarLinha(QByteArray::fromRawData(bytes.constData() + inicio, tamanho));
        } else {
            m_buffer.append(bytes.constData() + inicio, tamanho);
            processarLinha(std::exchange(m_buffer, QByteArray()));
        }
        inicio = fimDeLinha + 1;
    }
}

void AcpCliente::processarLinha(const QByteArray& bytes) {
    // Nearly every line is a notification: read in one pass, its params kept as text.
    if (lerAvisoDireto(bytes))
        return;
    // Any other line that is a JSON object in valid UTF-8 is parsed straight from the bytes. The
    // parser rejects invalid UTF-8, so only a line it refuses needs the slower look below.
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &erro);
    if (erro.error == QJsonParseError::NoError) {
        if (doc.isObject())
            despachar(doc.object());
        return; // an array: not a message
    }

    QStringDecoder decodificador(QStringDecoder::Utf8);
    const QString linha = decodificador.decode(bytes);
    const bool utf8Ruim = decodificador.hasError();
    if (utf8Ruim)
        m_log(u"stdout: UTF-8 inválido na saída do agente"_s);
    if (linha.trimmed().isEmpty())
        return;

    if (utf8Ruim) {
        // Invalid bytes inside a text become U+FFFD, so the message still counts.
        const QJsonDocument consertado = QJsonDocument::fromJson(linha.toUtf8(), &erro);
        if (erro.error == QJsonParseError::NoError) {
            if (consertado.isObject())
                despachar(consertado.object());
            return;
        }
    }
    // Valid JSON that is not an object (a bare number or text) is dropped without a word.
    QJsonParseError comoValor{};
    QJsonDocument::fromJson("[" + (utf8Ruim ? linha.toUtf8() : bytes) + "]", &comoValor);
    if (comoValor.error == QJsonParseError::NoError)
        return;
    m_log(linha.size() > 400 ? linha.left(400) + u"…"_s : linha);
}

bool AcpCliente::lerAvisoDireto(QByteArrayView linha) {
    LeitorJson leitor(linha);
    if (!leitor.abrirObjeto())
        return false;
    bool temMetodo = false;
    qsizetype deParams = -1;
    qsizetype ateParams = -1;
    QByteArrayView chave;
    while (leitor.proximaChave(chave)) {
        if (chave == "method") {
            if (temMetodo || !leitor.lerTexto(m_metodoLido))
                return false;
            temMetodo = true;
        } else if (chave == "params") {
            if (deParams >= 0 || leitor.proximo() != LeitorJson::Tipo::objeto)
                return false;
            deParams = leitor.posicao(linha);
            if (!leitor.pular())
                return false;
            ateParams = leitor.posicao(linha);
        } else if (chave == "id") {
            return false; // requests and responses: the general path
        } else if (!leitor.pular()) {
            return false;
        }
    }
    if (!temMetodo || !leitor.noFim())
        return false;
    if (m_fechado)
        return true;
    if (m_metodoLido != m_ultimoMetodo)
        m_ultimoMetodo = QString(m_metodoLido.constData(), m_metodoLido.size());
    publicar(AcpAviso::deTexto(
        m_ultimoMetodo,
        deParams < 0 ? QByteArray() : QByteArray(linha.data() + deParams, ateParams - deParams)));
    return true;
}

void AcpCliente::despachar(const QJsonObject& msg) {
    // "method" is read through the CBOR view of the same data, cheaper per key: a streamed turn
    // is thousands of notifications.
    const QCborValue metodo = QCborMap::fromJsonObject(msg).value(u"method"_s);
    if (metodo.isString()) {
        const QJsonValue id = msg.value(u"id"_s);
        const QJsonValue bruto = msg.value(u"params"_s);
        const QJsonObject params = bruto.isObject() ? bruto.toObject() : QJsonObject();
        const QString nome = metodo.toString();
        if (!id.isUndefined() && !id.isNull()) {
            // Started from the event queue: handlers run beside each other, never inside
            // this loop. Notifications after it go out after it.
            m_lote.reset();
            QMetaObject::invokeMethod(
                this,
                [this, id, nome, params] {
                    rodarSolto(atender(id, nome, params), u"acp: "_s + nome);
                },
                Qt::QueuedConnection);
            return;
        }
        if (m_fechado)
            return;
        publicar(AcpAviso{nome, params});
        return;
    }
    if (!(metodo.isUndefined() || metodo.isNull()) || !msg.contains(u"id"_s))
        return;
    const QJsonValue id = msg.value(u"id"_s);

    // The caller resumes through the event queue: notifications after this response reach
    // their listeners after it.
    m_lote.reset();
    const qint64 numero = idDaResposta(id);
    const auto p = m_pendentes.take(numero);
    if (!p) {
        m_log(u"resposta sem pedido pendente (id %1) descartada"_s.arg(
            QString::fromUtf8(jsonDe(id))));
        return;
    }
    const QJsonValue erro = msg.value(u"error"_s);
    if (erro.isObject()) {
        const QJsonObject e = erro.toObject();
        p->falhar(
            AcpErro(codigoDoErro(e.value(u"code"_s)), textoDaMensagem(e.value(u"message"_s))));
    } else {
        const QJsonValue resultado = msg.value(u"result"_s);
        p->concluir(resultado.isUndefined() ? QJsonValue() : resultado);
    }
}

QCoro::Task<> AcpCliente::atender(QJsonValue id, QString metodo, QJsonObject params) {
    const Manipulador m = m_manipuladores.value(metodo);
    if (!m) {
        recusar(id, AcpErro(AcpErro::metodoDesconhecido,
                            u"método não implementado neste cliente: "_s + metodo));
        co_return;
    }
    auto vivo = guarda(this);
    QJsonObject resultado;
    std::optional<AcpErro> recusa;
    // The agent reads why in the message; the code is always the generic failure.
    try {
        resultado = co_await m(std::move(params));
    } catch (const AcpErro& e) {
        recusa.emplace(AcpErro::falha, e.mensagem());
    } catch (const std::exception& e) {
        recusa.emplace(AcpErro::falha, textoDoErro(e));
    } catch (...) {
        recusa.emplace(AcpErro::falha, u"erro desconhecido"_s);
    }
    if (!vivo)
        co_return;
    if (recusa)
        recusar(id, *recusa);
    else
        escrever(linhaJson({{"id", jsonDe(id)}, {"result", jsonDe(resultado)}}));
}

void AcpCliente::publicar(AcpAviso a) {
    if (m_lote) {
        m_lote->append(std::move(a));
        return;
    }
    m_lote = std::make_shared<QList<AcpAviso>>();
    m_lote->append(std::move(a));
    QMetaObject::invokeMethod(
        this,
        [this, lote = m_lote] {
            if (m_lote == lote)
                m_lote.reset(); // later notifications start a batch of their own
            auto vivo = guarda(this);
            for (const AcpAviso& a : std::as_const(*lote)) {
                emit aviso(a);
                if (!vivo)
                    return;
            }
        },
        Qt::QueuedConnection);
}

void AcpCliente::recusar(const QJsonValue& id, const AcpErro& recusa) {
    // "code" before "message", as the object is usually read.
    const QByteArray erro = R"({"code":)" + QByteArray::number(recusa.codigoRpc()) +
                            R"(,"message":)" + jsonDe(recusa.mensagem()) + "}";
    escrever(linhaJson({{"id", jsonDe(id)}, {"error", erro}}));
}

void AcpCliente::escrever(const QByteArray& linha) {
    if (!m_rodando)
        return;
    try {
        m_transporte->escrever(linha);
    } catch (const std::exception& e) {
        m_log(u"não deu para escrever no agente: "_s + textoDoErro(e));
    }
}

void AcpCliente::falharPendentes(const QString& mensagem) {
    const auto pendentes = std::exchange(m_pendentes, {});
    for (const auto& p : pendentes)
        p->falhar(AcpErro(AcpErro::falha, mensagem));
}

void AcpCliente::lerErro(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // Lines are cut where their line feed is, not where a read happened to end.
    m_erroIncompleto += m_decodErro.decode(bytes);
    qsizetype inicio = 0;
    for (qsizetype fim; (fim = m_erroIncompleto.indexOf(u'\n', inicio)) >= 0; inicio = fim + 1)
        linhaDeErro(QStringView(m_erroIncompleto).sliced(inicio, fim - inicio));
    m_erroIncompleto.remove(0, inicio);
    // A peer that never ends a line must not grow this without bound.
    if (m_erroIncompleto.size() > limiteDoErroIncompleto)
        linhaDeErro(std::exchange(m_erroIncompleto, QString()));
}

void AcpCliente::linhaDeErro(QStringView linha) {
    const QString texto = semBrancosNoFim(linha.toString());
    if (texto.trimmed().isEmpty())
        return;
    m_log(texto);
    if (m_ultimasLinhasDeErro.size() >= linhasDeErroGuardadas)
        m_ultimasLinhasDeErro.removeFirst();
    m_ultimasLinhasDeErro.append(texto.left(tamanhoDaLinhaDeErro));
}

void AcpCliente::morreu(int codigo) {
    if (m_morto)
        return;
    m_morto = true;
    m_rodando = false;
    m_buffer = QByteArray();
    if (!m_erroIncompleto.isEmpty())
        linhaDeErro(std::exchange(m_erroIncompleto, QString()));
    m_saida = codigo;
    m_log(u"o agente terminou (código %1)"_s.arg(codigo));
    auto vivo = guarda(this);
    emit terminou(codigo);
    if (!vivo)
        return;
    falharPendentes(u"o agente terminou"_s);
    if (!m_fechado)
        QMetaObject::invokeMethod(
            this, [this] { emit aoMorrer(); }, Qt::QueuedConnection);
}
