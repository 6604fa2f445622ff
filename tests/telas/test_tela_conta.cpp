// ctest-labels: telas
// The account screen without an account: "?", empty lines and the amber plan badge, the
// footer while the running version is unknown, and a language chosen re-texting the screen.
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/conta.h"
#include "ui/botao.h"
#include "ui/fontes.h"
#include "ui/selo.h"
#include "ui/tema.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// Builds the account screen inside a themed root and reads its labels, badge and buttons back by
// object name. Each test makes its AmbienteTeste before the window, so the screen is built on that
// environment and taken down before it. One test reads the signed-out state at once; the other
// clicks a language and waits for the buttons to follow.
class TestTelaConta : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void semConta();
    void idioma();
};

namespace {

struct Janela {
    std::unique_ptr<Tema> raiz = std::make_unique<Tema>();
    TelaConta* tela;
    Janela() {
        raiz->resize(960, 1400);
        tela = new TelaConta(raiz.get());
        tela->resize(raiz->size());
        raiz->show();
    }
    // Hidden matches are skipped and the last visible one wins. The result is null when none is
    // visible, so a caller that may look too early tests the pointer first, as the wait in
    // idioma() does.
    template <class W = QLabel> W* achar(const QString& nome) const {
        W* achado = nullptr;
        for (W* w : tela->findChildren<W*>(nome))
            if (w->isVisibleTo(tela))
                achado = w;
        return achado;
    }
};

} // namespace

void TestTelaConta::semConta() {
    AmbienteTeste ambiente;
    QVERIFY(!SessaoApp::eu().conta());
    Janela j;
    QCOMPARE(j.achar(u"inicial"_s)->text(), u"?"_s);
    QCOMPARE(j.achar(u"nome"_s)->text(), QString());
    QCOMPARE(j.achar(u"email"_s)->text(), QString());
    QCOMPARE(j.achar<Selo>(u"plano"_s)->cor(), CorSelo::ambar);
    QCOMPARE(j.achar(u"rodape"_s)->text(), u"Tolvendo · Versão —"_s);
}

void TestTelaConta::idioma() {
    AmbienteTeste ambiente;
    Janela j;
    QCOMPARE(j.achar<Botao>(u"idioma_pt"_s)->tipo(), TipoBotao::primario);
    QTest::mouseClick(j.achar<Botao>(u"idioma_en"_s), Qt::LeftButton);
    TV_ESPERAR(j.achar<Botao>(u"idioma_en"_s) &&
                   j.achar<Botao>(u"idioma_en"_s)->tipo() == TipoBotao::primario,
               5000, T::idioma);
    QCOMPARE(j.achar<Botao>(u"idioma_pt"_s)->tipo(), TipoBotao::contorno);
    QCOMPARE(j.achar<Botao>(u"idioma_pt"_s)->text(), u"Português"_s);
    QCOMPARE(j.achar<Botao>(u"desligar"_s)->text(), T::tabela(u"en"_s).value(u"conta_desligar"_s));
    // The language belongs to the session reached through eu(), not to this window, so it is put
    // back by hand.
    aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
}

QTEST_MAIN(TestTelaConta)
#include "test_tela_conta.moc"
