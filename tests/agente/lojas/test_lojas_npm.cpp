// ctest-labels: lojas npm
// ctest-timeout: 900
// The web build with the real npm on a project made from the web template: needs npm and its
// registry. Skip with `ctest -LE npm`.
#include "agente/lojas/lojas.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestLojasNpm : public QObject {
    Q_OBJECT
private slots:
    void siteDoMoldeCompila();
};

void TestLojasNpm::siteDoMoldeCompila() {
    AmbienteTeste amb;
    Guardar::fechar();
    aguardar(Projetos::eu().carregar());
    amb.definir("npm_config_update_notifier", u"false"_s);
    TV_EXIGIR(Componentes::falta(u"npm"_s));
    aguardar(Ambiente::conferir());

    auto projeto = aguardar(Projetos::eu().criar(u"Site da loja"_s));
    ProcessoVivoPtr instalacao = aguardar(Projetos::eu().instalarBibliotecas(projeto));
    QVERIFY2(instalacao, "npm not found");
    QVERIFY2(aguardar(instalacao->saida(), 600000) == 0, qPrintable(instalacao->texto()));

    const std::optional<QString> dist = aguardar(Lojas::compilarWeb(*projeto), 300000);
    QCOMPARE(dist, std::optional(projeto->pasta + u"/dist"_s));
    QVERIFY(QFileInfo(*dist + u"/index.html"_s).isFile());
    Guardar::fechar();
}

TV_MAIN_LONGO(TestLojasNpm)
#include "test_lojas_npm.moc"
