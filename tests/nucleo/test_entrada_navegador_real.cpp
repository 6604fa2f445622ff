// ctest-labels: nucleo navegador
// ctest-timeout: 600
// Browser sign-in through a real browser: Debian's Chromium, headless with a profile of its
// own, opens the fake service's sign-in page, which sends it back to the local page; that
// page's script posts the code and token to the program.
#include "base/erro.h"
#include "fakes/servico_falso.h"
#include "nucleo/entrada_pelo_navegador.h"
#include "support/ambiente_teste.h"
#include "support/chromium_teste.h"
#include "support/componentes.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString kChromium = u"/usr/bin/chromium"_s;
} // namespace

class TestEntradaNavegadorReal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void voltaComOToken();
    void codigoErradoEsperaOPrazo();

private:
    // Makes the opener start Chromium on the address it is given.
    void abrirComChromium();
    QString saidaDoChromium() const;

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    std::unique_ptr<FilhoSozinho> m_chromium;
};

void TestEntradaNavegadorReal::init() {
    TV_EXIGIR(Componentes::falta(kChromium, u"chromium"_s));
    m_amb = std::make_unique<AmbienteTeste>();
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->usarComoServico();
}

void TestEntradaNavegadorReal::cleanup() {
    m_chromium.reset();
    m_servico.reset();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestEntradaNavegadorReal::abrirComChromium() {
    const QString perfil = m_amb->raiz() + u"/perfil-do-chromium"_s;
    costuras().abrirEndereco = [this, perfil](const QUrl& url) {
        m_chromium = chromiumNoEndereco(perfil, url);
        return m_chromium->pid() != 0;
    };
}

QString TestEntradaNavegadorReal::saidaDoChromium() const {
    if (!m_chromium)
        return u"(chromium not started)"_s;
    return QString::fromLocal8Bit(m_chromium->processo().readAllStandardError().right(2000));
}

void TestEntradaNavegadorReal::voltaComOToken() {
    m_servico->servirPaginaDeEntrada(u"tok-123"_s);
    abrirComChromium();
    // Long enough for a loaded machine; a browser that never comes back fails with ErroPrazo.
    costuras().limiteDaEntrada = 120s;
    try {
        QCOMPARE(aguardar(EntradaPeloNavegador::entrar(false), 300000), u"tok-123"_s);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(
            u"%1; service saw %2 request(s) for /app/; chromium said: %3"_s.arg(textoDoErro(e))
                .arg(m_servico->pedidosPara(u"/app/"_s).size())
                .arg(saidaDoChromium())));
    }
    QCOMPARE(m_servico->pedidosPara(u"/app/"_s).size(), 1);
}

void TestEntradaNavegadorReal::codigoErradoEsperaOPrazo() {
    m_servico->servirPaginaDeEntrada(u"tok-123"_s, u"Z"_s.repeated(32));
    abrirComChromium();
    costuras().limiteDaEntrada = 20s;
    try {
        const QString token = aguardar(EntradaPeloNavegador::entrar(true), 300000);
        QFAIL(qPrintable(u"a wrong code signed in: "_s + token));
    } catch (const ErroPrazo& e) {
        QCOMPARE(e.detalhe(), u"ninguém voltou do navegador"_s);
    }
    // The browser did take the road back: the service's page was loaded.
    QVERIFY2(m_servico->pedidosPara(u"/app/"_s).size() == 1, qPrintable(saidaDoChromium()));
}

QTEST_GUILESS_MAIN(TestEntradaNavegadorReal)
#include "test_entrada_navegador_real.moc"
