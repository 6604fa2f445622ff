#pragma once

#include "agente/permissao.h"
#include "dados/passo.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class AcpCliente;

// The agent's permission questions: answered by policy (the turn, the agent mode, the remembered
// "always" answers) or put to the person, one at a time on screen, every one of them answered
// exactly once. The "always" answers are kept for this object's life, across agents.
class PerguntasDePermissao : public QObject {
    Q_OBJECT
public:
    // `soConversa` says whether the running turn only talks (every tool request is refused and
    // noted through `trilha`).
    PerguntasDePermissao(std::function<bool()> soConversa,
                         std::function<void(const QString&)> trilha, QObject* pai = nullptr);
    // Answers every waiting question "cancelled": a handler left waiting would be suspended for
    // ever. The handlers resume later, find this object gone and answer "cancelled".
    ~PerguntasDePermissao() override;

    // "session/request_permission".
    void registrar(AcpCliente& cliente);

    // The protocol result for one question of the agent, once policy or the person decided.
    // Refuses a question whose description is not a text.
    QCoro::Task<QJsonObject> perguntar(PerguntaDoAgente pergunta);

    // The question shown to the person: the oldest one still waiting, or null.
    PedidoPermissaoPtr naTela() const;
    // Every question still waiting, oldest first; the agent may ask several at once.
    const QList<PedidoPermissaoPtr>& esperando() const { return m_perguntas; }
    const QSet<QString>& permitidasSempre() const { return m_permitidasSempre; }

    // Answers every waiting question "cancelled" (a cancelled turn, a closed engine).
    void cancelarTodas();

    // The step that shows a question in the turn: its command, else its title.
    static Passo passoDe(const PedidoPermissao& pergunta);

signals:
    // The question on screen changed: `anterior` left it (null when none was shown) and
    // `atual` took its place (null when none is left).
    void trocouANaTela(const PedidoPermissaoPtr& anterior, const PedidoPermissaoPtr& atual);
    // A question came or went.
    void mudou();

private:
    std::function<bool()> m_soConversa;
    std::function<void(const QString&)> m_trilha;
    QList<PedidoPermissaoPtr> m_perguntas;
    QSet<QString> m_permitidasSempre;
};
