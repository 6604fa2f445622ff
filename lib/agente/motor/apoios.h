#pragma once

#include "agente/motor/estado_do_motor.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

class AcpCliente;
class PastaDoProjeto;
class PromptVigiado;
class SinalDeCancelamento;
class Transcricao;

// What each turn-level part needs of the engine, one narrow interface a part. The engine's base
// (BaseDoMotor) implements them all over its own members; a test gives a part the real base
// over the fake agent, or a small fake of its interface. The transcript and the watched prompt
// are handed over as the parts they are: the turn's steps and prompts are what these parts
// write.

// The turn driver: a request to an outcome.
class ApoioDoTurno {
public:
    virtual ~ApoioDoTurno() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual const QString& id() const = 0;
    virtual const QString& idioma() const = 0;
    virtual bool pessoal() const = 0;

    virtual EstadoMotor estado() const = 0;
    virtual const std::optional<QString>& erro() const = 0;
    // State and error code together (the code is cleared when none is given), notified.
    virtual void definirEstado(EstadoMotor estado, std::optional<QString> erro = std::nullopt) = 0;
    // The error code alone, the state kept, notified.
    virtual void definirErro(std::optional<QString> erro) = 0;
    // Starts the agent when it is neither ready nor working; never throws.
    virtual QCoro::Task<> abrir() = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& sessao() const = 0;

    // The running turn refuses every file, terminal and permission request of the agent.
    virtual void definirSoConversa(bool sim) = 0;
    // The agent's session already received the conversation history.
    virtual bool sessaoIniciada() const = 0;
    virtual void marcarSessaoIniciada() = 0;
    // The mode last set on the session; none since it opened.
    virtual const std::optional<QString>& modoAplicado() const = 0;
    virtual void definirModoAplicado(QString modo) = 0;

    virtual void anotar(const QString& linha) = 0;
    virtual void avisarMudanca() = 0;
    virtual Transcricao& transcricao() = 0;
    virtual PromptVigiado& prompt() = 0;

    // Turn start: the flag cleared and a new cancel signal; turn end: the signal dropped.
    virtual void armarCancelamento() = 0;
    virtual void desarmarCancelamento() = 0;
    virtual SinalDeCancelamento* sinalDeCancelamento() const = 0;
    virtual bool cancelado() const = 0;
    virtual const LimitesDoMotor& limites() const = 0;
};

// What is decided before a turn: praise, a change of subject, the older memory file.
class ApoioAntesDoTurno {
public:
    virtual ~ApoioAntesDoTurno() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& sessao() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual Transcricao& transcricao() = 0;
    virtual SinalDeCancelamento* sinalDeCancelamento() const = 0;
    virtual const LimitesDoMotor& limites() const = 0;
};

// Acting on the agent's session from outside a turn's own flow.
class ApoioDasIntervencoes {
public:
    virtual ~ApoioDasIntervencoes() = default;

    virtual EstadoMotor estado() const = 0;
    virtual QCoro::Task<> abrir() = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& sessao() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual void avisarMudanca() = 0;
    virtual Transcricao& transcricao() = 0;
    virtual PromptVigiado& prompt() = 0;
    virtual SinalDeCancelamento* sinalDeCancelamento() const = 0;
    // What the agent asked and still runs: its terminals' trees killed (with the grace, not
    // awaited) and its waiting permission questions answered "cancelled".
    virtual void pararOsPedidosDoAgente() = 0;
    virtual const LimitesDoMotor& limites() const = 0;
};

// The sequence after a build turn's prompt.
class ApoioDepoisDoPrompt {
public:
    virtual ~ApoioDepoisDoPrompt() = default;

    virtual bool pessoal() const = 0;
    // The service switched the skill harvest on.
    virtual bool colheita() const = 0;
    virtual Transcricao& transcricao() = 0;
    virtual PromptVigiado& prompt() = 0;
    virtual bool cancelado() const = 0;
};

// The quality gate: the ladder's bindings, its fix prompts and the approval record.
class ApoioDoPortao {
public:
    virtual ~ApoioDoPortao() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& sessao() const = 0;
    // The agent's configuration folder in use.
    virtual const std::optional<QString>& pastaConfig() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual void avisarMudanca() = 0;
    virtual Transcricao& transcricao() = 0;
    virtual PromptVigiado& prompt() = 0;
    virtual SinalDeCancelamento* sinalDeCancelamento() const = 0;
    virtual bool cancelado() const = 0;
};

// The second check of a quality round: the tester, the tests and the clicker.
class ApoioDosTestes {
public:
    virtual ~ApoioDosTestes() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& pastaConfig() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual Transcricao& transcricao() = 0;
    virtual PromptVigiado& prompt() = 0;
    virtual bool cancelado() const = 0;
};

// The app's icon, cover and description.
class ApoioDaImagem {
public:
    virtual ~ApoioDaImagem() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual const QString& id() const = 0;
    virtual const QString& idioma() const = 0;
    virtual const std::optional<QString>& pastaConfig() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual void avisarMudanca() = 0;
    virtual Transcricao& transcricao() = 0;
    virtual SinalDeCancelamento* sinalDeCancelamento() const = 0;
    virtual const LimitesDoMotor& limites() const = 0;
};

// The skill harvest and the memory notes: side prompts in the main session.
class ApoioDaColheita {
public:
    virtual ~ApoioDaColheita() = default;

    virtual const PastaDoProjeto& pastaDoProjeto() const = 0;
    virtual bool pessoal() const = 0;
    virtual AcpCliente* cliente() const = 0;
    virtual const std::optional<QString>& sessao() const = 0;
    // The names of the skills written for the agent, and the model map of its configuration.
    virtual const QSet<QString>& skills() const = 0;
    virtual const QJsonObject& modelos() const = 0;
    virtual void anotar(const QString& linha) = 0;
    virtual void avisarMudanca() = 0;
    virtual Transcricao& transcricao() = 0;
    virtual bool cancelado() const = 0;
    virtual const LimitesDoMotor& limites() const = 0;
};
