#include "agente/acp/transporte_processo.h"

#include "agente/acp/acp_erro.h"
#include "base/assincrono.h"
#include "maquina/autocura.h"
#include "maquina/processos.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

TransporteDeProcesso::TransporteDeProcesso(QString programa, QStringList argumentos, QString pasta,
                                           QMap<QString, QString> ambienteExtra, QObject* pai)
    : AcpTransporte(pai), m_programa(std::move(programa)), m_argumentos(std::move(argumentos)),
      m_pasta(std::move(pasta)), m_ambienteExtra(std::move(ambienteExtra)) {}

TransporteDeProcesso::~TransporteDeProcesso() {
    QProcess* p = m_processo.data();
    if (!p)
        return;
    p->disconnect(this);
    if (p->state() == QProcess::NotRunning) {
        delete p;
        return;
    }
    // QProcess's destructor would block until the child is gone: let it go on its own.
    // Still unreaped, the pid is surely our child's.
    p->setParent(nullptr);
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
    p->kill();
}

qint64 TransporteDeProcesso::pid() const {
    return m_processo ? m_processo->processId() : 0;
}

QCoro::Task<> TransporteDeProcesso::abrir() {
    if (m_processo || m_comecou)
        throw AcpErro(AcpErro::falha, u"o agente já foi iniciado"_s);

    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    if (AutoCura::pathEfetivo)
        ambiente.insert(u"PATH"_s, *AutoCura::pathEfetivo);
    for (auto it = m_ambienteExtra.cbegin(); it != m_ambienteExtra.cend(); ++it)
        ambiente.insert(it.key(), it.value());
    // The agent and all it starts, a daemon that leaves its session included, carry the run's
    // mark: the exit and the next start find them by it.
    Processos::marcar(ambiente);

    auto* p = new QProcess(this);
    // A group of its own: a Ctrl+C at the terminal or a signal to the app's group is the app's
    // to handle (it closes the agent as asked), and would otherwise end the agent behind its
    // back, read as a crash.
    p->setChildProcessModifier([] { ::setpgid(0, 0); });
    p->setProgram(m_programa);
    p->setArguments(m_argumentos);
    p->setWorkingDirectory(m_pasta);
    p->setProcessEnvironment(ambiente);
    connect(p, &QProcess::readyReadStandardOutput, this,
            [this, p] { emit saida(p->readAllStandardOutput()); });
    connect(p, &QProcess::readyReadStandardError, this,
            [this, p] { emit erroDoPeer(p->readAllStandardError()); });
    connect(p, &QProcess::finished, this, [this, p](int codigo, QProcess::ExitStatus estado) {
        // What the agent wrote just before it ended still goes out first.
        emit saida(p->readAllStandardOutput());
        emit erroDoPeer(p->readAllStandardError());
        terminou(estado == QProcess::CrashExit ? -codigo : codigo);
    });
    connect(p, &QProcess::started, this, [this] { m_comecou = true; });
    m_processo = p;

    auto vivo = guarda(this);
    QPointer<QProcess> proc = p;
    p->start();
    // A failed start ends in NotRunning without "started": wait for leaving Starting.
    co_await esperarProcesso(p, FaseDoProcesso::inicio, limiteDoInicio);
    if (!vivo)
        co_return;
    if (!proc || !m_comecou) {
        const QString erro = proc ? proc->errorString() : u"processo perdido"_s;
        if (proc) {
            if (proc->state() != QProcess::NotRunning)
                proc->kill(); // still starting after the limit: give up on it
            proc->disconnect(this);
            proc->deleteLater();
        }
        m_processo = nullptr;
        throw AcpErro(AcpErro::falha, u"não deu para iniciar o agente: "_s + erro);
    }
}

void TransporteDeProcesso::escrever(const QByteArray& linha) {
    QProcess* p = m_processo.data();
    if (!p || m_encerrando)
        return;
    if (p->write(linha) != linha.size())
        throw Erro(p->errorString());
}

QCoro::Task<> TransporteDeProcesso::encerrar() {
    m_encerrando = true;
    QPointer<QProcess> p = m_processo;
    if (!p)
        co_return;
    auto vivo = guarda(this);

    const qint64 pid = p->processId();
    QList<qint64> pids;
    if (pid > 0 && p->state() != QProcess::NotRunning) {
        // The tree is read before the input closes, and only then: the agent leaves within
        // milliseconds of that, and its running commands, orphaned, would no longer be found
        // below it.
        pids = co_await Processos::arvore(pid);
        if (!vivo)
            co_return;
    }
    if (p)
        p->closeWriteChannel();
    if (!pids.isEmpty()) {
        co_await Processos::derrubarLida(pids);
        if (!vivo)
            co_return;
    }
    // Only while QProcess has not reaped the agent is its pid surely still our child's: after
    // that the number may already belong to another program and must not be signalled.
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        // Let the exit arrive, so that it is reported as for any death.
        co_await esperarProcesso(p, FaseDoProcesso::fim, limiteDaSaida);
        if (!vivo)
            co_return;
    }
    if (m_processo == p)
        m_processo = nullptr;
    if (p) {
        if (p->state() != QProcess::NotRunning)
            terminou(-9); // given up on: it counts as dead from here
        p->disconnect(this);
        p->deleteLater();
    }
}

void TransporteDeProcesso::terminou(int codigo) {
    if (std::exchange(m_acabou, true))
        return;
    emit acabou(codigo);
}
