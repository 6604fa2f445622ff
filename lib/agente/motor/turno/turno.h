#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"
#include "agente/fala.h"
#include "agente/motor/apoios.h"
#include "agente/motor/turno/desfecho.h"
#include "agente/motor/turno/ultimo_turno.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class AntesDoTurno;
class DepoisDoPrompt;

// Named flags of Turno::enviar().
struct OpcoesDoEnvio {
    bool novo = false;          // only written into the log line
    bool planoPendente = false; // a plan waits for the person on screen
};

// The turn driver: one request of the project's job becomes one turn of the agent, and the
// turn's outcome is read from the marks at the end of the reply. Also the model and mode of a
// turn, the style text, and the emergency reply through the direct chat when the agent said
// nothing. What is decided before the turn and the work after its prompt are parts of their own.
class Turno : public QObject {
public:
    Turno(ApoioDoTurno& motor, AntesDoTurno& antes, DepoisDoPrompt& depois, QObject* pai = nullptr);

    // One request of the project's job as one agent turn: opens the agent when needed, sends the
    // request with its context as one watched prompt, runs the work after it, and reads the
    // marks at the end of the reply into the outcome. When the agent gave no text at all the
    // direct chat with the service model answers instead. A failure that no step of the turn
    // catches itself is passed on after the turn was recorded and ended.
    QCoro::Task<Desfecho> enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                 QString esforco, std::optional<QString> estilo, QString nivel,
                                 OpcoesDoEnvio opcoes);
    // The same with the default options, made here rather than in the caller's statement
    // that awaits (GCC 12 destroys such a temporary twice there).
    QCoro::Task<Desfecho> enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                 QString esforco, std::optional<QString> estilo, QString nivel) {
        return enviar(std::move(pedido), std::move(anexos), std::move(historico),
                      std::move(esforco), std::move(estilo), std::move(nivel), OpcoesDoEnvio{});
    }
    // A conversation-only turn about a card of the home screen: no mark is read and every file,
    // terminal and permission request of the agent is refused.
    QCoro::Task<Desfecho> conversarSobre(ContextoDoCartao cartao, Historico historico,
                                         QString esforco, QString nivel);
    // One build turn for a plan the person approved. No marks are read and the last turn is
    // left as it was.
    QCoro::Task<> construirOPlano(QString plano, QList<Anexo> anexos, Historico historico,
                                  QString esforco, std::optional<QString> estilo, QString nivel);
    // Sets the open session's model to the turn's; nothing without a session. Never fails.
    QCoro::Task<> trocarModelo(QString esforco, QString nivel);

    // "<level>[-<effort>]": the level ("auto" is the remote default), then the effort unless it
    // is "auto" or empty. Never the fallback twin: only the watchdog switches to that.
    static QString idDoModelo(const QString& nivel, const QString& esforco);

    // A turn runs, from its first step (before the agent is even open) to its end.
    bool ocupado() const { return m_ocupado; }
    std::optional<QDateTime> inicio() const { return m_inicio; }
    // The exchanges the direct chat answered since the last prompt: the next prompt's history.
    const Historico& falasPendentes() const { return m_falasPendentes; }
    // The agent asked for a new project: the request with its conversation, and the name.
    const std::optional<QString>& pedidoDeProjeto() const { return m_pedidoDeProjeto; }
    const std::optional<QString>& tituloDoProjeto() const { return m_tituloDoProjeto; }
    // The agent ended a pending plan with the no-plan mark.
    bool planoDescartado() const { return m_planoDescartado; }
    // The running turn's praise, for the skill harvest.
    const std::optional<QString>& elogio() const { return m_elogio; }
    // The last turn, written at the end of each turn; the next one's topic check reads it.
    const UltimoTurno& ultimoTurno() const { return m_ultimoTurno; }
    // Called with the style code when a style text went into a request; set by the job.
    void definirAoUsarEstilo(std::function<void(const QString&)> f) {
        m_aoUsarEstilo = std::move(f);
    }

private:
    // Start: one empty thinking step, no reply, the flag cleared and a new cancel signal, busy,
    // no error code, the start time. End: not busy, the signal dropped, the start time cleared
    // unless the agent still works.
    void _comecarTrabalho();
    void _terminarTrabalho();
    // A cancelled turn keeps nothing: steps and reply cleared.
    Desfecho _parado();
    // "plan" for the agent mode planejar, else "build", set on the session when it differs
    // from what it has. Never fails.
    QCoro::Task<> _aplicarModoDaVez();
    // The instruction carrying a chosen style template (its files written into ".anexos"), or
    // "" without a valid code.
    QCoro::Task<QString> _textoDoEstilo(std::optional<QString> estilo);
    // The direct chat's answer to a turn the agent gave no text for, raced against the cancel;
    // none without a key, after a cancel, a chat error or a blank answer.
    QCoro::Task<std::optional<QString>> _respostaDeEmergencia(QString pedido, Historico historico);
    // A turn through the body, with its outcome and record (`rotulo`: the label of a card's
    // turn, else the request).
    QCoro::Task<Desfecho> _enviar(QString pedido, QList<Anexo> anexos, Historico historico,
                                  QString esforco, std::optional<QString> estilo, QString nivel,
                                  OpcoesDoEnvio opcoes, bool soConversa,
                                  std::optional<QString> rotulo);
    // The outcome of an ordinary turn from the marks of its reply, or of a conversation-only
    // one; the emergency reply when the agent gave no text.
    QCoro::Task<Desfecho> _desfechoDoTurno(QString pedido, Historico historico, bool planoPendente);
    // The body of a turn: the agent opened, model and mode set, the context read, the watched
    // prompt and the work after it. A failed prompt or work is an erro step and a code; only
    // what fails before the prompt leaves it.
    QCoro::Task<> _obra(QString texto, QList<Anexo> anexos, Historico historico, QString esforco,
                        QString nivel, std::optional<QString> elogio);
    // A failed prompt or work after it: the erro step, then the state as _assentar leaves it.
    void _falhouOPrompt(const std::exception_ptr& falha);
    // The end of a prompt and the work after it: no start time; the state pronto with `codigo`,
    // or erro "motor_caiu" when the agent is gone, or fechado still when closed meanwhile.
    void _assentar(std::optional<QString> codigo);
    void _gravarUltimoTurno(const QString& pedido);

    ApoioDoTurno& m_motor;
    AntesDoTurno& m_antes;
    DepoisDoPrompt& m_depois;

    bool m_ocupado = false;
    bool m_soConversa = false;
    std::optional<QDateTime> m_inicio;
    Historico m_falasPendentes;
    std::optional<QString> m_pedidoDeProjeto;
    std::optional<QString> m_tituloDoProjeto;
    bool m_planoDescartado = false;
    std::function<void(const QString&)> m_aoUsarEstilo;
    std::optional<QString> m_elogio;
    UltimoTurno m_ultimoTurno;
};
