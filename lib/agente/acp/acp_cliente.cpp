#include "agente/acp/acp_cliente.h"

#include "base/assincrono.h"
#include "maquina/autocura.h"
#include "maquina/processos.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <climits>
#include <cmath>
#include <coroutine>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// One request of ours waiting for its response. The caller's coroutine is resumed through
// the event queue, never from inside the framing loop, so a caller that reacts by sending,
// stopping or deleting the client cannot pull the loop's state from under it.
struct AcpCliente::Pendente {
    QString metodo;
    std::optional<QJsonObject> resultado;
    std::optional<AcpErro> erro;
    bool pronto = false;
    std::coroutine_handle<> espera;
    QPointer<QTimer> limite;
};

// Held by name in the awaiting frame and owning nothing: GCC 12 may destroy a temporary
// awaiter of a co_await expression twice.
struct AcpCliente::EsperaPendente {
    Pendente* p;
    bool await_ready() const noexcept { return p->pronto; }
    void await_suspend(std::coroutine_handle<> h) noexcept { p->espera = h; }
    void await_resume() const noexcept {}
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

QString semBrancosNoFim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

AcpCliente::AcpCliente(std::function<void(const QString&)> log, QObject* pai)
    : QObject(pai), m_log(std::move(log)) {
    if (!m_log)
        m_log = [](const QString&) {};
}

AcpCliente::~AcpCliente() {
    m_escrever = nullptr;
    // Callers still awaiting a response get a failure rather than waiting forever.
    falharPendentes(u"o agente terminou"_s);
    if (QProcess* p = m_processo.data()) {
        p->disconnect(this);
        if (p->state() == QProcess::NotRunning) {
            delete p;
            return;
        }
        // QProcess's destructor would block until the child is gone: let it go on its own.
        // Still unreaped, the pid is surely our child's.
        p->setParent(nullptr);
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->kill();
    }
}

qint64 AcpCliente::pid() const {
    return m_processo ? m_processo->processId() : 0;
}

QCoro::Task<> AcpCliente::iniciar(QString programa, QStringList argumentos, QString pasta,
                                  QMap<QString, QString> ambienteExtra) {
    if (m_processo || m_escrever || m_morto)
        throw AcpErro(AcpErro::falha, u"o agente já foi iniciado"_s);

    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    if (AutoCura::pathEfetivo)
        ambiente.insert(u"PATH"_s, *AutoCura::pathEfetivo);
    for (auto it = ambienteExtra.cbegin(); it != ambienteExtra.cend(); ++it)
        ambiente.insert(it.key(), it.value());

    auto* p = new QProcess(this);
    p->setProgram(programa);
    p->setArguments(argumentos);
    p->setWorkingDirectory(pasta);
    p->setProcessEnvironment(ambiente);
    connect(p, &QProcess::readyReadStandardOutput, this,
            [this, p] { receber(p->readAllStandardOutput()); });
    connect(p, &QProcess::readyReadStandardError, this,
            [this, p] { lerErro(p->readAllStandardError()); });
    connect(p, &QProcess::finished, this, [this, p](int codigo, QProcess::ExitStatus estado) {
        // What the agent wrote just before it ended is still dispatched first.
        receber(p->readAllStandardOutput());
        lerErro(p->readAllStandardError());
        acabou(estado == QProcess::CrashExit ? -codigo : codigo);
    });
    auto comecou = std::make_shared<bool>(false);
    connect(p, &QProcess::started, this, [comecou] { *comecou = true; });
    m_processo = p;

    auto vivo = guarda(this);
    QPointer<QProcess> proc = p;
    p->start();
    // A failed start ends in NotRunning without "started"; waiting for that signal alone
    // would hang until a time-out. The start takes milliseconds; 30 s is for a stalled disk.
    for (int i = 0; i < 6000 && proc && proc->state() == QProcess::Starting; ++i)
        co_await QCoro::sleepFor(5ms);
    if (!vivo)
        co_return;
    if (!proc || !*comecou) {
        const QString erro = proc ? proc->errorString() : u"processo perdido"_s;
        if (proc) {
            if (proc->state() != QProcess::NotRunning)
                proc->kill(); // still starting after 30 s: give up on it
            proc->disconnect(this);
            proc->deleteLater();
        }
        m_processo = nullptr;
        throw AcpErro(AcpErro::falha, u"não deu para iniciar o agente: "_s + erro);
    }
    if (m_morto)
        co_return; // it started and already ended: its death has been reported
    m_escrever = [proc](const QByteArray& linha) {
        if (!proc)
            return;
        if (proc->write(linha) != linha.size())
            throw Erro(proc->errorString());
    };
    m_rodando = true;
}

void AcpCliente::conectar(std::function<void(const QByteArray&)> escrever) {
    m_escrever = std::move(escrever);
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
    // A coroutine: this throw reaches the caller through the task, not through its stack.
    if (!m_rodando || !m_escrever)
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
        p->erro.emplace(AcpErro::falha, u"o agente não respondeu a "_s + p->metodo);
        concluir(p);
    });
    p->limite = relogio;
    relogio->start(int(std::clamp<qint64>(limite.count(), 0, INT_MAX)));

    escrever(linhaJson(
        {{"id", QByteArray::number(id)}, {"method", jsonDe(metodo)}, {"params", jsonDe(params)}}));

    EsperaPendente espera{p.get()};
    co_await espera;
    // Only the request's own record is touched from here on: the client may be gone.
    if (p->erro)
        throw *p->erro;
    co_return p->resultado.value_or(QJsonObject());
}

void AcpCliente::avisar(const QJsonObject& params) {
    escrever(linhaJson({{"method", jsonDe(u"session/cancel"_s)}, {"params", jsonDe(params)}}));
}

void AcpCliente::quando(const QString& metodo, Manipulador m) {
    m_manipuladores.insert(metodo, std::move(m));
}

QCoro::Task<> AcpCliente::encerrar() {
    m_rodando = false;
    m_escrever = nullptr;
    QPointer<QProcess> p = m_processo;
    if (!p)
        co_return;
    auto vivo = guarda(this);

    const qint64 pid = p->processId();
    QList<qint64> arvore;
    if (pid > 0 && p->state() != QProcess::NotRunning) {
        // The tree is taken before the input closes: the agent leaves within milliseconds of
        // that, and its running commands, orphaned, would no longer be found below it.
        arvore << pid;
        try {
            const TabelaDeProcessos tabela = co_await Processos::tabela();
            const QSet<qint64> raiz{pid};
            arvore << Processos::descendentes(raiz, tabela).values();
        } catch (const std::exception& e) {
            m_log(u"árvore do agente não foi lida: "_s + textoDoErro(e));
        }
        if (!vivo)
            co_return;
    }
    if (p)
        p->closeWriteChannel();
    if (!arvore.isEmpty()) {
        co_await Processos::derrubarArvore(arvore);
        if (!vivo)
            co_return;
    }
    // Only while QProcess has not reaped the agent is its pid surely still our child's: after
    // that the number may already belong to another program and must not be signalled.
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        // Let the exit arrive, so pending requests fail and aoMorrer fires as for any death.
        for (int i = 0; i < 150 && p && p->state() != QProcess::NotRunning; ++i)
            co_await QCoro::sleepFor(20ms);
        if (!vivo)
            co_return;
    }
    if (m_processo == p)
        m_processo = nullptr;
    if (p) {
        if (p->state() != QProcess::NotRunning && !m_morto)
            acabou(-9);
        p->disconnect(this);
        p->deleteLater();
    }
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
        m_buffer.append(bytes.constData() + inicio, tamanho);
        if (fimDeLinha < 0)
            return;
        const QByteArray linha = std::exchange(m_buffer, QByteArray());
        processarLinha(linha);
        inicio = fimDeLinha + 1;
    }
}

void AcpCliente::processarLinha(const QByteArray& bytes) {
    QStringDecoder decodificador(QStringDecoder::Utf8);
    const QString linha = decodificador.decode(bytes);
    const bool utf8Ruim = decodificador.hasError();
    if (utf8Ruim)
        m_log(u"stdout: UTF-8 inválido na saída do agente"_s);
    if (linha.trimmed().isEmpty())
        return;

    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8Ruim ? linha.toUtf8() : bytes, &erro);
    if (erro.error == QJsonParseError::NoError) {
        if (doc.isObject())
            despachar(doc.object());
        return; // an array: not a message
    }
    // Valid JSON that is not an object (a bare number or text) is dropped without a word.
    QJsonParseError comoValor{};
    QJsonDocument::fromJson("[" + (utf8Ruim ? linha.toUtf8() : bytes) + "]", &comoValor);
    if (comoValor.error == QJsonParseError::NoError)
        return;
    m_log(linha.size() > 400 ? linha.left(400) + u"…"_s : linha);
}

void AcpCliente::despachar(const QJsonObject& msg) {
    const QJsonValue id = msg.value(u"id"_s);
    const QJsonValue metodo = msg.value(u"method"_s);

    if (metodo.isString()) {
        const QJsonValue bruto = msg.value(u"params"_s);
        const QJsonObject params = bruto.isObject() ? bruto.toObject() : QJsonObject();
        const QString nome = metodo.toString();
        if (!id.isUndefined() && !id.isNull()) {
            // Started from the event queue: handlers run beside each other, never inside
            // this loop.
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
        const AcpAviso a{nome, params};
        QMetaObject::invokeMethod(
            this, [this, a] { emit aviso(a); }, Qt::QueuedConnection);
        return;
    }
    if (!(metodo.isUndefined() || metodo.isNull()) || !msg.contains(u"id"_s))
        return;

    const qint64 numero = idDaResposta(id);
    auto p = m_pendentes.take(numero);
    if (!p) {
        m_log(u"resposta sem pedido pendente (id %1) descartada"_s.arg(
            QString::fromUtf8(jsonDe(id))));
        return;
    }
    const QJsonValue erro = msg.value(u"error"_s);
    if (erro.isObject()) {
        const QJsonObject e = erro.toObject();
        p->erro.emplace(codigoDoErro(e.value(u"code"_s)), textoDaMensagem(e.value(u"message"_s)));
    } else {
        const QJsonValue resultado = msg.value(u"result"_s);
        p->resultado = resultado.isObject() ? resultado.toObject() : QJsonObject();
    }
    concluir(p);
}

QCoro::Task<> AcpCliente::atender(QJsonValue id, QString metodo, QJsonObject params) {
    const Manipulador m = m_manipuladores.value(metodo);
    if (!m) {
        responderErro(id, AcpErro::metodoDesconhecido,
                      u"método não implementado neste cliente: "_s + metodo);
        co_return;
    }
    auto vivo = guarda(this);
    QJsonObject resultado;
    std::optional<QString> falha;
    try {
        resultado = co_await m(std::move(params));
    } catch (const AcpErro& e) {
        falha = e.texto();
    } catch (const std::exception& e) {
        falha = textoDoErro(e);
    } catch (...) {
        falha = u"erro desconhecido"_s;
    }
    if (!vivo)
        co_return;
    if (falha)
        responderErro(id, AcpErro::falha, *falha);
    else
        escrever(linhaJson({{"id", jsonDe(id)}, {"result", jsonDe(resultado)}}));
}

void AcpCliente::responderErro(const QJsonValue& id, qint64 codigo, const QString& mensagem) {
    // "code" before "message", as the object is usually read.
    const QByteArray erro =
        R"({"code":)" + QByteArray::number(codigo) + R"(,"message":)" + jsonDe(mensagem) + "}";
    escrever(linhaJson({{"id", jsonDe(id)}, {"error", erro}}));
}

void AcpCliente::escrever(const QByteArray& linha) {
    if (!m_escrever)
        return;
    try {
        m_escrever(linha);
    } catch (const std::exception& e) {
        m_log(u"não deu para escrever no agente: "_s + textoDoErro(e));
    }
}

void AcpCliente::concluir(const std::shared_ptr<Pendente>& p) {
    p->pronto = true;
    if (p->limite)
        p->limite->deleteLater();
    auto retomar = [p] {
        if (auto h = std::exchange(p->espera, nullptr))
            h.resume();
    };
    // Posted to the application, not to this object: it must run even when the client is
    // deleted meanwhile. The event queue keeps it after the notifications that came first.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, retomar, Qt::QueuedConnection);
    else
        retomar();
}

void AcpCliente::falharPendentes(const QString& mensagem) {
    const auto pendentes = std::exchange(m_pendentes, {});
    for (const auto& p : pendentes) {
        p->erro.emplace(AcpErro::falha, mensagem);
        concluir(p);
    }
}

void AcpCliente::lerErro(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    const QString texto = m_decodErro.decode(bytes);
    for (const QString& pedaco : texto.split(u'\n')) {
        if (!pedaco.trimmed().isEmpty())
            m_log(semBrancosNoFim(pedaco));
    }
}

void AcpCliente::acabou(int codigo) {
    if (m_morto)
        return;
    m_morto = true;
    m_rodando = false;
    m_escrever = nullptr;
    m_buffer = QByteArray();
    m_log(u"o agente terminou (código %1)"_s.arg(codigo));
    falharPendentes(u"o agente terminou"_s);
    if (!m_fechado)
        QMetaObject::invokeMethod(
            this, [this] { emit aoMorrer(); }, Qt::QueuedConnection);
}
