#include "maquina/maquina.h"

#include "maquina/autocura.h"
#include "maquina/processos.h"

#include <QProcessEnvironment>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

Maquina& Maquina::eu() {
    // Never destroyed: running entries must outlive every holder until exit.
    static Maquina* unica = new Maquina();
    return *unica;
}

QCoro::Task<ProcessoVivoPtr> Maquina::rodar(QString programa, QStringList argumentos, QString pasta,
                                            QString rotulo, QMap<QString, QString> ambiente,
                                            qint64 limiteBytes) {
    const QString id = u"p"_s + QString::number(m_proximo++);
    const QString comando = (QStringList{programa} + argumentos).join(u' ');
    ProcessoVivoPtr pv(new ProcessoVivo(id, rotulo, comando, pasta, limiteBytes));
    connect(pv.get(), &ProcessoVivo::mudou, this, &Maquina::mudou);
    m_processos.append(pv);
    emit mudou();

    auto env = QProcessEnvironment::systemEnvironment();
    if (AutoCura::pathEfetivo)
        env.insert(u"PATH"_s, *AutoCura::pathEfetivo);
    for (auto it = ambiente.cbegin(); it != ambiente.cend(); ++it)
        env.insert(it.key(), it.value());
    // Last, so no caller's entry takes it away: what this starts stays findable after the exit.
    Processos::marcar(env);

    // QProcess would look a bare name up on our own PATH; the child's PATH is what counts.
    const QString executavel = Processos::acharNoPath(programa, env.value(u"PATH"_s));
    const QString erroAntes =
        executavel.isEmpty() ? programa + u": No such file or directory"_s : QString();
    pv->iniciar(executavel, argumentos, env, erroAntes);
    if (!pv->exitCode()) {
        // QProcess::start may report a failed start only later, on the event loop.
        QProcess* p = pv->findChild<QProcess*>();
        if (p)
            co_await Processos::esperarInicio(p, 30s);
    }
    co_return pv;
}

QCoro::Task<ProcessoVivoPtr> Maquina::rodarLinha(QString linha, QString pasta) {
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = u"/bin/sh"_s;
    QStringList args;
    args << u"-lc"_s << linha;
    co_return co_await rodar(shell, args, pasta, u"terminal"_s);
}

void Maquina::matar(const QString& id, bool aForca) {
    for (const ProcessoVivoPtr& p : std::as_const(m_processos))
        if (p->id() == id)
            p->matar(aForca);
}

QCoro::Task<> Maquina::matarTodos() {
    QList<qint64> pids;
    for (const ProcessoVivoPtr& p : std::as_const(m_processos))
        if (p->processo() && p->pid() > 0 && !p->exitCode())
            pids.append(p->pid());
    if (pids.isEmpty())
        co_return;
    co_await Processos::derrubarArvore(pids);
}

void Maquina::limparTerminados() {
    QList<ProcessoVivoPtr> soltos;
    m_processos.removeIf([&soltos](const ProcessoVivoPtr& p) {
        if (!p->exitCode())
            return false;
        soltos.append(p);
        return true;
    });
    // Let go of them on the next turn of the loop: the caller may be inside a signal of one
    // of those very entries.
    QTimer::singleShot(0, this, [soltos = std::move(soltos)] {});
    emit mudou();
}

QList<ProcessoVivoPtr> Maquina::todos() const {
    QList<ProcessoVivoPtr> r(m_processos.crbegin(), m_processos.crend());
    return r;
}

QList<ProcessoVivoPtr> Maquina::rodando() const {
    QList<ProcessoVivoPtr> r;
    for (const ProcessoVivoPtr& p : m_processos)
        if (!p->exitCode())
            r.append(p);
    return r;
}

ProcessoVivoPtr Maquina::emDestaque() const {
    for (auto it = m_processos.crbegin(); it != m_processos.crend(); ++it)
        if (!(*it)->exitCode())
            return *it;
    return nullptr;
}

bool Maquina::ocupada() const {
    return emDestaque() != nullptr;
}
