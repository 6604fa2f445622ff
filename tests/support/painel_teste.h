#pragma once

#include "fakes/agente_falso.h"
#include "fakes/servico_falso.h"
#include "support/ambiente_teste.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <optional>

class PainelLocal;

// The panel server started for one test, in its own temporary home, with the fake service
// behind the session and every engine of a job playing the scripted fake agent (through the
// setting "caminho_motor"). Closes the jobs, waits for detached work and discards the server
// when it goes away.
class BancadaDoPainel {
public:
    BancadaDoPainel();
    ~BancadaDoPainel();
    BancadaDoPainel(const BancadaDoPainel&) = delete;
    BancadaDoPainel& operator=(const BancadaDoPainel&) = delete;

    // Every engine started from now on plays `roteiro`.
    void agente(const QJsonArray& roteiro);
    QString endereco(const QString& caminho) const;
    // What the fake agent read, and the trail of the current job's engine, for failures.
    QString estado() const;

    // Script pieces: the agent's start, one turn (the model option, the prompt, `durante`
    // and the prompt's end with `motivo`; none: `durante` ends it), a reply chunk, a question
    // about a shell command with the options "once", "always" and "reject".
    static QJsonArray ateAbrir();
    static QJsonArray turno(const QJsonArray& durante,
                            const QString& motivo = QStringLiteral("end_turn"));
    static QJsonObject pedaco(const QString& texto);
    static QJsonObject pergunta(int id, const QString& comando);
    static QJsonArray mais(QJsonArray a, const QJsonArray& b);

    AmbienteTeste amb;
    ServicoFalso servico;
    std::optional<AgenteFalso> falso;
    PainelLocal* painel = nullptr;
};

// One /mensagem read as it streams, by curl -N in a process of its own.
class FluxoDoPainel {
public:
    FluxoDoPainel(const BancadaDoPainel& b, const QByteArray& corpo);
    // The same to any running panel server.
    FluxoDoPainel(const PainelLocal& painel, const QByteArray& corpo);
    ~FluxoDoPainel();

    bool acabou() const { return m_p.state() == QProcess::NotRunning; }
    // The events so far, parsed, and the raw bytes read.
    QList<QJsonObject> eventos();
    QByteArray bruto();
    QStringList tipos();
    // The reader goes away mid-stream.
    void largar();

private:
    QProcess m_p;
    QByteArray m_lido;
};
