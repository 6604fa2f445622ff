// A local project's screen: the header with its project menu open, and the agent's permission
// card with a long command, at the smallest window and at full HD. The project is a record
// made here (not in the project list); no agent starts.
#include "agente/permissao.h"
#include "quadros.h"
#include "telas/projeto/tela_projeto.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds pictures of TelaProjeto at two window sizes, in two situations each. A builder puts a new
// screen over one shared static project record, and the step after it finds that screen again from
// the window and brings up either the menu or the permission card. Both steps let pending events
// run before touching the screen, and again afterwards so the change is laid out for the picture.
ProjetoLocalPtr projetoDaVitrine() {
    static ProjetoLocalPtr projeto = [] {
        NovoProjeto dados{.nome = u"Placar do campeonato do bairro"_s,
                          .pasta = QDir::homePath() + u"/Tolvendo/placar-do-campeonato"_s,
                          .tipo = TipoProjeto::web,
                          .soLocal = true};
        return std::make_shared<ProjetoLocal>(
            ProjetoLocal::novo(u"pj_vitrine_projeto"_s, dados, 1'700'000'000));
    }();
    return projeto;
}

// The 120 repeated letters form one unbroken stretch with no space to wrap at, so the card is
// shown coping with a very long word as well as a long command.
PedidoPermissaoPtr perguntaLonga() {
    QString comando = u"npm install --save react-router-dom@6 zustand date-fns && "
                      u"npx tailwindcss init -p && "
                      u"node scripts/gerar-tabela.js --entrada dados/jogos.json "
                      u"--saida public/tabela.json --formato compacto && "
                      u"curl -fsSL https://example.com/escudos/"_s +
                      QString(120, u'a') + u".png -o public/escudos/time.png"_s;
    return std::make_shared<PedidoPermissao>(
        u"bash"_s, u"Instala as bibliotecas e gera a tabela de classificação."_s,
        QList<OpcaoPermissao>{{u"once"_s, u"Permitir uma vez"_s, u"allow_once"_s},
                              {u"always"_s, u"Sempre permitir"_s, u"allow_always"_s},
                              {u"reject"_s, u"Não permitir"_s, u"reject_once"_s}},
        comando);
}

// Several passes, since handling one event can post another. Without a wait flag each pass returns
// once nothing is pending, so this does not wait for timers or slow replies.
void assentar() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

void montar(QGridLayout* g) {
    g->addWidget(new TelaProjeto(projetoDaVitrine()), 0, 0);
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString lado = u"%1x%2"_s.arg(tamanho.width()).arg(tamanho.height());
        q.append({u"tela_projeto_menu_"_s + lado, [](QGridLayout* g, const Cores&) { montar(g); },
                  [](Tema* janela) {
                      assentar();
                      auto* tela = janela->findChild<TelaProjeto*>();
                      QToolButton* botao = tela->cabecalho()->menu()->botao();
                      QMenu* menu = botao->menu();
                      // The button's bottom right corner, 4 pixels lower. popup() takes the menu's
                      // top left, so the menu's width is subtracted to line up the right edges:
                      // with the corner at x 900 and a menu 200 wide, it opens at x 700.
                      const QPoint canto =
                          botao->mapToGlobal(QPoint(botao->width(), botao->height() + 4));
                      // popup() returns at once; exec() would block here until the menu closed.
                      menu->popup(canto - QPoint(menu->sizeHint().width(), 0));
                      assentar();
                  },
                  tamanho});
        q.append({u"tela_projeto_permissao_"_s + lado,
                  [](QGridLayout* g, const Cores&) { montar(g); },
                  [](Tema* janela) {
                      assentar();
                      auto* tela = janela->findChild<TelaProjeto*>();
                      // Held for the picture: the card only points at its question.
                      static QList<PedidoPermissaoPtr> guardadas;
                      // The list only grows, so the question of an earlier picture stays alive
                      // when the next size adds its own.
                      guardadas << perguntaLonga();
                      TelaProjeto::_mostrarPermissao(tela, guardadas.last());
                      assentar();
                  },
                  tamanho});
    }
});

} // namespace
