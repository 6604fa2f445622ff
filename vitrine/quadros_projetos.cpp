// The projects screen with local cards (one on the air, one whose folder is gone) and the site
// section, and its import dialog listing the account's site projects, against the fake
// service; at the smallest window and at full HD.
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "quadros.h"
#include "telas/projetos/tela_projetos.h"
#include "ui/controles/dialogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Registers the gallery pictures of TelaProjetos and of the dialog opened over it. Each entry
// pairs a builder, which has prepararMundo set up shared static state on first use and then adds a
// fresh screen to the grid, with a later step that lets the data arrive before the picture. All
// waiting goes through esperar, which runs the event loop instead of blocking, so that tasks on
// this thread can advance. It gives up after the limit without reporting it, and its callers then
// simply carry on.
void esperar(const std::function<bool()>& pronto, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pronto() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The parameters are taken by value so the coroutine keeps its own copies across each co_await.
// The flag is raised last, after the optional save, so a true value means the record is complete.
QCoro::Task<> adotar(QString nome, QString pasta, bool publicado, bool* fim) {
    ProjetoLocalPtr p = co_await Projetos::eu().adotar(nome, pasta);
    if (publicado) {
        p->urlPublicada = u"https://%1.tolvendo.app"_s.arg(QDir(pasta).dirName());
        co_await Projetos::eu().salvar(p);
    }
    *fim = true;
}

// The fake service with the account's site projects, and local projects in a folder of the
// gallery's own; set once.
void prepararMundo() {
    static bool pronto = false;
    if (pronto)
        return;
    // Set before the work begins: the waits below run the event loop, and a nested call would
    // otherwise start the setup again.
    pronto = true;
    static QTemporaryDir raiz;
    // A value already in the environment wins. This has to come before the first use of Projetos
    // in this function, further down.
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        qputenv("XDG_DATA_HOME", raiz.filePath(u"dados"_s).toUtf8());
    static ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    DadosDoServico& d = servico.dados();
    const qint64 agora = QDateTime::currentSecsSinceEpoch();
    // Ages are counted back from the present, so the first project is three days old on whatever
    // day the gallery runs.
    d.projetos = {
        {{u"id"_s, 901},
         {u"nome"_s, u"Clube do livro"_s},
         {u"atualizado"_s, agora - 3 * 86400},
         {u"versao_atual"_s, 3},
         {u"subdominio"_s, u"clube-do-livro"_s}},
        {{u"id"_s, 902},
         {u"nome"_s, u"Orçamentos da oficina"_s},
         {u"atualizado"_s, agora - 20 * 86400},
         {u"versao_atual"_s, 1}},
        {{u"id"_s, 903},
         {u"nome"_s, u"Convite de casamento"_s},
         {u"atualizado"_s, agora - 65 * 86400},
         {u"versao_atual"_s, 0},
         {u"subdominio"_s, u"ana-e-leo"_s}},
    };
    const QList<std::pair<QString, bool>> locais{{u"Receitas da vó"_s, true},
                                                 {u"Controle de estoque"_s, false},
                                                 {u"Agenda de aulas"_s, false}};
    for (const auto& [nome, publicado] : locais) {
        const QString pasta = raiz.filePath(u"projetos/"_s + nome);
        QDir().mkpath(pasta);
        bool fim = false;
        // The detached task writes through the address of a local of this iteration, so the wait
        // has to stay inside the loop body. It also makes the adoptions follow one another in list
        // order.
        rodarSolto(adotar(nome, pasta, publicado, &fim), u"galeria"_s);
        esperar([&fim] { return fim; });
    }
    // A project whose folder was deleted.
    QDir(raiz.filePath(u"projetos/Agenda de aulas"_s)).removeRecursively();
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString sufixo = u"_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height());
        q.append({u"tela_projetos"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      prepararMundo();
                      g->addWidget(new TelaProjetos, 0, 0);
                  },
                  [](Tema* raiz) {
                      auto* tela = raiz->findChild<TelaProjetos*>();
                      // The optional stays empty until the site's answer is in; a picture taken
                      // earlier would lack that section's content.
                      esperar([tela] { return tela->doSite().has_value(); });
                      for (int i = 0; i < 5; ++i)
                          QCoreApplication::processEvents();
                  },
                  tamanho});
    }
    q.append({u"projetos_do_site"_s,
              [](QGridLayout* g, const Cores&) {
                  prepararMundo();
                  g->addWidget(new TelaProjetos, 0, 0);
              },
              [](Tema* raiz) {
                  // Started detached because the picture needs the dialog open: the wait below is
                  // for its list, not for the task to end.
                  rodarSolto(mostrarProjetosDoSite(raiz->findChild<TelaProjetos*>()), u"galeria"_s);
                  esperar([raiz] {
                      auto* l = raiz->findChild<_ListaDoSite*>();
                      return l && l->lista().has_value();
                  });
                  for (int i = 0; i < 5; ++i)
                      QCoreApplication::processEvents();
              },
              QSize(960, 640)});
});

} // namespace
