#pragma once

#include "agente/motor/apoios.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// After a build turn, two side prompts in the agent's main session: the skill harvest asks what
// the job taught the agent, read as one skill file and saved to the person's account; the
// memory notes bring the project's memory up to date (the app's own file rewritten by the
// agent, or a change log appended to the person's). Best effort: every outcome is a trail line.
class ColheitaENotas : public QObject {
public:
    explicit ColheitaENotas(ApoioDaColheita& motor, QObject* pai = nullptr);

    // The harvest's side prompt: the opening for praise (`elogio`, quoted cut to 200
    // characters), for a job without friction (`semAtrito`) or for one with the `etiquetas`,
    // the skills that exist, the format, and the clause for a personal or a product project.
    static QString mensagemDaColheita(bool semAtrito, bool pessoal, const QStringList& etiquetas,
                                      const std::optional<QString>& elogio,
                                      const QStringList& existentes);
    // The skill of a harvest reply: {"nome" (lower case), "descricao", "corpo"}; none when the
    // reply is not one skill in the format asked for.
    static std::optional<QMap<QString, QString>> lerSkill(const QString& resposta);

    // Asks the agent for a skill worth keeping and saves it to the person's account; a saved
    // skill is a nota step unless the turn was cancelled meanwhile. Only failures of no
    // protocol or file kind leave.
    QCoro::Task<> colherSkill(QString nivel, bool semAtrito, QStringList etiquetas,
                              std::optional<QString> elogio);
    // The memory notes after a turn; `mexeuNoCodigo` tells, when asked, whether the turn
    // changed the source (nothing is written otherwise).
    QCoro::Task<> atualizarNotas(QString nivel, std::function<bool()> mexeuNoCodigo);
    // The level's short variant ("<level>-curto") when the agent's model map has it, else the
    // level itself.
    QString modeloCurto(const QString& nivel) const;

    // What a side prompt in the main session left: the side reply, and the message of the
    // protocol error (a time-out too) that ended it, after which it was cancelled.
    struct RespostaLateral {
        QString texto;
        std::optional<QString> erro;
    };
    // One side prompt in the main session with the level's short model, within the side
    // limit; its message text collects apart from the turn's reply. Failures of another kind
    // than the protocol's are passed on; none when this part went away.
    QCoro::Task<std::optional<RespostaLateral>> perguntarAoLado(AcpCliente* cliente, QString sessao,
                                                                QString nivel, QString texto);

private:
    QCoro::Task<> _registrarNaMemoriaDaPessoa(AcpCliente* cliente, QString sessao, QString nivel,
                                              QString nome);
    // A quality step, shown at once.
    void _passoDeQualidade(const QString& texto);

    ApoioDaColheita& m_motor;
};
