// ctest-labels: ui
// A project's name from outside on its card: one line, in the order it was written.
#include "dados/projetos.h"
#include "nucleo/guardar.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projetos/tela_projetos.h"
#include "ui/controles/tema.h"

#include <QDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

// Adopts a folder under a project name holding a line break, a direction override or markup, then
// shows that project's card alone in a small themed window. The name must come back from the store
// untouched, while the card's title shows the cleaned words laid out as one line. The card is made
// only after the adoption, because it is built from the project that adoption returns.
class TestNomeNoCartao : public QObject {
    Q_OBJECT
private slots:
    void umaLinha_data();
    void umaLinha();
};

void TestNomeNoCartao::umaLinha_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("quebra de linha") << u"Loja\nNova"_s << u"Loja Nova"_s;
    // U+202E reverses what follows it: left in, this name would read as fotoexe.png, so the title
    // drops it.
    QTest::newRow("inversão da direção") << u"foto\u202Egnp.exe"_s << u"fotognp.exe"_s;
    QTest::newRow("marcação") << u"<b>Loja</b>"_s << u"<b>Loja</b>"_s;
}

void TestNomeNoCartao::umaLinha() {
    QFETCH(QString, nome);
    QFETCH(QString, mostrado);
    AmbienteTeste amb;
    Guardar::fechar();
    aguardar(Projetos::eu().carregar());
    const QString pasta = amb.raiz() + u"/loja"_s;
    QVERIFY(QDir().mkpath(pasta));
    ProjetoLocalPtr projeto = aguardar(Projetos::eu().adotar(nome, pasta));
    QCOMPARE(projeto->nome, nome); // kept as given; only its display changes

    PreferenciasDoDesktop desktop;
    Tema tema;
    tema.seguir(Aparencia::escuro, desktop);
    auto* cartao = new CartaoProjeto(projeto, &tema);
    tema.resize(320, 160);
    cartao->resize(300, 140);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    auto* titulo = cartao->findChild<_Texto*>(u"nome"_s);
    QVERIFY(titulo);
    QCOMPARE(titulo->texto(), mostrado);
    // Laid out at the title's real width, so this holds only once the window is exposed and sized.
    const QStringList linhas = titulo->linhasEm(titulo->width());
    QCOMPARE(linhas.size(), 1);
    QVERIFY2(!linhas.first().contains(u'\n'), qPrintable(linhas.first()));
    tema.hide();
    aguardar(Projetos::eu().esquecer(projeto));
    Guardar::fechar();
}

QTEST_MAIN(TestNomeNoCartao)
#include "test_nome_no_cartao.moc"
