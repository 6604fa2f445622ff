#pragma once

// Pieces of the scripted fake agent's scripts (tests/fakes/agente_falso.py) shared by the tests
// that run whole turns against it, in session "ses_1".

#include "fakes/agente_falso.h"
#include "support/transporte_acp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace roteiro {

inline QJsonArray mais(QJsonArray a, const QJsonArray& b) {
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

// The start as the engine makes it; `demora` ms before the handshake's answer.
inline QJsonArray ateAbrir(int demora = 0) {
    using F = AgenteFalso;
    QJsonArray r{F::espera({{QStringLiteral("method"), QStringLiteral("initialize")}})};
    if (demora > 0)
        r << F::dorme(demora);
    r << F::responde({{QStringLiteral("protocolVersion"), 1}})
      << F::espera({{QStringLiteral("method"), QStringLiteral("session/new")}})
      << F::responde({{QStringLiteral("sessionId"), QStringLiteral("ses_1")}});
    return r;
}

// A piece of the reply; with `mensagem`, of that model call (a new id is a new call).
inline QJsonObject pedaco(const QString& texto, const QString& mensagem = {}) {
    QJsonObject update{
        {QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk")},
        {QStringLiteral("content"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                {QStringLiteral("text"), texto}}}};
    if (!mensagem.isEmpty())
        update.insert(QStringLiteral("messageId"), mensagem);
    return AgenteFalso::atualiza(QStringLiteral("ses_1"), update);
}

// The end of the prompt saved as `nome`.
inline QJsonObject fimDoPrompt(const QString& motivo, const QString& nome = QStringLiteral("p")) {
    return AgenteFalso::envia(
        {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
         {QStringLiteral("id"), QStringLiteral("$id:") + nome},
         {QStringLiteral("result"), QJsonObject{{QStringLiteral("stopReason"), motivo}}}});
}

// The first text block of every "session/prompt" the fake read, in order.
inline QStringList textosDosPrompts(const AgenteFalso& falso) {
    QStringList r;
    for (const QJsonObject& m : comMetodo(falso.recebidas(), QStringLiteral("session/prompt")))
        r << m[QStringLiteral("params")][QStringLiteral("prompt")][0][QStringLiteral("text")]
                 .toString();
    return r;
}

// The models the turns set, in order (as "session/set_config_option" gave them).
inline QStringList modelosDosTurnos(const AgenteFalso& falso) {
    QStringList r;
    for (const QJsonObject& m :
         comMetodo(falso.recebidas(), QStringLiteral("session/set_config_option"))) {
        const QJsonObject params = m[QStringLiteral("params")].toObject();
        if (params[QStringLiteral("configId")] == QStringLiteral("model"))
            r << params[QStringLiteral("value")].toString();
    }
    return r;
}

} // namespace roteiro
