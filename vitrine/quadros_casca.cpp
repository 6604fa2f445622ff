// The app shell around an empty screen: the side bar with projects, the update banner with an
// offer and the machine rail with a running process, at the smallest window and at full HD.
#include "agente/navegacao.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "quadros.h"
#include "telas/casca.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<> adotar(QString nome, QString pasta, bool* fim) {
    ProjetoLocalPtr p = co_await Projetos::eu().adotar(nome, pasta);
    if (nome == QStringLiteral("Cardápio digital"))
        p->urlPublicada = QStringLiteral("https://cardapio.tolvendo.app");
    *fim = true;
}

QCoro::Task<> rodarPrevia() {
    const QString programa = QStringLiteral("sleep");
    const QStringList argumentos{QStringLiteral("30")};
    const QString rotulo = QStringLiteral("prévia");
    co_await Maquina::eu().rodar(programa, argumentos, QDir::tempPath(), rotulo);
}

// The shell's world, set once: projects in a support folder of the gallery's own, a process
// running, and an update on offer.
void prepararMundo() {
    static bool pronto = false;
    if (pronto)
        return;
    pronto = true;
    static QTemporaryDir raiz;
    // The projects list is written into the support folder: never the person's own.
    qputenv("XDG_DATA_HOME", raiz.filePath(u"dados"_s).toUtf8());
    const QStringList nomes{u"Loja da Ana"_s, u"Agenda do salão"_s, u"Cardápio digital"_s,
                            u"Portfólio"_s};
    for (const QString& nome : nomes) {
        const QString pasta = raiz.filePath(nome);
        QDir().mkpath(pasta);
        bool fim = false;
        rodarSolto(adotar(nome, pasta, &fim), u"galeria"_s);
        while (!fim)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    Navegacao::eu().abrirProjeto(Projetos::eu().lista().last()->id);
    rodarSolto(rodarPrevia(), u"galeria"_s);
    for (int i = 0; i < 10 && !Maquina::eu().ocupada(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    Atualizador& a = Atualizador::eu();
    a.versaoAtual = Versao::doTexto(u"1.4.0"_s);
    a.programa = u"/opt/Tolvendo/tolvendo"_s;
    const QJsonObject oferta{{u"versao"_s, u"1.5.0"_s},
                             {u"pacote"_s, u"https://s.example/p.zip"_s},
                             {u"sha256"_s, QString(64, u'a')},
                             {u"bytes"_s, 10}};
    AtualizadorPorDentro(a).definir(
        FaseAtualizacao::disponivel,
        Manifesto::doJson({{u"linux"_s, oferta}}, QUrl(u"https://s.example"_s))
            ->ofertaPara(SistemaDoApp::linux));
}

QWidget* telaVazia() {
    auto* tela = new QWidget;
    tela->setObjectName(u"tela"_s);
    return tela;
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        q.append({u"casca_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height()),
                  [](QGridLayout* g, const Cores&) {
                      prepararMundo();
                      g->addWidget(new Casca(telaVazia()), 0, 0);
                  },
                  [](Tema*) {
                      for (int i = 0; i < 5; ++i)
                          QCoreApplication::processEvents();
                  },
                  tamanho});
    }
});

} // namespace
