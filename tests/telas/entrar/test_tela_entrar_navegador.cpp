// ctest-labels: telas navegador
// ctest-timeout: 600
// The sign-in screen's Google button through a real browser: Debian's Chromium, headless with
// a profile of its own, opens the fake service's sign-in page, which sends the token back to
// the application; the session ends up in, paired, with the sign-in's analytics event.
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "support/ambiente_teste.h"
#include "support/chromium_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/entrar/tela_entrar.h"
#include "ui/controles/tema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using trabalhos_teste::eventos;

class TestTelaEntrarNavegador : public QObject {
    Q_OBJECT
private slots:
    void googleAteDentro();
};

void TestTelaEntrarNavegador::googleAteDentro() {
    TV_EXIGIR(Componentes::falta(u"/usr/bin/chromium"_s, u"chromium"_s));
    AmbienteTeste amb;
    ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    // The service's page hands back the session the fake knows.
    servico.servirPaginaDeEntrada(servico.dados().token);
    std::unique_ptr<FilhoSozinho> chromium;
    const QString perfil = amb.raiz() + u"/perfil-do-chromium"_s;
    costuras().abrirEndereco = [&](const QUrl& url) {
        chromium = chromiumNoEndereco(perfil, url);
        return chromium->pid() != 0;
    };
    // Long enough for a loaded machine.
    costuras().limiteDaEntrada = 120s;
    auto fim = qScopeGuard([&] {
        aguardar(aguardarSoltos(30s));
        aguardar(SessaoApp::eu().sair());
        aguardar(Api::esquecerSessao());
        Guardar::fechar();
        chromium.reset();
    });
    aguardar(Analytics::definirLigado(false));
    aguardar(Analytics::definirLigado(true));
    aguardar(SessaoApp::eu().iniciar());
    QCOMPARE(SessaoApp::eu().estado(), EstadoSessao::fora);

    Tema raiz;
    raiz.resize(960, 900);
    QPointer<TelaEntrar> tela = new TelaEntrar(&raiz);
    tela->resize(raiz.size());
    raiz.show();
    QVERIFY(QTest::qWaitForWindowExposed(&raiz));
    auto* google = tela->findChild<QAbstractButton*>(u"google"_s);
    QVERIFY(google && google->isEnabled());
    QTest::mouseClick(google, Qt::LeftButton, {}, google->rect().center());
    QVERIFY(tela->esperandoNavegador());

    const auto visto = [&] {
        return u"estado %1 ocupado %2 esperando %3; service saw %4 request(s) for /app/; "
               u"events: %5; chromium said: %6"_s.arg(int(SessaoApp::eu().estado()))
                   .arg(tela ? tela->ocupado() : false)
                   .arg(tela ? tela->esperandoNavegador() : false)
                   .arg(servico.pedidosPara(u"/app/"_s).size())
                   .arg(eventos().join(u" | "_s),
                        chromium ? QString::fromLocal8Bit(
                                       chromium->processo().readAllStandardError().right(2000))
                                 : u"(not started)"_s);
    };
    TV_ESPERAR(SessaoApp::eu().estado() == EstadoSessao::dentro, 300000, visto());
    QCOMPARE(servico.pedidosPara(u"/app/"_s).size(), 1);
    // Paired: the machine's key for the service's proxy is kept.
    QVERIFY(SessaoApp::eu().pareado());
    QVERIFY(aguardar(Cofre::tem(u"chave_proxy"_s)));
    QStringList logins;
    for (const QString& e : eventos())
        if (e.startsWith(u"login"_s))
            logins << e;
    QCOMPARE(logins, QStringList{u"login {\"meio\":\"google\"}"_s});
    // Never navigates: busy until the root view replaces it.
    QVERIFY(tela && tela->ocupado());
}

QTEST_MAIN(TestTelaEntrarNavegador)
#include "test_tela_entrar_navegador.moc"
