#pragma once

#include "agente/motor/turno/desfecho.h"
#include "agente/trabalhos/trabalho_do_projeto.h"
#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// The jobs of open projects: one per project id, made on first use, released when nobody holds
// it and it does not work, all closed together at exit. Also what runs after every turn of any
// job: saving, the usage refresh, sending the project to the site, bringing the window back.
// Observable: mudou() when a job is removed by encerrar or a release, and when a job's pair
// (working, waiting for a permission answer) changes.
class Trabalhos : public QObject {
    Q_OBJECT
public:
    using Fabrica = std::function<std::unique_ptr<Motor>(const ProjetoLocal&)>;

    static Trabalhos& eu();

    // The open jobs in the order they were made.
    const QList<std::pair<QString, TrabalhoPtr>>& porProjeto() const { return m_porProjeto; }
    // Makes the engine of a new job; by default one for the project's kind, id and folder in
    // the UI language of that moment.
    const Fabrica& fabrica() const { return m_fabrica; }
    void definirFabrica(Fabrica fabrica);
    static std::unique_ptr<Motor> fabricaPadrao(const ProjetoLocal& projeto);

    // The job of that project's id; a new one (no agent started) when there is none. A job
    // keeps the project object it was made with.
    TrabalhoPtr de(const ProjetoLocalPtr& projeto);
    // The job, or null.
    TrabalhoPtr achar(const QString& id) const;
    // Removes and closes that id's job; nothing for an id without one.
    QCoro::Task<> encerrar(QString id);
    // At exit: stores each running turn, closes every job, writes again what a failed save
    // left in memory; nobody is notified.
    QCoro::Task<> fecharTudo();
    bool trabalhando(const QString& id) const;
    bool esperandoPermissao(const QString& id) const;

    // Used by the jobs.
    void _talvezSoltar(TrabalhoDoProjeto* trabalho);
    // Stores the conversation and sends the project to the site; setting `cancelar` (the job
    // closing) stops the packing of its zip.
    QCoro::Task<> _depoisDoTurno(ProjetoLocalPtr projeto, Desfecho desfecho,
                                 std::shared_ptr<std::atomic<bool>> cancelar);
    QCoro::Task<> _devolverATela(qint64 inicioMs);
    // A job's pair changed.
    void _avisar() { emit mudou(); }

signals:
    void mudou();

private:
    Trabalhos() = default;
    qsizetype _indice(const QString& id) const;

    QList<std::pair<QString, TrabalhoPtr>> m_porProjeto;
    Fabrica m_fabrica = &Trabalhos::fabricaPadrao;
};
