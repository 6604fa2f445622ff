// ctest-labels: telas npm
// ctest-timeout: 900
// The preview tab over real npm: a project made from the web template, its libraries
// installed, started from the tab; the address it shows answers an HTTP GET with the page.
// Needs npm and its registry. Skip with `ctest -LE npm`.
#include "agente/previa.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "telas/projeto/aba_previa.h"
#include "telas/projeto/pecas_das_abas.h"
#include "ui/controles/botao.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class TestAbaPreviaNpm : public QObject {
    Q_OBJECT
private slots:
    void sobeEAbre();
};

void TestAbaPreviaNpm::sobeEAbre() {
    AmbienteTeste amb;
    Guardar::fechar();
    aguardar(Projetos::eu().carregar());
    amb.definir("npm_config_update_notifier", u"false"_s);
    TV_EXIGIR(Componentes::falta(u"npm"_s));

    auto projeto = aguardar(Projetos::eu().criar(u"Prévia de verdade"_s));
    ProcessoVivoPtr instalacao = aguardar(Projetos::eu().instalarBibliotecas(projeto));
    QVERIFY2(instalacao, "npm not found");
    TV_ESPERAR(instalacao->exitCode().has_value(), 600000, instalacao->texto());
    QCOMPARE(*instalacao->exitCode(), 0);

    {
        Tema tema;
        auto previa = std::make_unique<Previa>(projeto);
        auto* aba = new _PainelPrevia(previa.get(), &tema);
        tema.resize(960, 640);
        aba->resize(960, 640);
        tema.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tema));
        TV_ESPERAR(aba->botaoSubir() && aba->botaoSubir()->isVisible(), 5000, u"no start"_s);
        QTest::mouseClick(aba->botaoSubir(), Qt::LeftButton, {},
                          aba->botaoSubir()->rect().center());
        const auto saida = [&] {
            return previa->processo() ? previa->processo()->texto() : u"not started"_s;
        };
        TV_ESPERAR(aba->textoNoAr(), 120000, saida());
        // The server may still die after printing its address: say so with its output,
        // never read a state that is gone.
        const std::optional<QString> endereco = previa->url();
        QVERIFY2(endereco && aba->textoNoAr() && aba->botaoParar(), qPrintable(saida()));
        const QString url = *endereco;
        QCOMPARE(aba->textoNoAr()->text(), u"No ar em "_s + url);

        QNetworkAccessManager rede;
        QNetworkRequest pedido{QUrl(url)};
        pedido.setTransferTimeout(30000);
        QNetworkReply* resposta = rede.get(pedido);
        TV_ESPERAR(resposta->isFinished(), 60000, url);
        QVERIFY2(resposta->error() == QNetworkReply::NoError,
                 qPrintable(resposta->errorString() + u"\n"_s + saida()));
        QCOMPARE(resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(resposta->readAll().contains("id=\"root\""));
        resposta->deleteLater();

        const ProcessoVivoPtr servidor = previa->processo();
        QVERIFY2(servidor && aba->botaoParar(), qPrintable(saida()));
        QTest::mouseClick(aba->botaoParar(), Qt::LeftButton, {},
                          aba->botaoParar()->rect().center());
        TV_ESPERAR(servidor->exitCode().has_value(), 20000, servidor->texto());
    }
    TV_ESPERAR(Maquina::eu().rodando().isEmpty(), 20000, u"a process still runs"_s);
    Maquina::eu().limparTerminados();
    aguardar(aguardarSoltos(20s));
    Guardar::fechar();
}

// A widget test whose install alone may outlast QtTest's 5 minutes.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    QApplication app(argc, argv);
    TestAbaPreviaNpm t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_aba_previa_npm.moc"
