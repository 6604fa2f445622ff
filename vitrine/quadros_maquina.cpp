// The machine screen at the smallest window and at full HD, in two states: a cure downloading
// Node.js while the engine cannot run and Git and Flutter are missing, with no extension; and
// every tool found with the extension connected. Both list five real processes (two running,
// two ended well, one failed) started in a temporary home with the fake bridge beside it.
#include "agente/navegador/navegador.h"
#include "base/assincrono.h"
#include "fakes/ponte_falsa.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "quadros.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/maquina/tela_maquina.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace {

void esperar(const std::function<bool()>& pronto, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pronto() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The temporary home (the bridge's address file lives in it), the fake bridge and the
// processes; set once, kept for the rest of the run.
struct MundoDaMaquina {
    AmbienteTeste amb;
    PonteFalsa ponte;
};

MundoDaMaquina& mundo() {
    static MundoDaMaquina* m = nullptr;
    if (m)
        return *m;
    m = new MundoDaMaquina;
    const QString raiz = m->amb.raiz();
    qAddPostRoutine([] { QDir(m->amb.raiz()).removeRecursively(); });
    m->ponte.responder(u"estado"_s, {{u"conectado"_s, true}, {u"extensao"_s, QJsonObject{}}});

    // Programs named as the agent's own, each behaving as the row needs.
    const QString bin = raiz + u"/bin"_s;
    escreverArquivo(bin + u"/npm"_s,
                    "#!/bin/sh\ncase \"$1\" in run) exec sleep 300;; *) exit 0;; esac\n", true);
    escreverArquivo(bin + u"/flutter"_s, "#!/bin/sh\nexec sleep 300\n", true);
    escreverArquivo(bin + u"/npx"_s, "#!/bin/sh\nexit 0\n", true);
    escreverArquivo(bin + u"/node"_s, "#!/bin/sh\necho 'Error: Cannot find module' >&2\nexit 1\n",
                    true);
    const QMap<QString, QString> env{{u"PATH"_s, bin + u":/usr/bin:/bin"_s}};
    const QString loja = m->amb.casa() + u"/Tolvendo/loja-da-ana"_s;
    const QString agenda = m->amb.casa() + u"/Tolvendo/agenda-do-salao"_s;
    QDir().mkpath(loja);
    QDir().mkpath(agenda);
    struct Processo {
        QString programa;
        QStringList argumentos;
        QString pasta;
        QString rotulo;
    };
    const QList<Processo> processos{
        {u"node"_s, {u"server.js"_s}, agenda, u"servidor"_s},
        {u"npm"_s, {u"install"_s}, loja, u"dependências"_s},
        {u"npx"_s, {u"playwright"_s, u"test"_s}, loja, u"testes"_s},
        {u"flutter"_s, {u"run"_s, u"-d"_s, u"web-server"_s}, agenda, u"prévia"_s},
        {u"npm"_s, {u"run"_s, u"dev"_s}, loja, u"prévia"_s},
    };
    QList<ProcessoVivoPtr> vivos;
    for (const Processo& p : processos) {
        const ProcessoVivoPtr vivo =
            aguardar(Maquina::eu().rodar(p.programa, p.argumentos, p.pasta, p.rotulo, env));
        vivos << vivo;
    }
    // The three short ones have ended before the pictures are taken.
    esperar([vivos] {
        int fim = 0;
        for (const ProcessoVivoPtr& p : vivos)
            fim += p->exitCode().has_value();
        return fim >= 3;
    });
    return *m;
}

// The check's result as this machine would give it: every tool found, or the engine (Node 18
// cannot run it), Git and Flutter missing.
QList<Ferramenta> retrato(bool faltando) {
    const QString casa = mundo().amb.casa();
    const QHash<QString, std::pair<QString, QString>> achados{
        {u"motor"_s, {u"/usr/local/bin/node"_s, u"Node 24.11.1"_s}},
        {u"node"_s, {u"/usr/local/bin/node"_s, u"v24.11.1"_s}},
        {u"npm"_s, {u"/usr/local/bin/npm"_s, u"11.6.2"_s}},
        {u"git"_s, {u"/usr/bin/git"_s, u"2.39.5"_s}},
        {u"flutter"_s, {casa + u"/.local/share/tolvendo/flutter/bin/flutter"_s, u"3.35.7"_s}},
        {u"java"_s, {u"/usr/bin/java"_s, u"17.0.16"_s}},
        {u"android"_s, {casa + u"/Android/Sdk"_s, u"API 35"_s}},
        {u"python3"_s, {u"/usr/bin/python3"_s, u"3.11.2"_s}},
    };
    QList<Ferramenta> lista;
    for (Ferramenta f : Ambiente::ferramentas()) {
        if (!f.vale())
            continue;
        const bool falta =
            faltando && (f.id == u"motor"_s || f.id == u"git"_s || f.id == u"flutter"_s);
        if (!falta) {
            f.caminho = achados.value(f.id).first;
            f.versao = achados.value(f.id).second;
        }
        if (faltando && f.id == u"node"_s)
            f.versao = u"v18.19.0"_s;
        lista << f;
    }
    return lista;
}

// The screen over a given check, already done in this run; the run-wide state it reads is put
// back when the picture's window goes.
TelaMaquina* telaSobre(bool curando) {
    MundoDaMaquina& m = mundo();
    if (curando)
        QFile::remove(Navegador::arquivoDoEndereco());
    else
        m.ponte.anunciar();
    Ambiente::ultimoRetrato = retrato(curando);
    AutoCura::jaCurou = true;
    auto* tela = new TelaMaquina;
    QObject::connect(tela, &QObject::destroyed, [] {
        AutoCura::instalando = false;
        Ambiente::ultimoRetrato.clear();
    });
    return tela;
}

void aoMostrar(Tema* raiz, bool curando) {
    auto* tela = raiz->findChild<TelaMaquina*>();
    const EstadoChrome estado = curando ? EstadoChrome::semExtensao : EstadoChrome::ligado;
    esperar([tela, estado] {
        return !tela->ocupado() && tela->pasta().has_value() &&
               tela->cartaoChrome()->estado() == estado;
    });
    if (curando) {
        AutoCura::instalando = true;
        emit AutoCura::eu()->progresso(ProgressoCura{0.42, u"baixando_node"_s});
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The ready machine is shown scrolled to its end: the tools and the processes.
    if (!curando) {
        auto* barra = tela->findChild<QScrollArea*>()->verticalScrollBar();
        barra->setValue(barra->maximum());
        QCoreApplication::processEvents();
    }
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString sufixo = u"_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height());
        for (const bool curando : {true, false}) {
            q.append({(curando ? u"tela_maquina_curando"_s : u"tela_maquina_pronta"_s) + sufixo,
                      [curando](QGridLayout* g, const Cores&) {
                          g->addWidget(telaSobre(curando), 0, 0);
                      },
                      [curando](Tema* raiz) { aoMostrar(raiz, curando); }, tamanho});
        }
    }
});

} // namespace
