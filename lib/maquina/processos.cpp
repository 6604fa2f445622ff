#include "maquina/processos.h"

#include "base/arquivos.h"
#include "base/costuras.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

qint64 meuPid() {
    return static_cast<qint64>(::getpid());
}

void sinalizar(qint64 pid, int sinal) {
    // The one place that signals: the guard repeats the rule so that no caller can break it.
    if (pid <= 1 || pid == meuPid())
        return;
    ::kill(static_cast<pid_t>(pid), sinal);
}

// Signals a whole group that we created ourselves; never ours, never pgid <= 1.
void sinalizarGrupo(qint64 pgid, int sinal) {
    if (pgid <= 1 || pgid == static_cast<qint64>(::getpgrp()))
        return;
    ::kill(static_cast<pid_t>(-pgid), sinal);
}

QString juntarCampos(const QString& texto) {
    return texto.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).join(u' ');
}

// Deletes a QProcess that may still be running without blocking: QProcess's destructor
// waits for a running child.
void descartar(std::unique_ptr<QProcess> p) {
    if (!p)
        return;
    if (p->state() == QProcess::NotRunning)
        return;
    QProcess* solto = p.release();
    QObject::connect(solto, &QProcess::finished, solto, &QObject::deleteLater);
    QObject::connect(solto, &QProcess::errorOccurred, solto, [solto](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            solto->deleteLater();
    });
    solto->kill();
}

// The exits of processes we did not start, as events: a pidfd turns readable once its process
// has exited (a zombie included), so nobody reads the process table in a loop. Opened before
// the processes are signalled, a pidfd names that very process, never a later one that got
// its pid.
class SaidasVigiadas {
public:
    explicit SaidasVigiadas(const QSet<qint64>& pids) {
        for (qint64 pid : pids) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
            if (fd >= 0)
                m_vigiados.push_back({pid, fd});
            else if (errno == ESRCH) // gone already: its number may be another's soon
                m_idos.insert(pid);
            else
                m_cegos.insert(pid);
        }
    }
    ~SaidasVigiadas() {
        for (const Vigiado& v : m_vigiados)
            ::close(v.fd);
    }
    SaidasVigiadas(const SaidasVigiadas&) = delete;
    SaidasVigiadas& operator=(const SaidasVigiadas&) = delete;

    // Sends `sinal` to each process: through its pidfd, which names that very process even
    // should its pid be taken by another since; by pid (with the usual guard) when it has none.
    void sinalizarTodos(const QSet<qint64>& pids, int sinal) const {
        for (qint64 pid : pids) {
            if (pid <= 1 || pid == meuPid() || m_idos.contains(pid))
                continue;
            const auto v = std::find_if(m_vigiados.cbegin(), m_vigiados.cend(),
                                        [pid](const Vigiado& x) { return x.pid == pid; });
            if (v == m_vigiados.cend())
                sinalizar(pid, sinal);
            else if (::syscall(SYS_pidfd_send_signal, v->fd, sinal, nullptr, 0) != 0 &&
                     errno == ENOSYS) // a kernel with pidfd_open but not this (none known)
                sinalizar(pid, sinal);
        }
    }

    // Waits until every process has exited or `limite` runs out; the pids that may still run.
    // A process that could not be watched keeps the wait to the end of the limit.
    QCoro::Task<QSet<qint64>> esperar(std::chrono::milliseconds limite) {
        QSet<qint64> rodando = m_cegos;
        for (const Vigiado& v : m_vigiados)
            rodando.insert(v.pid);
        if (rodando.isEmpty())
            co_return rodando;
        enum { kLimite, kTodosSairam };
        PrimeiroDe corrida;
        corrida.prazo(kLimite, limite);
        {
            // Owns the notifiers: all are gone before the variables they point at.
            QObject avisos;
            for (const Vigiado& v : m_vigiados) {
                auto* aviso = new QSocketNotifier(v.fd, QSocketNotifier::Read, &avisos);
                QObject::connect(aviso, &QSocketNotifier::activated, &avisos,
                                 [aviso, pid = v.pid, &rodando, &corrida] {
                                     aviso->setEnabled(false);
                                     rodando.remove(pid);
                                     if (rodando.isEmpty())
                                         corrida.disparar(kTodosSairam);
                                 });
            }
            co_await corrida;
        }
        co_return rodando;
    }

private:
    struct Vigiado {
        qint64 pid;
        int fd;
    };
    std::vector<Vigiado> m_vigiados;
    QSet<qint64> m_cegos; // could not be watched: signalled by pid, waited for to the limit
    QSet<qint64> m_idos;  // had ended before the watch began
};

} // namespace

// ---- short programs -------------------------------------------------------------------

QString Processos::acharNoPath(const QString& programa, const QString& path) {
    if (programa.isEmpty())
        return {};
    if (programa.contains(u'/'))
        return programa;
    const QStringList entradas = path.split(u':');
    for (const QString& entrada : entradas) {
        const QString pasta = entrada.trimmed();
        // A relative entry ("." or "bin") would search whatever folder the look-up or the child
        // runs in, such as a project folder the agent writes: programs there must not shadow
        // the person's tools.
        if (!pasta.startsWith(u'/'))
            continue;
        const QFileInfo fi(QDir(pasta).filePath(programa));
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    return {};
}

QProcessEnvironment Processos::ambienteC() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C"_s);
    return env;
}

QCoro::Task<SaidaCurta> Processos::rodarCurto(QString programa, QStringList argumentos,
                                              QProcessEnvironment ambiente,
                                              std::chrono::milliseconds limite, bool grupoProprio) {
    SaidaCurta r;
    const QString exe = acharNoPath(programa, ambiente.value(u"PATH"_s));
    if (exe.isEmpty()) {
        r.erro = programa + u": programa não encontrado"_s;
        co_return r;
    }
    marcar(ambiente);
    auto p = std::make_unique<QProcess>();
    p->setProgram(exe);
    p->setArguments(argumentos);
    p->setProcessEnvironment(ambiente);
    p->setStandardInputFile(QProcess::nullDevice());
    if (grupoProprio)
        p->setChildProcessModifier([] { ::setsid(); });
    p->start();
    co_await esperarProcesso(p.get(), FaseDoProcesso::inicio, 30s);
    if (p->state() != QProcess::Running && p->error() == QProcess::FailedToStart) {
        r.erro = p->errorString();
        co_return r;
    }
    r.iniciou = true;
    const qint64 pid = p->processId();
    // Drain both pipes while waiting, so a chatty program never blocks on a full pipe.
    QObject::connect(p.get(), &QProcess::readyReadStandardOutput, p.get(),
                     [&r, q = p.get()] { r.saida += q->readAllStandardOutput(); });
    QObject::connect(p.get(), &QProcess::readyReadStandardError, p.get(),
                     [&r, q = p.get()] { r.saidaDeErro += q->readAllStandardError(); });
    if (!co_await esperarProcesso(p.get(), FaseDoProcesso::fim, limite)) {
        r.esgotou = true;
        // In a session of its own the program leads its group: take the whole group, so a
        // login shell's own children go too. No ps here: ps itself runs through this path.
        if (grupoProprio)
            sinalizarGrupo(pid, SIGKILL);
        p->kill();
        co_await esperarProcesso(p.get(), FaseDoProcesso::fim, 5s);
    }
    QObject::disconnect(p.get(), nullptr, nullptr, nullptr);
    r.saida += p->readAllStandardOutput();
    r.saidaDeErro += p->readAllStandardError();
    if (r.esgotou) {
        descartar(std::move(p));
        co_return r;
    }
    r.sinal = p->exitStatus() == QProcess::CrashExit;
    r.codigo = p->exitCode();
    co_return r;
}

// ---- process table --------------------------------------------------------------------

TabelaDeProcessos Processos::lerTabela(const QByteArray& saidaDoPs) {
    TabelaDeProcessos t;
    const QList<QByteArray> linhas = saidaDoPs.split('\n');
    for (const QByteArray& bruta : linhas) {
        const QStringList campos = QString::fromUtf8(bruta).trimmed().split(
            QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        if (campos.size() < 4)
            continue;
        bool a = false, b = false, c = false;
        LinhaDeProcesso l;
        l.pid = campos[0].toLongLong(&a);
        l.ppid = campos[1].toLongLong(&b);
        l.pgid = campos[2].toLongLong(&c);
        if (!a || !b || !c)
            continue;
        l.inicio = campos.mid(3).join(u' ');
        t.insert(l.pid, l);
    }
    return t;
}

QCoro::Task<TabelaDeProcessos> Processos::tabela() {
    QStringList args;
    args << u"-A"_s << u"-o"_s << u"pid=,ppid=,pgid=,lstart="_s;
    const SaidaCurta r = co_await rodarCurto(u"ps"_s, args, ambienteC(), costuras().limiteDoPs);
    if (!r.ok())
        throw ErroProcesso(u"tabela_de_processos"_s,
                           r.erro.isEmpty() ? u"ps saiu com %1"_s.arg(r.codigo) : r.erro);
    co_return lerTabela(r.saida);
}

Identidade Processos::identidade(const TabelaDeProcessos& tabela) {
    Identidade id;
    const qint64 eu = meuPid();
    id.intocaveis = {0, 1, eu};
    const auto it = tabela.constFind(eu);
    id.pgid = it == tabela.constEnd() ? -1 : it->pgid;
    return id;
}

QSet<qint64> Processos::descendentes(const QSet<qint64>& raizes, const TabelaDeProcessos& tabela) {
    QHash<qint64, QList<qint64>> filhos;
    for (const LinhaDeProcesso& l : tabela)
        filhos[l.ppid].append(l.pid);
    QSet<qint64> resultado;
    QList<qint64> pilha(raizes.cbegin(), raizes.cend());
    while (!pilha.isEmpty()) {
        const qint64 pid = pilha.takeLast();
        for (qint64 filho : filhos.value(pid)) {
            if (resultado.contains(filho))
                continue;
            resultado.insert(filho);
            pilha.append(filho);
        }
    }
    return resultado;
}

QCoro::Task<QSet<qint64>> Processos::aindaVivos(QSet<qint64> pids) {
    if (pids.isEmpty())
        co_return QSet<qint64>{};
    QStringList lista;
    for (qint64 pid : pids)
        lista.append(QString::number(pid));
    QStringList args;
    args << u"-o"_s << u"pid=,stat="_s << u"-p"_s << lista.join(u',');
    const SaidaCurta r = co_await rodarCurto(u"ps"_s, args, ambienteC(), costuras().limiteDoPs);
    // ps exits with 1 when it lists none of the pids: that is an answer, not a failure.
    if (!r.iniciou || r.esgotou || r.sinal)
        throw ErroProcesso(u"tabela_de_processos"_s, r.erro.isEmpty() ? u"ps falhou"_s : r.erro);
    QSet<qint64> vivos;
    const QList<QByteArray> linhas = r.saida.split('\n');
    for (const QByteArray& bruta : linhas) {
        const QStringList campos = QString::fromUtf8(bruta).trimmed().split(
            QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        if (campos.isEmpty())
            continue;
        bool ok = false;
        const qint64 pid = campos[0].toLongLong(&ok);
        if (!ok)
            continue;
        // A zombie has already exited; only its parent's wait is missing.
        if (campos.size() < 2 || !campos[1].startsWith(u'Z'))
            vivos.insert(pid);
    }
    co_return vivos;
}

QCoro::Task<> Processos::encerrar(QSet<qint64> pids, std::chrono::milliseconds paciencia) {
    if (pids.isEmpty())
        co_return;
    SaidasVigiadas saidas(pids);
    saidas.sinalizarTodos(pids, SIGTERM);
    QSet<qint64> vivos = co_await saidas.esperar(paciencia);
    if (vivos.isEmpty())
        co_return;
    vivos = co_await aindaVivos(vivos);
    saidas.sinalizarTodos(vivos, SIGKILL);
}

QCoro::Task<QSet<qint64>> Processos::esperarSaidas(QSet<qint64> pids,
                                                   std::chrono::milliseconds limite) {
    SaidasVigiadas saidas(pids);
    co_return co_await saidas.esperar(limite);
}

namespace {

// The descendants of `raiz` from the kernel's lists of children (/proc/PID/task/TID/children);
// none when this kernel keeps no such lists.
std::optional<QSet<qint64>> descendentesPeloKernel(qint64 raiz) {
    static const bool temListas = QFileInfo::exists(u"/proc/self/task/%1/children"_s.arg(meuPid()));
    if (!temListas)
        return std::nullopt;
    QSet<qint64> achados;
    QList<qint64> pilha{raiz};
    while (!pilha.isEmpty()) {
        const QDir tarefas(u"/proc/%1/task"_s.arg(pilha.takeLast()));
        const QStringList tids = tarefas.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& tid : tids) {
            QFile filhos(tarefas.filePath(tid + u"/children"_s));
            if (!filhos.open(QIODevice::ReadOnly))
                continue; // that thread or process ended meanwhile
            const QList<QByteArray> lidos = filhos.readAll().split(' ');
            for (const QByteArray& lido : lidos) {
                bool ok = false;
                const qint64 filho = lido.trimmed().toLongLong(&ok);
                if (ok && filho > 1 && !achados.contains(filho)) {
                    achados.insert(filho);
                    pilha.append(filho);
                }
            }
        }
    }
    return achados;
}

} // namespace

QCoro::Task<QList<qint64>> Processos::arvore(qint64 pid) {
    QList<qint64> r{pid};
    if (pid <= 1)
        co_return r;
    if (const auto doKernel = descendentesPeloKernel(pid)) {
        r << doKernel->values();
        co_return r;
    }
    try {
        const TabelaDeProcessos t = co_await tabela();
        r << descendentes(QSet<qint64>{pid}, t).values();
    } catch (...) {
    }
    co_return r;
}

QCoro::Task<> Processos::derrubarLida(QList<qint64> arvore, std::chrono::milliseconds paciencia) {
    QSet<qint64> alvo;
    for (qint64 pid : arvore)
        if (pid > 1 && pid != meuPid())
            alvo.insert(pid);
    if (alvo.isEmpty())
        co_return;
    bool falhou = false;
    try {
        co_await encerrar(alvo, paciencia);
    } catch (...) {
        falhou = true;
    }
    if (falhou)
        for (qint64 pid : alvo)
            sinalizar(pid, SIGKILL);
}

QCoro::Task<> Processos::derrubarArvore(QList<qint64> pids, std::chrono::milliseconds paciencia) {
    QList<qint64> mantidos;
    for (qint64 pid : pids)
        if (pid > 1 && !mantidos.contains(pid))
            mantidos.append(pid);
    if (mantidos.isEmpty())
        co_return;
    bool falhou = false;
    try {
        const TabelaDeProcessos t = co_await tabela();
        const Identidade eu = identidade(t);
        const QSet<qint64> raizes(mantidos.cbegin(), mantidos.cend());
        QSet<qint64> alvo = raizes;
        alvo.unite(descendentes(raizes, t));
        alvo.subtract(eu.intocaveis);
        co_await encerrar(alvo, paciencia);
    } catch (...) {
        falhou = true;
    }
    if (falhou)
        for (qint64 pid : mantidos)
            sinalizar(pid, SIGKILL);
}

// ---- the run's mark --------------------------------------------------------------------

namespace {

// A process as the kernel describes it in /proc/PID/stat: its state letter and its start, in
// clock ticks since boot, which tells it apart from a later process that got the same pid.
struct EstadoNoKernel {
    char letra = '?';
    qint64 inicio = -1;
};

std::optional<EstadoNoKernel> estadoNoKernel(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray t = f.readAll();
    // The name, in parentheses, may hold blanks and parentheses: the fields follow the last ")".
    const qsizetype fim = t.lastIndexOf(')');
    if (fim < 0)
        return std::nullopt;
    const QList<QByteArray> campos = t.mid(fim + 2).split(' ');
    // Field 3 (the state) comes first here; field 22 (the start) is the twentieth.
    if (campos.size() < 20 || campos[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 inicio = campos[19].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return EstadoNoKernel{campos[0].at(0), inicio};
}

enum class Dono { vivo, morto, alheio };

// Whether the run a mark names still runs: "<pid>-<start>" of a process that lives (a zombie
// has ended) with that very start. A text of another shape is not ours to judge.
Dono donoDaMarca(const QString& marca) {
    static const QRegularExpression forma(u"^([0-9]{1,18})-([0-9]{1,18})$"_s);
    const QRegularExpressionMatch m = forma.match(marca);
    if (!m.hasMatch())
        return Dono::alheio;
    const std::optional<EstadoNoKernel> agora = estadoNoKernel(m.captured(1).toLongLong());
    if (!agora || agora->letra == 'Z' || agora->letra == 'X' ||
        agora->inicio != m.captured(2).toLongLong())
        return Dono::morto;
    return Dono::vivo;
}

} // namespace

QString Processos::marcaDaExecucao() {
    static const QString marca = [] {
        qunsetenv(variavelDaMarca);
        const std::optional<EstadoNoKernel> eu = estadoNoKernel(meuPid());
        return u"%1-%2"_s.arg(meuPid()).arg(eu ? eu->inicio : 0);
    }();
    return marca;
}

void Processos::marcar(QProcessEnvironment& ambiente) {
    ambiente.insert(QString::fromLatin1(variavelDaMarca), marcaDaExecucao());
}

QMap<qint64, QString> Processos::marcados() {
    QMap<qint64, QString> r;
    const QByteArray prefixo = QByteArray(variavelDaMarca) + '=';
    const uint usuario = ::getuid();
    const QStringList nomes = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& nome : nomes) {
        bool ok = false;
        const qint64 pid = nome.toLongLong(&ok);
        if (!ok || pid <= 1 || pid == meuPid())
            continue;
        // Only the own user's processes are looked into, and so ever signalled.
        if (QFileInfo(u"/proc/"_s + nome).ownerId() != usuario)
            continue;
        QFile f(u"/proc/"_s + nome + u"/environ"_s);
        if (!f.open(QIODevice::ReadOnly))
            continue; // ended meanwhile, or not readable
        const QList<QByteArray> variaveis = f.readAll().split('\0');
        for (const QByteArray& v : variaveis) {
            if (v.startsWith(prefixo)) {
                r.insert(pid, QString::fromUtf8(v.mid(prefixo.size())));
                break; // the first one is what the process itself reads
            }
        }
    }
    return r;
}

namespace {

// Stops the processes and their descendants, never this process or one of its ancestors (a
// shell it was started from). With `poupaOGrupo`, nothing of our own process group either: what
// shares it at the start is whoever started us (a pipe's other end), not a leftover.
QCoro::Task<> derrubarComDescendentes(QSet<qint64> alvo, bool poupaOGrupo) {
    if (alvo.isEmpty())
        co_return;
    const TabelaDeProcessos t = co_await Processos::tabela();
    const Identidade eu = Processos::identidade(t);
    alvo.unite(Processos::descendentes(alvo, t));
    alvo.subtract(eu.intocaveis);
    auto l = t.constFind(meuPid());
    for (qsizetype passos = 0; l != t.constEnd() && passos < t.size(); ++passos) {
        alvo.remove(l->ppid);
        l = t.constFind(l->ppid);
    }
    if (poupaOGrupo) {
        for (auto it = alvo.begin(); it != alvo.end();) {
            const auto linha = t.constFind(*it);
            if (linha != t.constEnd() && linha->pgid == eu.pgid)
                it = alvo.erase(it);
            else
                ++it;
        }
    }
    co_await Processos::encerrar(alvo, costuras().pacienciaDosGrupos);
}

} // namespace

QCoro::Task<int> Processos::derrubarMarcados() {
    const QString minha = marcaDaExecucao();
    QSet<qint64> alvo;
    const QMap<qint64, QString> todos = marcados();
    for (auto it = todos.cbegin(); it != todos.cend(); ++it)
        if (it.value() == minha)
            alvo.insert(it.key());
    // A command of the terminal runs in our own group, and so may what it left behind.
    co_await derrubarComDescendentes(alvo, false);
    co_return static_cast<int>(alvo.size());
}

QCoro::Task<int> Processos::varrerMarcados() {
    const QString minha = marcaDaExecucao();
    QSet<qint64> alvo;
    const QMap<qint64, QString> todos = marcados();
    for (auto it = todos.cbegin(); it != todos.cend(); ++it)
        if (it.value() != minha && donoDaMarca(it.value()) == Dono::morto)
            alvo.insert(it.key());
    co_await derrubarComDescendentes(alvo, true);
    co_return static_cast<int>(alvo.size());
}

// ---- process groups -------------------------------------------------------------------

QList<GrupoAnotado> Processos::lerGrupos(const QString& texto) {
    QList<GrupoAnotado> grupos;
    const QStringList linhas = texto.split(u'\n');
    for (const QString& bruta : linhas) {
        const QString linha = bruta.trimmed();
        if (linha.isEmpty() || linha.startsWith(u'#'))
            continue;
        const QStringList campos = linha.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 pgid = campos[0].toLongLong(&ok);
        if (!ok)
            continue;
        grupos.append({pgid, campos.mid(1).join(u' ')});
    }
    return grupos;
}

QCoro::Task<> Processos::derrubarGrupos(QList<GrupoAnotado> grupos) {
    if (grupos.isEmpty())
        co_return;
    const TabelaDeProcessos t = co_await tabela();
    const Identidade eu = identidade(t);
    QSet<qint64> alvo;
    for (const GrupoAnotado& g : grupos) {
        if (g.pgid <= 1 || g.pgid == eu.pgid)
            continue;
        const auto lider = t.constFind(g.pgid);
        if (lider != t.constEnd() && lider->inicio != juntarCampos(g.inicio))
            continue;
        for (const LinhaDeProcesso& l : t)
            if (l.pgid == g.pgid)
                alvo.insert(l.pid);
    }
    alvo.unite(descendentes(alvo, t));
    alvo.subtract(eu.intocaveis);
    for (auto it = alvo.begin(); it != alvo.end();) {
        const auto l = t.constFind(*it);
        if (l != t.constEnd() && l->pgid == eu.pgid)
            it = alvo.erase(it);
        else
            ++it;
    }
    co_await encerrar(alvo, costuras().pacienciaDosGrupos);
}

QCoro::Task<> Processos::derrubarAnotados(QString arquivo) {
    try {
        QFile f(arquivo);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly))
                throw ErroArquivo(u"ler"_s, arquivo);
            const QString texto = QString::fromUtf8(f.readAll());
            f.close();
            co_await derrubarGrupos(lerGrupos(texto));
        }
    } catch (...) {
    }
    if (QFile::exists(arquivo))
        QFile::remove(arquivo);
}

QCoro::Task<QString> Processos::cabecalho() {
    const TabelaDeProcessos t = co_await tabela();
    const auto eu = t.constFind(meuPid());
    const QString inicio = eu == t.constEnd() ? QString() : eu->inicio;
    co_return u"# dono %1 %2\n"_s.arg(meuPid()).arg(inicio);
}

QString Processos::shellPadrao() {
    return QFileInfo::exists(u"/bin/bash"_s) ? u"/bin/bash"_s : u"/bin/sh"_s;
}

QString Processos::shellReal() {
    const QString shell = qEnvironmentVariable("SHELL");
    static const QStringList conhecidos{u"bash"_s, u"zsh"_s, u"sh"_s, u"dash"_s, u"ksh"_s};
    if (shell.startsWith(u'/') && conhecidos.contains(QFileInfo(shell).fileName()) &&
        QFileInfo::exists(shell))
        return shell;
    return shellPadrao();
}

QString Processos::textoDoInvolucro(const QString& padrao) {
    const QStringList linhas{
        u"#!/bin/sh"_s,
        u"# Tolvendo: anota o grupo de processos de cada comando do agente e segue para o shell de verdade."_s,
        u"# O opencode roda cada comando num grupo proprio (setsid). Se o comando larga algo em segundo"_s,
        u"# plano (npm run dev &), o shell sai e o npm vira orfao, mas continua NESTE grupo: anotado aqui,"_s,
        u"# o app consegue derruba-lo quando o agente fecha (lib/agente/processos)."_s,
        u"if [ -n \"$TOLVENDO_GRUPOS\" ]; then"_s,
        u"  linha=$(LC_ALL=C ps -o pgid=,lstart= -p $$ 2>/dev/null)"_s,
        u"  linha=$(echo $linha)"_s,
        u"  # so anota quando este shell LIDERA o grupo; senao o grupo e o do proprio agente/app"_s,
        u"  if [ \"${linha%% *}\" = \"$$\" ]; then"_s,
        u"    echo \"$linha\" >> \"$TOLVENDO_GRUPOS\" 2>/dev/null"_s,
        u"  fi"_s,
        u"fi"_s,
        u"real=\"${TOLVENDO_SHELL_REAL:-"_s + padrao + u"}\""_s,
        u"unset TOLVENDO_GRUPOS TOLVENDO_SHELL_REAL"_s,
        u"export SHELL=\"$real\""_s,
        u"exec \"$real\" \"$@\""_s,
    };
    return linhas.join(u'\n') + u'\n';
}

QCoro::Task<QString> Processos::involucro(QString suporte) {
    const QString real = shellReal();
    const QString caminho = suporte + u"/shell/"_s + QFileInfo(real).fileName();
    gravarSeMudou(caminho, textoDoInvolucro(shellPadrao()).toUtf8());
    QStringList args;
    args << u"755"_s << caminho;
    const SaidaCurta r =
        co_await rodarCurto(u"chmod"_s, args, QProcessEnvironment::systemEnvironment(), 10s);
    if (!r.iniciou)
        throw ErroProcesso(u"chmod"_s, r.erro);
    co_return caminho;
}

QCoro::Task<QString> Processos::novoArquivoDeGrupos(QString suporte, QString nome) {
    // The name becomes part of a file name: keep it to one harmless path component.
    static const QRegularExpression fora(u"[^A-Za-z0-9_-]"_s);
    nome.replace(fora, u"_"_s);
    const QString cab = co_await cabecalho();
    const QString caminho = suporte + u"/grupos/"_s + nome + u'-' +
                            QString::number(QDateTime::currentMSecsSinceEpoch()) + u".txt"_s;
    gravarInteiro(caminho, cab.toUtf8());
    co_return caminho;
}

QCoro::Task<std::optional<QString>> Processos::anotarOApp(QString suporte) {
    const TabelaDeProcessos t = co_await tabela();
    const auto eu = t.constFind(meuPid());
    if (eu == t.constEnd() || eu->pgid != meuPid())
        co_return std::nullopt;
    const QString texto =
        u"# dono %1 %2\n%3 %4\n"_s.arg(meuPid()).arg(eu->inicio).arg(eu->pgid).arg(eu->inicio);
    const QString caminho = suporte + u"/grupos/app-%1.txt"_s.arg(meuPid());
    gravarInteiro(caminho, texto.toUtf8());
    co_return caminho;
}

QCoro::Task<int> Processos::varrerSobras(QString suporte) {
    const QString pasta = suporte + u"/grupos"_s;
    if (!QFileInfo(pasta).isDir())
        co_return 0;
    const TabelaDeProcessos t = co_await tabela();
    static const QRegularExpression dono(u"^# dono (\\d+) (.*)$"_s,
                                         QRegularExpression::MultilineOption);
    QList<GrupoAnotado> grupos;
    QStringList sobras;
    const QFileInfoList arquivos =
        QDir(pasta).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& fi : arquivos) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString texto = QString::fromUtf8(f.readAll());
        f.close();
        const QRegularExpressionMatch m = dono.match(texto);
        if (m.hasMatch()) {
            bool ok = false;
            const qint64 pid = m.captured(1).toLongLong(&ok);
            const auto linha = ok ? t.constFind(pid) : t.constEnd();
            if (linha != t.constEnd() && linha->inicio == juntarCampos(m.captured(2)))
                continue; // that run is still alive
        }
        grupos.append(lerGrupos(texto));
        sobras.append(fi.filePath());
    }
    co_await derrubarGrupos(grupos);
    for (const QString& s : sobras)
        QFile::remove(s);
    co_return static_cast<int>(grupos.size());
}
