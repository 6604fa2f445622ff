// ctest-labels: telas
// The account screen without an account ("?", empty lines, the amber plan badge, the footer
// while the running version is unknown) and signed in to the fake web service: the plan line
// in three languages, the access-key badge, pairing with its repair, the sign-out asked first,
// and the permission, appearance and language choices.
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "nucleo/fmt.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/comum/texto_de_tela.h"
#include "telas/conta/conta.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Drives the real account screen inside a themed window and reads it back through its widgets'
// object names, with the program-wide session, the stored settings and the language underneath.
// Janela builds the screen and looks things up in it; Servico points the session at a fake service
// and undoes that when it is destroyed. The environment is declared first, then the service, then
// the window, so the window goes first and the sign-out still finds its service. The session
// outlives a case, so cases that change settings without Servico put them back themselves.
class TestTelaConta : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first case, so the fonts are there before a screen is laid out.
    void initTestCase() { registrarFontes(); }
    void semConta();
    void idioma();
    void plano_data();
    void plano();
    void entrouComChave();
    void pareamento();
    void sair_data();
    void sair();
    void escolhas();
    void focoNaReconstrucao_data();
    void focoNaReconstrucao();
};

namespace {

// Only the root is owned here. The screen and the notice host are handed the root as parent and go
// with it, so their plain pointers are good exactly as long as the Janela is.
struct Janela {
    std::unique_ptr<Tema> raiz = std::make_unique<Tema>();
    TelaConta* tela;
    HospedeDeAvisos* avisos;
    Janela() {
        raiz->resize(960, 1400);
        tela = new TelaConta(raiz.get());
        // No layout is set between the two, so the screen gets the root's size by hand.
        tela->resize(raiz->size());
        avisos = new HospedeDeAvisos(raiz.get());
        raiz->show();
    }
    // Not part of a page being taken down: a rebuild hides the old page's widgets, while the
    // new ones are shown only on the next pass of the event loop.
    bool atual(QWidget* w) const {
        // Climbs from the widget towards the screen. Qt marks a widget hidden by a call with both
        // conditions; a new one that was not shown yet is hidden too, but lacks the attribute, and
        // so still counts as current.
        for (; w && w != tela; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                return false;
        // A widget from outside the screen runs out of parents and ends at null, which gives false
        // here.
        return w == tela;
    }
    // With several current widgets of one name the last found wins. Null means there is none, and
    // the cases use that to check that a badge or button is absent.
    template <class W = QLabel> W* achar(const QString& nome) const {
        W* achado = nullptr;
        for (W* w : tela->findChildren<W*>(nome))
            if (atual(w))
                achado = w;
        return achado;
    }
    QString texto(const QString& nome) const {
        QLabel* l = achar(nome);
        return l ? l->text() : u"<none>"_s;
    }
    // A button of the dialog open over the window, by its label.
    Botao* doDialogo(const QString& rotulo) const {
        // The label alone would not do, as the screen's own buttons are under the same root: those
        // are left out, and so are the buttons of a dialog already hidden.
        for (Botao* b : raiz->findChildren<Botao*>())
            if (b->text() == rotulo && b->isVisible() && !tela->isAncestorOf(b))
                return b;
        return nullptr;
    }
    // Empty while no notice is up, so it can be polled.
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : QString();
    }
    // The seams set far apart below, so the time left tells the two kinds.
    bool avisoDeErro() const { return avisos->restante() > 50s; }
};

// The fake service, the session signed in to it (by e-mail or access key) and the clock fixed.
struct Servico {
    ServicoFalso servico;
    explicit Servico(const QJsonObject& plano = {}) {
        // An ordinary notice starts with 10 s left and an error with 100 s, so the 50 s limit in
        // avisoDeErro parts them, provided an error is looked at within its first 50 s.
        costuras().duracaoDoAviso = 10s;
        costuras().duracaoDoAvisoDeErro = 100s;
        // The app's clock is pinned to the service's own "agora", so both sides agree on the time
        // whenever the test runs.
        Relogio::fixar(QDateTime::fromSecsSinceEpoch(servico.dados().agora));
        servico.imitarServico();
        // An empty object means no plan was asked for, and the fake's account is left as it was.
        // The plan has to be in place before entrar, which is when the account is read.
        if (!plano.isEmpty())
            servico.dados().conta.insert(u"plano"_s, plano);
        servico.usarComoServico();
    }
    // Waits for the sign-in to end without judging it; a case that needs a given outcome reads it
    // from SessaoApp.
    void entrar() {
        aguardar(SessaoApp::eu().entrar(servico.dados().email, servico.dados().senha));
    }
    // Members are destroyed after this body, so the fake is still there to answer the sign-out.
    // The check on the state skips it when the case has signed out itself, as the confirmed row of
    // sair does.
    ~Servico() {
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
        Relogio::soltar();
    }
    // The POST requests to `caminho` whose body's "acao" is `acao`.
    int pedidos(const QString& caminho, const QString& acao) const {
        // The action is looked for in the JSON body, so a GET that carries it in the address, such
        // as "?acao=eu", does not count.
        int n = 0;
        for (const PedidoRecebido& p : servico.pedidosPara(caminho))
            if (p.metodo == "POST" && p.json().value(u"acao"_s).toString() == acao)
                ++n;
        return n;
    }
};

} // namespace

void TestTelaConta::semConta() {
    AmbienteTeste ambiente;
    // A precondition: the session is shared by the whole program, and an account left in it would
    // make the checks below mean nothing.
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
    // The change makes the page again, so the button is looked up at each poll and may be missing
    // for a moment. A pointer kept from before the click would belong to the old page.
    TV_ESPERAR(j.achar<Botao>(u"idioma_en"_s) &&
                   j.achar<Botao>(u"idioma_en"_s)->tipo() == TipoBotao::primario,
               5000, T::idioma);
    QCOMPARE(j.achar<Botao>(u"idioma_pt"_s)->tipo(), TipoBotao::contorno);
    // A language's name stays in its own language, while the sign-out button checked next does
    // follow the English table.
    QCOMPARE(j.achar<Botao>(u"idioma_pt"_s)->text(), u"Português"_s);
    QCOMPARE(j.achar<Botao>(u"desligar"_s)->text(), T::tabela(u"en"_s).value(u"conta_desligar"_s));
    // There is no Servico in this case to put the language back for the next one.
    aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
}

void TestTelaConta::plano_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("ciclo");
    // The cycle's word is expected to be the same in each language: the English rows wait for
    // "anual" and "mensal" too.
    QTest::addColumn<QString>("palavra");
    QTest::addColumn<QString>("mes"); // in the medium date form of that language
    QTest::newRow("anual pt") << u"pt"_s << u"ano"_s << u"anual"_s << u"mar"_s;
    QTest::newRow("anual en") << u"en"_s << u"ano"_s << u"anual"_s << u"Mar"_s;
    QTest::newRow("anual es") << u"es"_s << u"ano"_s << u"anual"_s << u"mar"_s;
    QTest::newRow("mensal en") << u"en"_s << u"mes"_s << u"mensal"_s << u"Mar"_s;
}

void TestTelaConta::plano() {
    QFETCH(QString, idioma);
    QFETCH(QString, ciclo);
    QFETCH(QString, palavra);
    QFETCH(QString, mes);
    AmbienteTeste ambiente;
    // 1 March at noon in the tests' time zone.
    const qint64 fim = QDateTime(QDate(2027, 3, 1), QTime(12, 0)).toSecsSinceEpoch();
    Servico s({{u"nivel"_s, u"pro"_s}, {u"ciclo"_s, ciclo}, {u"periodo_fim"_s, fim}});
    s.entrar();
    // Changed before the window exists, so the screen's first build is already in the row's
    // language; the change under an open screen is covered by the idioma case.
    aguardar(SessaoApp::eu().trocarIdioma(idioma));
    QCOMPARE(T::idioma, idioma);
    Janela j;
    // The expected line below uses this same formatter, so its result is checked on its own first.
    // The comparison minds case, which tells the English "Mar" from the "mar" of the other two.
    const QString data = Fmt::data(fim);
    QVERIFY2(data.contains(mes) && data.contains(u"2027"_s) && data.contains(u"1"_s),
             qPrintable(data));
    // The text holds a {quando} placeholder. It is filled in on a copy, because replace changes
    // the string it is called on.
    const QString libera = T::tabela(idioma).value(u"libera_em"_s);
    QCOMPARE(j.texto(u"linha_do_plano"_s),
             palavra + u" · "_s + QString(libera).replace(u"{quando}"_s, data));
    QCOMPARE(j.achar<Selo>(u"plano"_s)->cor(), CorSelo::verde);
    QCOMPARE(j.achar<Selo>(u"plano"_s)->text(), SessaoApp::eu().rotuloDoPlano());
    // Signed in by e-mail, so there is no access-key badge; entrouComChave checks the opposite.
    QVERIFY(!j.achar<Selo>(u"modo_chave"_s));
}

void TestTelaConta::entrouComChave() {
    AmbienteTeste ambiente;
    Servico s;
    // "tv_" and 20 more characters, 23 in all: the prefix is there and the length is above the 20
    // that the sign-in form accepts.
    aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    QCOMPARE(SessaoApp::eu().modoEntrada(), ModoEntrada::chave);
    Janela j;
    Selo* chave = j.achar<Selo>(u"modo_chave"_s);
    QVERIFY(chave);
    QCOMPARE(chave->text(), u"Entrou com chave"_s);
    QCOMPARE(chave->cor(), CorSelo::azul);
    Selo* plano = j.achar<Selo>(u"plano"_s);
    QCOMPARE(plano->cor(), CorSelo::ambar);
    // Positions settle only when the layout has run, hence the wait. geometry() is relative to the
    // parent, so this compares the badges as neighbours in one row.
    TV_ESPERAR(chave->geometry().right() < plano->geometry().left(), 5000,
               u"%1 / %2"_s.arg(chave->x()).arg(plano->x()));
    QCOMPARE(j.texto(u"nome"_s), u"Ana"_s);
    QCOMPARE(j.texto(u"email"_s), u"ana@exemplo.com"_s);
}

void TestTelaConta::pareamento() {
    AmbienteTeste ambiente;
    Servico s;
    // Set before signing in, because the sign-in itself tries to pair. Refused there, the session
    // is in but not paired, which is the state the card has to show.
    s.servico.dados().recusarPareamento = true;
    s.entrar();
    QVERIFY(!SessaoApp::eu().pareado());
    Janela j;
    QCOMPARE(j.texto(u"pareamento"_s), u"Falta configurar"_s);
    QCOMPARE(j.achar<Selo>(u"pareamento"_s)->cor(), CorSelo::ambar);
    QVERIFY(j.achar<Botao>(u"reparar"_s));

    // Still refused: an error notice, and the card unchanged.
    QTest::mouseClick(j.achar<Botao>(u"reparar"_s), Qt::LeftButton);
    // The notice marks the end of the attempt. Reading the card right after the click would find
    // it unchanged even if the repair were about to succeed.
    TV_ESPERAR(j.aviso() == T::x(u"erro_geral"_s), 10000, j.aviso());
    QVERIFY(j.avisoDeErro());
    QCOMPARE(j.texto(u"pareamento"_s), u"Falta configurar"_s);
    QVERIFY(j.achar<Botao>(u"reparar"_s));

    s.servico.dados().recusarPareamento = false;
    QTest::mouseClick(j.achar<Botao>(u"reparar"_s), Qt::LeftButton);
    // The error notice may still be up, with its 100 s, so the wait is for the text and not just
    // for a notice.
    TV_ESPERAR(j.aviso() == u"pronto"_s, 10000, j.aviso());
    QVERIFY(!j.avisoDeErro());
    // The card may change later than the notice, so it gets its own wait.
    TV_ESPERAR(j.texto(u"pareamento"_s) == u"pronto"_s, 5000, j.texto(u"pareamento"_s));
    QCOMPARE(j.achar<Selo>(u"pareamento"_s)->cor(), CorSelo::verde);
    QVERIFY(!j.achar<Botao>(u"reparar"_s));
    QVERIFY(SessaoApp::eu().pareado());
}

void TestTelaConta::sair_data() {
    QTest::addColumn<bool>("confirma");
    QTest::newRow("cancelar") << false;
    QTest::newRow("confirmar") << true;
}

void TestTelaConta::sair() {
    QFETCH(bool, confirma);
    AmbienteTeste ambiente;
    Servico s;
    s.entrar();
    QVERIFY(SessaoApp::eu().pareado());
    // Drops the requests of the sign-in, so the counts below are the sign-out's alone.
    s.servico.limparPedidos();
    Janela j;
    QTest::mouseClick(j.achar<Botao>(u"desligar"_s), Qt::LeftButton);
    const QString sair = T::x(u"sair"_s);
    TV_ESPERAR(j.doDialogo(sair), 5000, u"no question"_s);
    QCOMPARE(j.doDialogo(sair)->tipo(), TipoBotao::perigo);
    if (!confirma) {
        QTest::mouseClick(j.doDialogo(T::x(u"cancelar"_s)), Qt::LeftButton);
        TV_ESPERAR(!j.doDialogo(sair), 5000, u"question still open"_s);
        // Gives a sign-out started by mistake time to reach the service; without it the zero
        // counts could pass too early.
        QTest::qWait(50);
        QCOMPARE(SessaoApp::eu().estado(), EstadoSessao::dentro);
        QVERIFY(SessaoApp::eu().pareado());
        QCOMPARE(s.pedidos(u"/api/app.php"_s, u"desparear"_s), 0);
        QCOMPARE(s.pedidos(u"/api/conta.php"_s, u"sair"_s), 0);
        return;
    }
    QTest::mouseClick(j.doDialogo(sair), Qt::LeftButton);
    TV_ESPERAR(SessaoApp::eu().estado() == EstadoSessao::fora, 10000,
               nomeDoEstado(SessaoApp::eu().estado()));
    // One request of each kind: the pairing is undone at the service as well as the session. Their
    // order is not checked.
    QCOMPARE(s.pedidos(u"/api/app.php"_s, u"desparear"_s), 1);
    QCOMPARE(s.pedidos(u"/api/conta.php"_s, u"sair"_s), 1);
    QVERIFY(!SessaoApp::eu().pareado());
}

void TestTelaConta::escolhas() {
    AmbienteTeste ambiente;
    Janela j;
    QCOMPARE(j.achar<Botao>(u"perm_perguntar"_s)->tipo(), TipoBotao::primario);
    QCOMPARE(j.achar<ParagrafoDeTela>(u"perm_texto"_s)->text(), T::x(u"perm_perguntar_texto"_s));
    QTest::mouseClick(j.achar<Botao>(u"perm_permitir"_s), Qt::LeftButton);
    TV_ESPERAR(j.achar<Botao>(u"perm_permitir"_s)->tipo() == TipoBotao::primario, 5000,
               u"not marked"_s);
    QCOMPARE(j.achar<Botao>(u"perm_perguntar"_s)->tipo(), TipoBotao::contorno);
    QCOMPARE(j.achar<ParagrafoDeTela>(u"perm_texto"_s)->text(), T::x(u"perm_permitir_texto"_s));
    // One choice writes two stored values: the choice itself, and the agent's mode that goes with
    // it.
    QCOMPARE(aguardar(Guardar::lerTexto(u"permissoes"_s)), std::optional(u"permitir"_s));
    QCOMPARE(aguardar(Guardar::lerTexto(u"modo_agente"_s)), std::optional(u"total"_s));

    QCOMPARE(j.achar<Botao>(u"tema_escuro"_s)->tipo(), TipoBotao::primario);
    QTest::mouseClick(j.achar<Botao>(u"tema_claro"_s), Qt::LeftButton);
    TV_ESPERAR(j.achar<Botao>(u"tema_claro"_s)->tipo() == TipoBotao::primario, 5000,
               u"not marked"_s);
    QCOMPARE(j.achar<Botao>(u"tema_escuro"_s)->tipo(), TipoBotao::contorno);
    // Compared by address: the session has to hand out the shared light palette itself, not a copy
    // of it.
    QCOMPARE(&SessaoApp::eu().cores(), &Cores::claras());
    QCOMPARE(aguardar(Guardar::lerTexto(u"aparencia"_s)), std::optional(u"claro"_s));
    // Put back through the session, and awaited, so the next case starts from the dark appearance
    // and from asking, which the checks above take as the starting choices.
    aguardar(SessaoApp::eu().trocarAparencia(Aparencia::escuro));
    aguardar(SessaoApp::eu().trocarPermissoes(ModoPermissao::perguntar));
}

void TestTelaConta::focoNaReconstrucao_data() {
    QTest::addColumn<QString>("controle");
    // A Qt::FocusReason carried as a number. Tab and Backtab both come from the keyboard, yet the
    // row's exact one has to survive the rebuild.
    QTest::addColumn<int>("motivo");
    QTest::addColumn<QString>("acao"); // "espaco": Space on the control; "uso": a usage refresh
    QTest::newRow("appearance by keyboard")
        << u"tema_claro"_s << int(Qt::TabFocusReason) << u"espaco"_s;
    QTest::newRow("language by keyboard")
        << u"idioma_es"_s << int(Qt::BacktabFocusReason) << u"espaco"_s;
    QTest::newRow("usage refreshed, keyboard")
        << u"perm_permitir"_s << int(Qt::TabFocusReason) << u"uso"_s;
    QTest::newRow("usage refreshed, after a click")
        << u"tema_sistema"_s << int(Qt::MouseFocusReason) << u"uso"_s;
}

void TestTelaConta::focoNaReconstrucao() {
    // The page is made again while one of its controls has the focus: the control's new one
    // takes it, with the reason it had come for (the ring shows after the keyboard only), and
    // never the button beside the screen that stands for the side bar, where Qt would hand it.
    QFETCH(QString, controle);
    QFETCH(int, motivo);
    QFETCH(QString, acao);
    AmbienteTeste ambiente;
    Servico s;
    s.entrar();
    // Declared after the service, so it runs before the service goes, and also when a failed check
    // leaves the case early.
    const auto devolver = qScopeGuard([] {
        aguardar(SessaoApp::eu().trocarAparencia(Aparencia::escuro));
        aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
    });
    auto raiz = std::make_unique<Tema>();
    auto* linha = new QHBoxLayout(raiz.get());
    auto* tela = new TelaConta(raiz.get());
    linha->addWidget(tela, 1);
    int apertosAoLado = 0;
    auto* lado = new Botao({.texto = u"Assistente pessoal"_s, .aoTocar = [&] { ++apertosAoLado; }});
    // Put ahead of the screen in the layout, although it is made after it.
    linha->insertWidget(0, lado);
    raiz->resize(960, 1400);
    raiz->show();
    // Qt reports no focus widget while none of the program's windows is active, so the checks
    // below need this one active.
    QApplication::setActiveWindow(raiz.get());
    QVERIFY(QTest::qWaitForWindowActive(raiz.get()));
    // The same test of being current as in Janela, but this one returns the first match.
    const auto atual = [&](const QString& nome) -> Botao* {
        for (Botao* b : tela->findChildren<Botao*>(nome)) {
            bool vivo = true;
            for (QWidget* w = b; w && w != tela; w = w->parentWidget())
                vivo = vivo && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
            if (vivo)
                return b;
        }
        return nullptr;
    };
    const auto onde = [] {
        QWidget* f = QApplication::focusWidget();
        return f ? ManterFoco::chaveDe(f, f->window()) : u"(none)"_s;
    };
    Botao* antes = atual(controle);
    QVERIFY(antes);
    // From elsewhere, for the reason of the row (the window gave its first stop the focus).
    lado->setFocus(Qt::OtherFocusReason);
    // setFocus on a control that already has the focus does nothing, so without the detour the
    // row's reason might not be recorded.
    antes->setFocus(Qt::FocusReason(motivo));
    // Read before the action, so the wait below ends on the rebuild it causes and not on an
    // earlier one.
    const int feitas = tela->reconstrucoes();
    if (acao == u"espaco"_s)
        QTest::keyClick(antes, Qt::Key_Space);
    else
        aguardar(SessaoApp::eu().atualizarSaldo());
    TV_ESPERAR(tela->reconstrucoes() > feitas, 5000, u"the page was not made again"_s);
    QTest::qWait(50);
    Botao* depois = atual(controle);
    // The old control may be deleted by now, so only its address is compared.
    QVERIFY(depois && depois != antes);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(onde()));
    QCOMPARE(motivoDoFoco(depois), Qt::FocusReason(motivo));
    if (acao == u"espaco"_s)
        QCOMPARE(depois->tipo(), TipoBotao::primario);
    // The next key acts where the person is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::qWait(50);
    // Had the focus slipped to the side button, the Space just sent would have pressed it and made
    // this 1.
    QCOMPARE(apertosAoLado, 0);
    QVERIFY2(tela->isAncestorOf(QApplication::focusWidget()), qPrintable(onde()));
}

QTEST_MAIN(TestTelaConta)
#include "test_tela_conta.moc"
