#include "maquina/autocura.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The cure under way: every caller waits on a completer of its own, all completed together.
struct CuraEmCurso {
    QList<Completador<QList<Ferramenta>>> esperas;
};
std::shared_ptr<CuraEmCurso> g_emCurso;

QCoro::Task<> conduzir(std::shared_ptr<CuraEmCurso> cura) {
    QList<Ferramenta> lista;
    std::exception_ptr falha;
    try {
        lista = co_await AutoCura::curarAgora();
    } catch (...) {
        falha = std::current_exception();
    }
    if (g_emCurso == cura)
        g_emCurso.reset();
    for (auto& espera : cura->esperas) {
        if (falha)
            espera.falhar(falha);
        else
            espera.concluir(lista);
    }
}

bool falta(const QList<Ferramenta>& retrato, const QString& id) {
    for (const Ferramenta& f : retrato)
        if (f.id == id)
            return !f.caminho;
    return true;
}

void emitir(std::optional<ProgressoCura> evento) {
    Q_EMIT AutoCura::eu()->progresso(std::move(evento));
}

// Clears `instalando` and sends the end event however the installing part of a cure ends.
struct FimDaInstalacao {
    FimDaInstalacao() { AutoCura::instalando = true; }
    ~FimDaInstalacao() {
        AutoCura::instalando = false;
        emitir(std::nullopt);
    }
    FimDaInstalacao(const FimDaInstalacao&) = delete;
    FimDaInstalacao& operator=(const FimDaInstalacao&) = delete;
};

} // namespace

AutoCura* AutoCura::eu() {
    static AutoCura* unico = new AutoCura;
    return unico;
}

QString AutoCura::pastaBins() {
    return pastaSuporteDoApp() + u"/bins"_s;
}

QCoro::Task<QStringList> AutoCura::pathDoShell() {
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = Processos::shellPadrao();
    QStringList args;
    args << u"-lic"_s << u"echo $PATH"_s;
    // Its own session: an interactive shell must never reach for our terminal, and on a
    // time-out the whole group (the shell and whatever its start-up files ran) is killed.
    const SaidaCurta r = co_await Processos::rodarCurto(shell, args, Processos::ambienteC(),
                                                        costuras().limiteDoShell, true);
    if (!r.ok())
        co_return QStringList{};
    const QStringList linhas = QString::fromUtf8(r.saida).split(u'\n');
    for (const QString& linha : linhas) {
        const QString t = linha.trimmed();
        if (!t.isEmpty())
            co_return t.split(u':');
    }
    co_return QStringList{};
}

QCoro::Task<QString> AutoCura::aplicarPath() {
    const QString suporte = pastaSuporteDoApp();
    const QString bins = suporte + u"/bins"_s;
    const QString casa = Ambiente::pastaCasa();

    QStringList candidatos;
    candidatos << bins + u"/node/bin"_s << bins + u"/npm-global/bin"_s
               << suporte + u"/flutter/bin"_s << bins;
    candidatos << qEnvironmentVariable("PATH").split(u':');
    candidatos << u"/opt/homebrew/bin"_s << u"/opt/homebrew/sbin"_s << u"/usr/local/bin"_s
               << u"/Library/Apple/usr/bin"_s;
    candidatos << casa + u"/.local/node/bin"_s << casa + u"/.local/bin"_s
               << casa + u"/development/flutter/bin"_s << casa + u"/flutter/bin"_s;
    candidatos << u"/opt/flutter/bin"_s << u"/usr/local/flutter/bin"_s;
    candidatos << co_await pathDoShell();

    QSet<QString> vistos;
    QStringList pastas;
    for (const QString& bruto : std::as_const(candidatos)) {
        if (bruto.isEmpty())
            continue;
        // Lexical only: a symbolic link and its target stay two folders.
        const QString pasta = QDir::cleanPath(bruto);
        if (vistos.contains(pasta))
            continue;
        vistos.insert(pasta);
        // A relative entry ("." or "bin") would search whatever folder a child runs in,
        // such as a project folder the agent writes: programs there must not shadow tools.
        if (!pasta.startsWith(u'/'))
            continue;
        if (QFileInfo(pasta).isDir())
            pastas.append(pasta);
    }
    const QString path = pastas.join(u':');
    pathEfetivo = path;
    // The new PATH's folders lead, in its order, and folders of earlier computations follow:
    // appended at the end, a portable Node.js installed during the run would stay behind the
    // system's older node that an earlier computation had already listed.
    QStringList extras = pastas;
    for (const QString& pasta : std::as_const(Ambiente::caminhosExtras))
        if (!extras.contains(pasta))
            extras.append(pasta);
    Ambiente::caminhosExtras = extras;
    co_return path;
}

QStringList AutoCura::instalaveis(const QList<Ferramenta>& retrato) {
    QStringList itens;
    // Debian's own Node.js is 18: node and npm are there while the agent's runtime is not, and
    // the portable Node.js, first on the effective PATH, then serves.
    if (falta(retrato, u"node"_s) || falta(retrato, u"npm"_s) || falta(retrato, u"motor"_s))
        itens << u"node"_s;
    if (falta(retrato, u"flutter"_s))
        itens << u"flutter"_s;
    return itens;
}

QCoro::Task<QList<Ferramenta>> AutoCura::curar(bool forcar) {
    if (!g_emCurso) {
        if (jaCurou && !forcar) {
            // Asynchronous like a cure: the caller never gets its answer inside its own call.
            Completador<> volta;
            QTimer::singleShot(0, [volta]() mutable { volta.concluir(); });
            co_await volta;
            // A copy: QCoro's co_return moves from any lvalue it is given.
            QList<Ferramenta> guardada = Ambiente::ultimoRetrato;
            co_return guardada;
        }
        g_emCurso = std::make_shared<CuraEmCurso>();
        Completador<QList<Ferramenta>> minha;
        g_emCurso->esperas.append(minha);
        rodarSolto(conduzir(g_emCurso), u"autocura"_s);
        co_return co_await minha;
    }
    Completador<QList<Ferramenta>> minha;
    g_emCurso->esperas.append(minha);
    co_return co_await minha;
}

QCoro::Task<QList<Ferramenta>> AutoCura::curarAgora() {
    jaCurou = true;
    try {
        co_await aplicarPath();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"autocura: PATH efetivo falhou ("_s + textoDoErro(e) + u")"_s);
    }

    QList<Ferramenta> primeira;
    try {
        primeira = co_await Ambiente::conferir();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"autocura: conferência falhou ("_s + textoDoErro(e) + u")"_s);
        QList<Ferramenta> guardada = Ambiente::ultimoRetrato;
        co_return guardada;
    }

    const QStringList itens = instalaveis(primeira);
    if (itens.isEmpty()) {
        QString motor = u"—"_s;
        for (const Ferramenta& f : std::as_const(primeira))
            if (f.id == u"motor"_s && f.caminho)
                motor = *f.caminho;
        anotarDiagnostico(u"autocura: nada a instalar (motor="_s + motor + u")"_s);
        co_return primeira;
    }

    FimDaInstalacao fim;
    anotarDiagnostico(u"autocura: instalando "_s + itens.join(u", "_s));
    for (qsizetype i = 0; i < itens.size(); ++i) {
        const QString& item = itens[i];
        emitir(ProgressoCura{static_cast<double>(i) / static_cast<double>(itens.size()),
                             u"instalando_"_s + item});
        try {
            bool ok = false;
            if (item == u"node"_s)
                ok = co_await instalarNode();
            else
                ok = co_await instalarFlutter();
            anotarDiagnostico(
                u"autocura: "_s + item + u" "_s +
                (ok ? u"instalado"_s : u"NÃO saiu sozinho — a tela Máquina ensina o comando"_s));
        } catch (const std::exception& e) {
            anotarDiagnostico(u"autocura: "_s + item + u" falhou ("_s + textoDoErro(e) + u")"_s);
        }
    }

    emitir(ProgressoCura{1.0, u"conferindo"_s});
    QList<Ferramenta> segunda = primeira;
    try {
        segunda = co_await Ambiente::conferir();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"autocura: reconferência falhou ("_s + textoDoErro(e) + u")"_s);
    }
    co_return segunda;
}
