/*
 * Serves the agent's terminal requests by running commands through the machine layer and keeping
 * each live process under a generated id. criar() starts a command and returns the id that output,
 * wait, kill and release requests then use. Processes stay in m_terminais after they exit, so
 * their output and exit code remain readable until soltar() or encerrar() drops them. A generation
 * counter, raised by encerrar(), lets a start still in progress notice that the engine closed.
 */
#include "agente/motor/terminais_do_agente.h"

#include "agente/acp/acp_cliente.h"
#include "agente/motor/atendimento.h"
#include "base/assincrono.h"
#include "maquina/maquina.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QJsonArray>

#include <cmath>
#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString recusaDeTerminal =
    u"This turn is conversation only (the person just clicked a home card): the terminal is "
    "disabled here. Explain what you can do and ask your questions; act only after they answer."_s;

// "env" as the protocol sends it ([{name, value}]) or as a plain object.
QMap<QString, QString> ambienteDe(const QJsonValue& env) {
    // Array entries without a name are skipped, and a missing value becomes an empty text. When a
    // name repeats, the last entry wins; an "env" that is neither an array nor an object gives no
    // variables.
    QMap<QString, QString> ambiente;
    if (env.isArray()) {
        for (const QJsonValue& item : env.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject o = item.toObject();
            const QJsonValue nome = o.value("name"_L1);
            if (LerJson::ausente(nome))
                continue;
            ambiente.insert(textoDeJson(nome), LerJson::textoOuVazio(o.value("value"_L1)));
        }
    } else if (env.isObject()) {
        const QJsonObject o = env.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            ambiente.insert(it.key(), textoDeJson(it.value()));
    }
    return ambiente;
}

QString nomeDoSinal(int sinal) {
    switch (sinal) {
    case SIGHUP:
        return u"SIGHUP"_s;
    case SIGINT:
        return u"SIGINT"_s;
    case SIGQUIT:
        return u"SIGQUIT"_s;
    case SIGILL:
        return u"SIGILL"_s;
    case SIGABRT:
        return u"SIGABRT"_s;
    case SIGBUS:
        return u"SIGBUS"_s;
    case SIGFPE:
        return u"SIGFPE"_s;
    case SIGKILL:
        return u"SIGKILL"_s;
    case SIGSEGV:
        return u"SIGSEGV"_s;
    case SIGPIPE:
        return u"SIGPIPE"_s;
    case SIGALRM:
        return u"SIGALRM"_s;
    case SIGTERM:
        return u"SIGTERM"_s;
    default:
        // Signals not listed keep their number, so 12 becomes "SIG12" on Linux.
        return u"SIG"_s + QString::number(sinal);
    }
}

QJsonObject estadoDeSaida(int codigo) {
    return QJsonObject{{"exitCode"_L1, codigo}};
}

// Needs both a process and no exit code yet, so a finished command or one that did not start is
// not killed by matarTodos() or soltar().
bool rodando(const ProcessoVivoPtr& p) {
    return p && p->processo() && !p->exitCode();
}

} // namespace

CriacaoDeTerminal CriacaoDeTerminal::deJson(const QJsonObject& params) {
    CriacaoDeTerminal c;
    c.comando = LerJson::textoOuVazio(params.value("command"_L1));
    for (const QJsonValue& a : params.value("args"_L1).toArray())
        c.argumentos.append(textoDeJson(a));
    c.pasta = params.value("cwd"_L1).toString();
    const QJsonValue limite = params.value("outputByteLimit"_L1);
    // 1024.9 becomes 1024, and 1e30 is held at 9.0e18, which still fits a qint64; casting a larger
    // double would be undefined. A negative or non-numeric limit stays unset and criar() uses
    // limitePadrao, whereas 0 is kept as a real limit.
    if (limite.isDouble() && limite.toDouble() >= 0)
        c.limiteDeSaida = static_cast<qint64>(std::min(std::trunc(limite.toDouble()), 9.0e18));
    c.ambiente = ambienteDe(params.value("env"_L1));
    return c;
}

PedidoAoTerminal PedidoAoTerminal::deJson(const QJsonObject& params) {
    return {LerJson::textoOuVazio(params.value("terminalId"_L1))};
}

TerminaisDoAgente::TerminaisDoAgente(QString pasta, std::function<bool()> soConversa, QObject* pai)
    : QObject(pai), m_pasta(std::move(pasta)), m_soConversa(std::move(soConversa)) {}

void TerminaisDoAgente::registrar(AcpCliente& cliente) {
    atender(cliente, u"terminal/create"_s, this, &TerminaisDoAgente::criar);
    atender(cliente, u"terminal/output"_s, this, &TerminaisDoAgente::saida);
    atender(cliente, u"terminal/wait_for_exit"_s, this, &TerminaisDoAgente::esperar);
    atender(cliente, u"terminal/kill"_s, this, &TerminaisDoAgente::matar);
    atender(cliente, u"terminal/release"_s, this, &TerminaisDoAgente::soltar);
}

void TerminaisDoAgente::matarTodos() {
    // The processes stay in the map, so their ids still work after the kill.
    for (const ProcessoVivoPtr& p : std::as_const(m_terminais)) {
        if (rodando(p))
            p->matar();
    }
}

void TerminaisDoAgente::encerrar() {
    // Tells every criar() suspended at this moment that its command belongs to a closed engine.
    // The kill must come before the clear, which drops the map's hold on the processes.
    ++m_geracao;
    matarTodos();
    m_terminais.clear();
}

QCoro::Task<QJsonObject> TerminaisDoAgente::criar(CriacaoDeTerminal pedido) {
    // Refused before anything starts. Here and below, the code relies on recusar() not returning.
    if (m_soConversa())
        recusar(recusaDeTerminal);
    QString pasta = m_pasta;
    // A relative folder is joined to m_pasta: with "/obra", "src/../lib" becomes "/obra/lib". An
    // absolute one is used as given.
    if (!pedido.pasta.isEmpty())
        pasta = QDir::isRelativePath(pedido.pasta) ? QDir::cleanPath(m_pasta + u'/' + pedido.pasta)
                                                   : pedido.pasta;

    const quint64 geracao = m_geracao;
    auto vivo = guarda(this);
    ProcessoVivoPtr processo =
        co_await Maquina::eu().rodar(pedido.comando, pedido.argumentos, pasta, u"agente"_s,
                                     pedido.ambiente, pedido.limiteDeSaida.value_or(limitePadrao));
    // No process but an exit code means the command did not start; its text tells the agent why.
    if (!processo->processo() && processo->exitCode())
        recusar(processo->texto());
    // Liveness is tested first because m_geracao can be read only while this object exists.
    if (!vivo || m_geracao != geracao) {
        // The engine closed while the command started: nobody would ever stop it.
        processo->matar();
        recusar(u"o motor fechou"_s);
    }

    // encerrar() does not reset the counter, so an old id does not come to name a newer command.
    const QString id = u"term"_s + QString::number(m_proximo++);
    m_terminais.insert(id, processo);
    emit mudou();
    co_return QJsonObject{{"terminalId"_L1, id}};
}

QCoro::Task<QJsonObject> TerminaisDoAgente::saida(PedidoAoTerminal pedido) {
    const ProcessoVivoPtr p = m_terminais.value(pedido.terminal);
    if (!p)
        recusar(u"terminal desconhecido"_s);
    // The machine layer counts characters; the agent's limit is in bytes, so lines that fit the
    // one may still be dropped by the other.
    bool cortou = false;
    const QString texto = ultimasLinhas(p->linhas(), p->limiteBytes(), &cortou);
    QJsonObject r{{"output"_L1, texto}, {"truncated"_L1, p->truncado() || cortou}};
    // Present only once the command has ended, which lets the agent tell a running command from a
    // finished one.
    if (const auto codigo = p->exitCode())
        r.insert("exitStatus"_L1, estadoDeSaida(*codigo));
    co_return r;
}

QCoro::Task<QJsonObject> TerminaisDoAgente::esperar(PedidoAoTerminal pedido) {
    // This local pointer keeps the process alive through the wait, even if soltar() or encerrar()
    // removes it from the map.
    const ProcessoVivoPtr p = m_terminais.value(pedido.terminal);
    if (!p)
        recusar(u"terminal desconhecido"_s);
    int codigo = 0;
    if (const auto jaSaiu = p->exitCode())
        codigo = *jaSaiu;
    else
        codigo = co_await p->saida();
    // Both forms: the nested one this client always sent, and the flat one of the protocol, where
    // a command ended by a signal has no exit code but names the signal.
    QJsonObject r{{"exitStatus"_L1, estadoDeSaida(codigo)}};
    // A negative code stands for a signal: -9 gives a null "exitCode" and "SIGKILL", while 0 gives
    // "exitCode" 0 and a null "signal". The nested form carries the raw code in both cases.
    r.insert("exitCode"_L1, codigo >= 0 ? QJsonValue(codigo) : QJsonValue(QJsonValue::Null));
    r.insert("signal"_L1,
             codigo < 0 ? QJsonValue(nomeDoSinal(-codigo)) : QJsonValue(QJsonValue::Null));
    co_return r;
}

QCoro::Task<QJsonObject> TerminaisDoAgente::matar(PedidoAoTerminal pedido) {
    // The terminal stays registered, so its output and exit can still be asked for. An unknown id
    // is answered like a known one.
    if (const ProcessoVivoPtr p = m_terminais.value(pedido.terminal))
        p->matar();
    co_return QJsonObject{};
}

QCoro::Task<QJsonObject> TerminaisDoAgente::soltar(PedidoAoTerminal pedido) {
    // Releasing ends the command too, as the protocol the agent speaks says: a released
    // command would otherwise run unseen until the application exits.
    if (const ProcessoVivoPtr p = m_terminais.take(pedido.terminal)) {
        if (rodando(p))
            p->matar();
        emit mudou();
    }
    co_return QJsonObject{};
}

QString TerminaisDoAgente::ultimasLinhas(const QStringList& linhas, qint64 limiteBytes,
                                         bool* cortou) {
    const qint64 limite = std::max<qint64>(limiteBytes, 0);
    QList<qint64> tamanhos;
    tamanhos.reserve(linhas.size());
    qint64 total = 0;
    for (const QString& linha : linhas) {
        // The extra byte is the line break. It is counted for the last line too, although join()
        // writes none there.
        tamanhos.append(linha.toUtf8().size() + 1);
        total += tamanhos.constLast();
    }
    qsizetype inicio = 0;
    // Whole lines are dropped from the oldest on, but minimoDeLinhas stay even if they exceed the
    // limit. Sizes 4, 3 and 2 with a limit of 5 lose the first line if that minimum allows it.
    while (total > limite && linhas.size() - inicio > minimoDeLinhas)
        total -= tamanhos.at(inicio++);
    if (cortou)
        *cortou = inicio > 0;
    // An empty list leaves at the first test, before constLast() could be called on it. Taking off
    // the counted line break lets a single line of 10 bytes pass whole under a limit of 10.
    if (linhas.size() - inicio != 1 || tamanhos.constLast() - 1 <= limite)
        return linhas.mid(inicio).join(u'\n');

    // One line, alone over the limit: its newest bytes, never starting inside a character.
    const QByteArray bytes = linhas.constLast().toUtf8();
    qsizetype corte = bytes.size() - limite;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. For "aéb" (4 bytes) and a limit of 2
    // the cut falls on the second byte of "é" and moves on, leaving "b"; with a limit of 0 the
    // result is empty.
    while (corte < bytes.size() && (static_cast<uchar>(bytes[corte]) & 0xC0) == 0x80)
        ++corte;
    if (cortou)
        *cortou = true;
    return QString::fromUtf8(bytes.mid(corte));
}
