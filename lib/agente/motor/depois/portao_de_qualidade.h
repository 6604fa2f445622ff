#pragma once

#include "agente/motor/apoios.h"
#include "agente/qualidade/controle_de_qualidade.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class TestesDaQualidade;

// The quality gate after a build turn's prompt: decides whether the ladder runs, prepares its
// inputs (dependency install, rules, reviewer prompt, tester), binds the ladder's operations to
// the engine (build, chat, judge, fix prompt, tests), runs it and keeps the outcome in the trail
// and the project's approval record.
class PortaoDeQualidade : public QObject {
public:
    PortaoDeQualidade(ApoioDoPortao& motor, TestesDaQualidade& testes, QObject* pai = nullptr);

    // The source files now, for the change test after the prompt; the build taken as passing.
    void tirarRetrato();
    // The source files before the running turn's prompt; none before the first turn.
    const std::optional<ControleDeQualidade::Retrato>& retratoDaFonte() const { return m_retrato; }
    // The source differs from the snapshot (true without one).
    bool mexeuNoCodigo() const;
    // The version the running turn started from was approved by the ladder; false at first,
    // read from the approval record when the gate starts.
    bool aprovado() const { return m_aprovado; }
    // The last build of the ladder in this turn passed; true before every prompt.
    bool buildOk() const { return m_buildOk; }

    // The gate. Never fails: a failure is a trail line.
    QCoro::Task<> conferir(QString pedido, QString esforco, QString nivel);
    // One fix prompt of the ladder in the turn's own session, with the rung's model; a protocol
    // error is a trail line and the ladder goes on.
    QCoro::Task<> corrigir(QString modelo, QString texto);
    // The ladder's operations bound to this engine; `chave` is the service's access key. Each
    // holds the gate weakly: one that outlives it does nothing.
    OperacoesQualidade operacoes(QString npm, QString chave);
    // The light scope of the running turn: only with the setting on, an approved starting
    // version and a snapshot of it; none otherwise or when the change is too large.
    std::optional<EscopoLeve> escopo() const;

    // "<project>/.tolvendo/qualidade.json"
    QString arquivoQualidade() const;
    // The record exists, is an object, and its "aprovado" is true.
    bool lerBaseAprovada() const;
    // Sets aprovado() and writes the record with the local time; a failure is a trail line.
    void guardarBaseAprovada(bool aprovado);

private:
    // The ladder's production build: sets buildOk (and the "build" tag when it failed).
    QCoro::Task<ResultadoBuild> _build(QString npm);

    ApoioDoPortao& m_motor;
    TestesDaQualidade& m_testes;
    bool m_aprovado = false;
    bool m_buildOk = true;
    std::optional<ControleDeQualidade::Retrato> m_retrato;
};
