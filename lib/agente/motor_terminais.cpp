// The agent's terminals: commands it runs through the machine layer, so they are listed with the
// application's processes, capped and killed as whole trees.
#include "agente/motor.h"

#include "base/erro.h"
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

QMap<QString, QString> ambienteDe(const QJsonValue& env) {
    QMap<QString, QString> ambiente;
    if (env.isArray()) {
        for (const QJsonValue& item : env.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject o = item.toObject();
            const QJsonValue nome = o.value("name"_L1);
            if (nome.isUndefined() || nome.isNull())
                continue;
            const QJsonValue valor = o.value("value"_L1);
            ambiente.insert(textoDeJson(nome),
                            valor.isUndefined() || valor.isNull() ? QString() : textoDeJson(valor));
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
        return u"SIG"_s + QString::number(sinal);
    }
}

QJsonObject estadoDeSaida(int codigo) {
    return QJsonObject{{"exitCode"_L1, codigo}};
}

} // namespace

void Motor::_matarTerminais() {
    for (const ProcessoVivoPtr& p : std::as_const(m_terminais)) {
        if (p && p->processo() && !p->exitCode())
            p->matar();
    }
}

QCoro::Task<QJsonObject> Motor::_criarTerminal(QJsonObject params) {
    if (m_soConversa)
        throw Erro(recusaDeTerminal);

    const QJsonValue comando = params.value("command"_L1);
    const QString programa =
        comando.isUndefined() || comando.isNull() ? QString() : textoDeJson(comando);
    QStringList argumentos;
    for (const QJsonValue& a : params.value("args"_L1).toArray())
        argumentos.append(textoDeJson(a));

    QString pasta = m_pasta;
    const QString cwd = params.value("cwd"_L1).toString();
    if (!cwd.isEmpty())
        pasta = QDir::isRelativePath(cwd) ? QDir::cleanPath(m_pasta + u'/' + cwd) : cwd;

    qint64 limite = limitePadraoDoTerminal;
    const QJsonValue limiteJson = params.value("outputByteLimit"_L1);
    if (limiteJson.isDouble() && limiteJson.toDouble() >= 0)
        limite = static_cast<qint64>(std::min(std::trunc(limiteJson.toDouble()), 9.0e18));

    const QMap<QString, QString> ambiente = ambienteDe(params.value("env"_L1));
    const quint64 geracao = m_geracao;
    auto vivo = guarda(this);
    ProcessoVivoPtr processo =
        co_await Maquina::eu().rodar(programa, argumentos, pasta, u"agente"_s, ambiente, limite);
    if (!processo->processo() && processo->exitCode())
        throw Erro(processo->texto());
    if (!vivo || m_geracao != geracao) {
        // The engine closed while the command started: nobody would ever stop it.
        processo->matar();
        throw Erro(u"o motor fechou"_s);
    }

    const QString id = u"term"_s + QString::number(m_proximoTerminal++);
    m_terminais.insert(id, processo);
    emit mudou();
    co_return QJsonObject{{"terminalId"_L1, id}};
}

QCoro::Task<QJsonObject> Motor::_saidaDoTerminal(QJsonObject params) {
    const ProcessoVivoPtr p = m_terminais.value(textoDeJson(params.value("terminalId"_L1)));
    if (!p)
        throw Erro(u"terminal desconhecido"_s);
    // The machine layer keeps at least 50 lines whatever their size; the agent asked for a byte
    // ceiling, so the text is cut once more here.
    bool cortou = false;
    const QString saida = _ultimosBytes(p->texto(), p->limiteBytes(), &cortou);
    QJsonObject r{{"output"_L1, saida}, {"truncated"_L1, p->truncado() || cortou}};
    if (const auto codigo = p->exitCode())
        r.insert("exitStatus"_L1, estadoDeSaida(*codigo));
    co_return r;
}

QCoro::Task<QJsonObject> Motor::_esperarTerminal(QJsonObject params) {
    const ProcessoVivoPtr p = m_terminais.value(textoDeJson(params.value("terminalId"_L1)));
    if (!p)
        throw Erro(u"terminal desconhecido"_s);
    int codigo = 0;
    if (const auto jaSaiu = p->exitCode())
        codigo = *jaSaiu;
    else
        codigo = co_await p->saida();
    // Both forms: the nested one this client always sent, and the flat one of the protocol, where
    // a command ended by a signal has no exit code but names the signal.
    QJsonObject r{{"exitStatus"_L1, estadoDeSaida(codigo)}};
    r.insert("exitCode"_L1, codigo >= 0 ? QJsonValue(codigo) : QJsonValue(QJsonValue::Null));
    r.insert("signal"_L1,
             codigo < 0 ? QJsonValue(nomeDoSinal(-codigo)) : QJsonValue(QJsonValue::Null));
    co_return r;
}

QCoro::Task<QJsonObject> Motor::_matarTerminal(QJsonObject params) {
    if (const ProcessoVivoPtr p = m_terminais.value(textoDeJson(params.value("terminalId"_L1))))
        p->matar();
    co_return QJsonObject{};
}

QCoro::Task<QJsonObject> Motor::_soltarTerminal(QJsonObject params) {
    // Releasing ends the command too: a forgotten terminal would otherwise run until the
    // application exits, out of the agent's reach.
    if (const ProcessoVivoPtr p = m_terminais.take(textoDeJson(params.value("terminalId"_L1)))) {
        if (p->processo() && !p->exitCode())
            p->matar();
        emit mudou();
    }
    co_return QJsonObject{};
}

QString Motor::_ultimosBytes(const QString& texto, qint64 limiteBytes, bool* cortou) {
    const QByteArray bytes = texto.toUtf8();
    const qint64 limite = std::max<qint64>(limiteBytes, 0);
    if (bytes.size() <= limite) {
        if (cortou)
            *cortou = false;
        return texto;
    }
    qsizetype inicio = bytes.size() - limite;
    // Never start inside a character: skip UTF-8 continuation bytes.
    while (inicio < bytes.size() && (static_cast<uchar>(bytes[inicio]) & 0xC0) == 0x80)
        ++inicio;
    if (cortou)
        *cortou = true;
    return QString::fromUtf8(bytes.mid(inicio));
}
