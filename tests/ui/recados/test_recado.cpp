// ctest-labels: ui
// The limit dialog and the usage statement row: the message of each window, the reset run
// from the dialog with its spinner, error and notice, the dialog closed while a reset waits,
// the default reset against the fake service, the dialog's look, the free-tier text and the
// statement row's icon, texts and cutting.
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/erro_api.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/recados/janela_recado.h"
#include "ui/recados/linha_extrato.h"
#include "ui/recados/recado.h"

#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The instant init() pins the clock to. Expected times are built as offsets from it, so texts such
// as "em 2 h" come out the same whenever the tests run.
const QDateTime kAgora = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// A reset that the test ends: success, an ErroApi code, an answer too large ("grande"), or a
// plain exception.
struct ZerarDoTeste {
    // Windows asked for, in call order. The name is added before the reset suspends, so a retry
    // shows up as a second entry while it is still waiting.
    QStringList chamadas;
    // Filled while a reset is suspended and empty otherwise. Tests wait for it to have a value
    // before they call terminar(), which reads it unchecked.
    std::optional<Completador<>> pendente;

    // The lambda keeps the address of this object, so the object has to outlive the resets started
    // through it; that is why the fixture holds it as a member.
    void instalar() {
        costuras().zerarJanela = [this](QString janela) -> QCoro::Task<> {
            chamadas << janela;
            // The coroutine awaits its own copy and leaves another in pendente. Both copies refer
            // to the same completion, so ending the stored one resumes this wait.
            Completador<> fim;
            pendente = fim;
            co_await fim;
        };
    }
    // Needs a reset in waiting. A word other than "ok", "excecao" or "grande" becomes the code of
    // an ErroApi: "rede" goes with 0, while "geral" and the rest go with 500.
    void terminar(const QString& como) {
        // Taken out and cleared before it is completed. If completing it leads straight to another
        // reset, the new one can store itself here without being wiped, and a later wait on
        // pendente cannot be satisfied by the old one.
        Completador<> fim = *pendente;
        pendente.reset();
        if (como == u"ok"_s)
            fim.concluir();
        else if (como == u"excecao"_s)
            fim.falhar(std::make_exception_ptr(std::runtime_error("disco cheio")));
        else if (como == u"grande"_s)
            fim.falhar(std::make_exception_ptr(ErroApi::grandeDemais(200)));
        else
            fim.falhar(std::make_exception_ptr(ErroApi(como, como == u"rede"_s ? 0 : 500)));
    }
};

// A window with its notice host (or none) that shows one dialog.
struct Janela {
    // Owns the window, and through Qt parenting the notice host and whatever else is placed under
    // it.
    std::unique_ptr<Tema> janela;
    // Not owned here: the window deletes it as its child. Stays null when comHospede is false,
    // which aviso() allows for.
    HospedeDeAvisos* hospede = nullptr;
    // The running mostrarRecado(), empty until mostrar(). Tests read isReady() on it to learn that
    // the dialog is over for its caller, which is a separate fact from the widget having left the
    // screen.
    std::optional<QCoro::Task<>> tarefa;

    // The palette given here dresses the window alone; mostrar() takes its own for the dialog, so
    // a test can make the two differ.
    Janela(int largura, const Cores& cores = Cores::claras(), bool comHospede = true)
        : janela(std::make_unique<Tema>(cores)) {
        janela->resize(largura, 600);
        janela->setAutoFillBackground(true);
        if (comHospede)
            hospede = new HospedeDeAvisos(janela.get());
        janela->show();
        // Clicks, focus and geometry are meaningful once the window is on screen, so the tests
        // start from an exposed one.
        QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    }
    // Starts the dialog and keeps its task without waiting for it. Pending events are then run so
    // that the caller can look for the dialog and its buttons right away.
    void mostrar(const Recado& r, const Cores& cores = Cores::claras()) {
        tarefa = mostrarRecado(janela.get(), cores, r);
        QCoreApplication::processEvents();
    }
    // Null when there is no dialog and also when one exists but is hidden, so a closed dialog
    // counts as gone even if its widget has not been destroyed yet.
    JanelaRecado* dialogo() const {
        JanelaRecado* d = janela->findChild<JanelaRecado*>();
        return d && d->isVisible() ? d : nullptr;
    }
    // Needs a visible dialog, since dialogo() is dereferenced unchecked. Buttons follow the order
    // of the actions in the Recado: from recadoDoLimite(), 0 is "Entendi" and 1 is the reset. An
    // index beyond the list gives null.
    Botao* botao(int i) const { return dialogo()->botoes().value(i); }
    // An empty string stands both for a window without a host and for a host that shows nothing at
    // the moment.
    QString aviso() const {
        return hospede && hospede->avisoAtual() ? hospede->avisoAtual()->text() : QString();
    }
    // One line of state for failure messages. It copes with a closed dialog because many of the
    // waits that print it are about the dialog closing.
    QString estado() const {
        JanelaRecado* d = dialogo();
        if (!d)
            return u"no dialog; notice \"%1\""_s.arg(aviso());
        // During a reset of the 5-hour window the line ends with: buttons Entendi(off) Zerar a
        // janela agora(off, spinner).
        QStringList b;
        for (Botao* x : d->botoes())
            b << u"%1(%2%3)"_s.arg(x->text(), x->isEnabled() ? u"on"_s : u"off"_s,
                                   x->dados().carregando ? u", spinner"_s : u""_s);
        return u"dialog; error \"%1\"; buttons %2"_s.arg(d->rotuloDoErro()->text(), b.join(u' '));
    }
};

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Draws an icon at the size the row uses, giving linha() a reference image to compare with the
// row's pixmap pixel by pixel.
QImage pintado(const QIcon& icone, const QColor& cor) {
    QImage img(QSize(LinhaExtrato::tamanhoDoIcone, LinhaExtrato::tamanhoDoIcone),
               QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill the area around the icon would differ
    // from run to run and the comparisons would be worthless.
    img.fill(Qt::transparent);
    QPainter p(&img);
    pintarIcone(p, icone, QRectF(img.rect()), cor);
    return img;
}

} // namespace

// QFETCH carries these structs through QVariant, which needs them known as metatypes. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Gratis)
Q_DECLARE_METATYPE(LinhaUso)

class TestRecado : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared. A slot ending in _data fills the table
    // for the slot it is named after, while initTestCase, init and cleanup are hooks: the first
    // runs once, the other two around every table row.
    void initTestCase();
    void init();
    void cleanup();
    void limite_data();
    void limite();
    void horaDeLiberarQueNaoSeDiz_data();
    void horaDeLiberarQueNaoSeDiz();
    void zerar_data();
    void zerar();
    void fechadoEnquantoZera_data();
    void fechadoEnquantoZera();
    void focoAoZerar_data();
    void focoAoZerar();
    void entendiSoFecha();
    void semHospedeFechaSemAviso();
    void semJanelaTerminaLogo();
    void zerarPadrao_data();
    void zerarPadrao();
    void zerarPadraoQueFalha();
    void aparencia_data();
    void aparencia();
    void botoesEmpilhados_data();
    void botoesEmpilhados();
    void gratis_data();
    void gratis();
    void linha_data();
    void linha();
    void nomeLongoNaoEmpurra();

private:
    // Rebuilt by init() for each row and dropped by cleanup() once the loose tasks have ended.
    // zerar() also reads the log from its folder.
    std::unique_ptr<AmbienteTeste> m_amb;
    // A member and not a local of the test, because a reset can go on after the dialog and the
    // test's own window are gone.
    ZerarDoTeste m_zerar;
};

// Has to come before widgets are measured or their fonts inspected: aparencia() and linha() expect
// the families Unbounded, Geist and Geist Mono.
void TestRecado::initTestCase() {
    registrarFontes();
}

// The literals in the tests are Portuguese and their times count from kAgora, so language and
// clock are set here for each row and do not depend on the machine.
void TestRecado::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    T::idioma = u"pt"_s;
    Relogio::fixar(kAgora);
    // Assigned in place, so the object keeps its address while the calls and any completion left
    // by the previous row are forgotten.
    m_zerar = {};
    // With transitions of no length, a button that is enabled or disabled has its final look at
    // once.
    costuras().transicaoDoBotao = 0ms;
}

// Loose tasks are awaited first, while the fixed clock and the environment they may use still
// exist. Releasing either one earlier would let a late task run against the real clock or a
// removed environment.
void TestRecado::cleanup() {
    QVERIFY(aguardar(aguardarSoltos(30s)));
    Relogio::soltar();
    m_amb.reset();
}

// "5h" and "semana" have a title, a text and a reset of their own. "mes", an empty name and an
// unknown one such as "xyz" share the month title and the general text and offer no reset.
void TestRecado::limite_data() {
    QTest::addColumn<QString>("janela");
    QTest::addColumn<bool>("comHora");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("chaveTexto");
    QTest::addColumn<QString>("zerarRotulo"); // "" for only "Entendi"
    QTest::addColumn<QString>("zerar");
    QTest::newRow("5h") << u"5h"_s << true << u"limite_titulo_5h"_s << u"limite_texto_5h"_s
                        << u"Zerar a janela agora"_s << u"5h"_s;
    QTest::newRow("semana") << u"semana"_s << true << u"limite_titulo_semana"_s
                            << u"limite_texto_semana"_s << u"Zerar a semana agora"_s << u"semana"_s;
    QTest::newRow("mes") << u"mes"_s << true << u"limite_titulo_mes"_s << u"limite_texto"_s
                         << QString() << QString();
    QTest::newRow("vazia") << QString() << true << u"limite_titulo_mes"_s << u"limite_texto"_s
                           << QString() << QString();
    QTest::newRow("xyz") << u"xyz"_s << true << u"limite_titulo_mes"_s << u"limite_texto"_s
                         << QString() << QString();
    // Without a release time the sentence has to remain whole, with a general phrase in the place
    // of the hour.
    QTest::newRow("sem hora") << u"mes"_s << false << u"limite_titulo_mes"_s << u"limite_texto"_s
                              << QString() << QString();
}

// Checks the Recado as plain data, with no window: title, text with its time filled in, and the
// list of actions that later become buttons.
void TestRecado::limite() {
    QFETCH(QString, janela);
    QFETCH(bool, comHora);
    QFETCH(QString, titulo);
    QFETCH(QString, chaveTexto);
    QFETCH(QString, zerarRotulo);
    QFETCH(QString, zerar);
    // Two hours after the fixed now, 1'700'007'200, which the formatter words as "em 2 h".
    const qint64 libera = kAgora.toSecsSinceEpoch() + 2 * 3600;
    const Recado r = recadoDoLimite(janela, comHora ? std::optional<qint64>(libera) : std::nullopt);
    QCOMPARE(r.titulo, T::x(titulo));
    const QString quando = comHora ? Fmt::relativo(libera) : T::x(u"limite_quando_janela"_s);
    QCOMPARE(r.texto, T::x(chaveTexto, {{u"quando"_s, quando}}));
    // A brace left in the text would mean a placeholder that was not replaced.
    QVERIFY(!r.texto.contains(u'{'));
    if (comHora)
        QVERIFY2(r.texto.contains(quando) && !quando.isEmpty(), qPrintable(r.texto));
    else
        QCOMPARE(r.texto, u"Seu uso libera quando a janela reiniciar."_s);
    // The comparison covers the whole struct, so "Entendi" must also carry no window to reset and
    // not be the main action.
    QCOMPARE(r.acoes.value(0), (AcaoRecado{.rotulo = u"Entendi"_s}));
    if (zerarRotulo.isEmpty()) {
        QCOMPARE(r.acoes.size(), 1);
        QCOMPARE(r.texto.startsWith(u"Seu uso libera "_s), true);
    } else {
        QCOMPARE(r.acoes.size(), 2);
        QCOMPARE(r.acoes[1],
                 (AcaoRecado{.rotulo = zerarRotulo, .zerar = zerar, .principal = true}));
    }
    // One title is compared with its literal wording. The check above uses T::x on the expected
    // side, so by itself it could not notice a wrong text behind the key.
    if (janela == u"5h"_s)
        QCOMPARE(r.titulo, u"Você chegou ao limite de 5 horas"_s);
}

void TestRecado::horaDeLiberarQueNaoSeDiz_data() {
    // The release time from the service, as an offset from now, or an absolute value.
    QTest::addColumn<qint64>("libera");
    QTest::addColumn<QString>("quando"); // "" for the text without a time
    const qint64 agora = kAgora.toSecsSinceEpoch();
    // The rows walk both edges of what can be told. Thirty seconds ago still reads "agora" while
    // an hour ago has no time; 366 days ahead is told while 367 is not. For min(), subtracting now
    // does not fit in a qint64, so the extremes must be turned down without relying on that
    // difference.
    QTest::newRow("daqui a 2 h") << agora + 7200 << u"em 2 h"_s;
    QTest::newRow("daqui a 10 s") << agora + 10 << u"agora"_s;
    QTest::newRow("há 30 s") << agora - 30 << u"agora"_s;
    QTest::newRow("daqui a um ano") << agora + 366LL * 86400 << u"em 366 dias"_s;
    QTest::newRow("há uma hora") << agora - 3600 << QString();
    QTest::newRow("passado remoto") << qint64(0) << QString();
    QTest::newRow("mínimo") << std::numeric_limits<qint64>::min() << QString();
    QTest::newRow("além de um ano") << agora + 367LL * 86400 << QString();
    QTest::newRow("máximo") << std::numeric_limits<qint64>::max() << QString();
}

// Runs the same release time through the three windows, since each puts it in a different sentence
// but must follow one rule for leaving it out.
void TestRecado::horaDeLiberarQueNaoSeDiz() {
    QFETCH(qint64, libera);
    QFETCH(QString, quando);
    for (const QString& janela : {u"5h"_s, u"semana"_s, u"mes"_s}) {
        const Recado r = recadoDoLimite(janela, libera);
        // The month uses the bare key and the others add their name to it, for example
        // limite_texto_5h.
        const QString chave = janela == u"mes"_s ? u"limite_texto"_s : u"limite_texto_"_s + janela;
        const QString esperado = quando.isEmpty() ? T::x(u"limite_quando_janela"_s) : quando;
        QCOMPARE(r.texto, T::x(chave, {{u"quando"_s, esperado}}));
        // "há" is how a past time would be worded, which makes no sense for a release still to
        // come.
        QVERIFY2(!r.texto.contains(u"há "_s), qPrintable(r.texto));
    }
}

// Each row fails the first reset in one way and then succeeds, so erro belongs to the first
// attempt and aviso to the second. A plain exception has no code to translate and shares the
// general text with "geral".
void TestRecado::zerar_data() {
    QTest::addColumn<QString>("janela");
    QTest::addColumn<QString>("primeiro"); // how the first reset ends
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("aviso");
    QTest::newRow("5h, rede") << u"5h"_s << u"rede"_s
                              << u"Sem conexão com o servidor. Confira a internet e tente de "
                                 u"novo."_s
                              << u"Janela de 5 horas zerada."_s;
    QTest::newRow("semana, geral")
        << u"semana"_s << u"geral"_s << T::x(u"erro_geral"_s) << u"Janela da semana zerada."_s;
    QTest::newRow("5h, exceção") << u"5h"_s << u"excecao"_s << T::x(u"erro_geral"_s)
                                 << u"Janela de 5 horas zerada."_s;
    QTest::newRow("semana, grande demais")
        << u"semana"_s << u"grande"_s << T::x(u"erro_grande_demais"_s)
        << u"Janela da semana zerada."_s;
}

// Takes one dialog through a failure and a retry: the click suspends in the seam, the test
// inspects the waiting state, ends the reset with an error, checks that the dialog is usable
// again, then repeats it with success.
void TestRecado::zerar() {
    QFETCH(QString, janela);
    QFETCH(QString, primeiro);
    QFETCH(QString, erro);
    QFETCH(QString, aviso);
    m_zerar.instalar();
    Janela j(900);
    j.mostrar(recadoDoLimite(janela, kAgora.toSecsSinceEpoch() + 600));
    QVERIFY(j.dialogo());
    QCOMPARE(j.dialogo()->botoes().size(), 2);
    // isHidden() asks about the label itself; isVisible() would also be false if just a parent
    // were hidden.
    QVERIFY(j.dialogo()->rotuloDoErro()->isHidden());

    clicar(j.botao(1));
    // The click only starts the reset. Waiting until it has reached the seam gives a definite
    // moment at which the dialog is known to be busy.
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, j.estado());
    QCOMPARE(m_zerar.chamadas, QStringList{janela});
    // Both disabled, the spinner on the reset.
    QVERIFY2(!j.botao(0)->isEnabled() && !j.botao(1)->isEnabled(), qPrintable(j.estado()));
    QVERIFY(j.botao(1)->dados().carregando && !j.botao(0)->dados().carregando);
    // Names the window being reset and goes empty when the reset ends, which makes it the signal
    // to wait for further down.
    QCOMPARE(j.dialogo()->zerando(), janela);

    m_zerar.terminar(primeiro);
    // Reads through dialogo() without a check, relying on a failed reset leaving the dialog open.
    TV_ESPERAR(!j.dialogo()->zerando(), 5000, j.estado());
    QCOMPARE(j.dialogo()->rotuloDoErro()->text(), erro);
    QVERIFY(j.dialogo()->rotuloDoErro()->isVisible());
    QVERIFY2(j.botao(0)->isEnabled() && j.botao(1)->isEnabled(), qPrintable(j.estado()));
    QVERIFY(!j.botao(1)->dados().carregando);
    // The error appears in the dialog and not as a notice; the notice is kept for success.
    QVERIFY(j.aviso().isEmpty());
    // The error sits under the text, inside the panel.
    QVERIFY(j.dialogo()->rotuloDoErro()->geometry().top() >=
            j.dialogo()->findChild<Paragrafo*>()->geometry().bottom());
    // The panel grows to the error line: the buttons stay whole inside it.
    TV_ESPERAR(j.dialogo()->rect().contains(
                   QRect(j.botao(1)->mapTo(j.dialogo(), QPoint()), j.botao(1)->size())),
               5000, j.estado());
    // The dialog shows the general text alone, so the real message of a plain exception has to be
    // found in the log, after the "recado: " prefix.
    if (primeiro == u"excecao"_s) {
        const QByteArray log = lerArquivo(m_amb->suporte() + u"/motor.log"_s);
        QVERIFY2(log.contains("recado: disco cheio"), log.constData());
    }
    // A failure does not finish the dialog's task: whoever awaits mostrarRecado() goes on waiting
    // through the retry.
    QVERIFY(!j.tarefa->isReady());

    // Retried, now with success: closed, and the notice.
    clicar(j.botao(1));
    // This wait really sees the second reset, because terminar() emptied pendente when it ended
    // the first.
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, j.estado());
    m_zerar.terminar(u"ok"_s);
    TV_ESPERAR(!j.dialogo(), 5000, j.estado());
    QCOMPARE(j.aviso(), aviso);
    TV_ESPERAR(j.tarefa->isReady(), 5000, j.estado());
    // Two clicks, two calls: neither the failure nor the retry started a reset of its own accord.
    QCOMPARE(m_zerar.chamadas.size(), 2);
}

// Covers success, a service error and a plain exception arriving late, and both ways of leaving: a
// click on the backdrop and Escape.
void TestRecado::fechadoEnquantoZera_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("peloEscape");
    QTest::newRow("ok, fundo") << u"ok"_s << false;
    QTest::newRow("rede, fundo") << u"rede"_s << false;
    QTest::newRow("exceção, Escape") << u"excecao"_s << true;
}

// Closing does not call the reset off. It stays suspended in m_zerar, and when it ends it must
// neither bring the dialog back nor give a notice, even on success.
void TestRecado::fechadoEnquantoZera() {
    QFETCH(QString, como);
    QFETCH(bool, peloEscape);
    m_zerar.instalar();
    Janela j(900);
    j.mostrar(recadoDoLimite(u"5h"_s, std::nullopt));
    clicar(j.botao(1));
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, j.estado());
    // The surrounding Dialogo takes Escape and backdrop clicks. The point (3, 3) lies by its
    // corner, away from the panel.
    auto* dialogo = j.janela->findChild<Dialogo*>();
    QVERIFY(dialogo);
    if (peloEscape)
        QTest::keyClick(dialogo, Qt::Key_Escape);
    else
        QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(3, 3));
    // The task of the dialog ends at the close.
    TV_ESPERAR(j.tarefa->isReady(), 5000, j.estado());
    QVERIFY(!j.dialogo());
    // Ended on purpose after the dialog is gone, so that the code following the wait runs with
    // nothing left to update.
    m_zerar.terminar(como);
    // The checks below are that nothing happened, so they count only after the abandoned reset has
    // run to its end and the events it posted have been delivered.
    QVERIFY(aguardar(aguardarSoltos(10s)));
    QCoreApplication::processEvents();
    QVERIFY(!j.dialogo());
    QCOMPARE(j.aviso(), QString());
}

// Qt moves focus along the tab chain when the focused widget is disabled. Having the reset both
// last and first makes the neighbour it could slip to a different one in each row.
void TestRecado::focoAoZerar_data() {
    QTest::addColumn<QString>("janela");
    QTest::addColumn<bool>("zerarPrimeiro"); // the reset before "Entendi"
    QTest::newRow("5h, after Entendi") << u"5h"_s << false;
    QTest::newRow("semana, before Entendi") << u"semana"_s << true;
}

void TestRecado::focoAoZerar() {
    // Space on the reset button: while the reset runs every button is disabled and the focus
    // waits inside the dialog, on none of them; the reset fails and the same button has it
    // again, with its ring (the keyboard had brought it), for a retry from the keyboard. Never
    // out of the dialog to the button beside it that stands for the side bar (where Space
    // opens the assistant), nor nowhere.
    QFETCH(QString, janela);
    QFETCH(bool, zerarPrimeiro);
    m_zerar.instalar();
    // A reset still waiting when a check fails ends with the test.
    const auto fim = qScopeGuard([this] {
        // The guard is declared before the window, so it runs after the window is destroyed. It
        // keeps cleanup() from waiting on a reset that nobody would end.
        if (m_zerar.pendente)
            m_zerar.terminar(u"ok"_s);
    });
    Janela j(900);
    new QVBoxLayout(j.janela.get());
    BotaoAoLado lado(j.janela.get());
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks need an active one.
    QVERIFY(BotaoAoLado::ativar(j.janela.get()));
    Recado r = recadoDoLimite(janela, kAgora.toSecsSinceEpoch() + 600);
    if (zerarPrimeiro)
        std::reverse(r.acoes.begin(), r.acoes.end());
    const int i = zerarPrimeiro ? 0 : 1;
    // Confirms that i points at the reset after the possible reversal; otherwise the steps below
    // would press "Entendi".
    QCOMPARE(r.acoes[i].zerar, std::optional(janela));
    j.mostrar(r);
    QVERIFY(j.dialogo());
    const auto descrever = [&j] { return u"focus on %1; %2"_s.arg(ondeEstaOFoco(), j.estado()); };
    // The reason is given as Tab because the focus must later come back with that same reason,
    // which is checked after the failure.
    j.botao(i)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), j.botao(i));
    // Started with the focus already inside the dialog and kept through the failure, so that even
    // a brief trip outside is recorded and not just the place where it ends up.
    RastroDoFoco rastro(j.dialogo());

    QTest::keyClick(j.botao(i), Qt::Key_Space);
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, descrever());
    QVERIFY2(!j.botao(0)->isEnabled() && !j.botao(1)->isEnabled(), qPrintable(descrever()));
    // Gives queued focus changes time to arrive. There is no condition to wait for here, as the
    // point is that the focus does not wander.
    QTest::qWait(50);
    // Also fails when nothing has the focus, since a null widget has no ancestor.
    QVERIFY2(j.dialogo()->isAncestorOf(QApplication::focusWidget()), qPrintable(descrever()));
    QVERIFY2(QApplication::focusWidget() != j.botao(1 - i), qPrintable(descrever()));

    m_zerar.terminar(u"rede"_s);
    // Waits for the button as well as the error: a disabled button cannot take the focus back.
    TV_ESPERAR(j.dialogo()->erro() && j.botao(i)->isEnabled(), 5000, descrever());
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == j.botao(i), qPrintable(descrever()));
    QCOMPARE(motivoDoFoco(j.botao(i)), Qt::TabFocusReason);
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(rastro.fora().join(u", "_s)));

    // The next Space retries.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, descrever());
    QCOMPARE(m_zerar.chamadas, (QStringList{janela, janela}));
    m_zerar.terminar(u"ok"_s);
    TV_ESPERAR(!j.dialogo(), 5000, descrever());
    // Neither Space reached the button beside the dialog.
    QCOMPARE(lado.apertos, 0);
}

// The reset is the main action and is drawn filled, with "Entendi" in outline beside it. Pressing
// "Entendi" ends the task without a call to the seam and without a notice.
void TestRecado::entendiSoFecha() {
    m_zerar.instalar();
    Janela j(900);
    j.mostrar(recadoDoLimite(u"semana"_s, std::nullopt));
    QCOMPARE(j.botao(0)->text(), u"Entendi"_s);
    QCOMPARE(j.botao(0)->tipo(), TipoBotao::contorno);
    QCOMPARE(j.botao(1)->tipo(), TipoBotao::primario);
    clicar(j.botao(0));
    TV_ESPERAR(j.tarefa->isReady(), 5000, j.estado());
    QVERIFY(!j.dialogo());
    QVERIFY(m_zerar.chamadas.isEmpty());
    QCOMPARE(j.aviso(), QString());
}

// With no host the success has nowhere to be announced: the dialog still closes, its task ends,
// and no host is created along the way.
void TestRecado::semHospedeFechaSemAviso() {
    m_zerar.instalar();
    Janela j(900, Cores::escuras(), false);
    j.mostrar(recadoDoLimite(u"5h"_s, std::nullopt), Cores::escuras());
    // From the keyboard: Tab to the reset, Space.
    QTest::keyClick(j.janela->findChild<Dialogo*>(), Qt::Key_Tab);
    // Two Tabs are needed to get to the second button; the check that follows makes sure Space is
    // not pressed on another one.
    QTest::keyClick(j.janela->findChild<Dialogo*>(), Qt::Key_Tab);
    QVERIFY2(j.botao(1)->hasFocus(), qPrintable(j.estado()));
    QTest::keyClick(j.botao(1), Qt::Key_Space);
    TV_ESPERAR(m_zerar.pendente.has_value(), 5000, j.estado());
    m_zerar.terminar(u"ok"_s);
    TV_ESPERAR(!j.dialogo(), 5000, j.estado());
    TV_ESPERAR(j.tarefa->isReady(), 5000, j.estado());
    QVERIFY(!HospedeDeAvisos::de(j.janela.get()));
}

// A null window gives a task that is already finished on return, with no event loop involved, so a
// caller that awaits it is not left hanging.
void TestRecado::semJanelaTerminaLogo() {
    QCoro::Task<> t = mostrarRecado(nullptr, Cores::escuras(), recadoDoLimite(u"5h"_s, {}));
    QVERIFY(t.isReady());
}

// Of these windows "semana" alone has its own action; "mes" is sent as the 5-hour reset.
void TestRecado::zerarPadrao_data() {
    QTest::addColumn<QString>("janela");
    QTest::addColumn<QString>("acao");
    QTest::newRow("semana") << u"semana"_s << u"zerar_semana"_s;
    QTest::newRow("5h") << u"5h"_s << u"zerar5h"_s;
    QTest::newRow("mes") << u"mes"_s << u"zerar5h"_s;
}

namespace {
// The three windows start at 700 of 1000, so a window brought to 0 can be told from one left
// untouched.
QJsonObject usoDePlano() {
    const QJsonObject janela{{u"usado_milli"_s, 700}, {u"limite_milli"_s, 1000}};
    return QJsonObject{
        {u"plano"_s, true},
        {u"janelas"_s, QJsonObject{{u"5h"_s, janela}, {u"semana"_s, janela}, {u"mes"_s, janela}}}};
}

// The application's session signed in to the fake, holding its usage.
void entrar(ServicoFalso& servico) {
    // The order matters: the usage has to be in the fake, and the fake in use as the service,
    // before the sign-in that leaves the session holding that usage.
    servico.imitarServico();
    servico.dados().uso = usoDePlano();
    servico.usarComoServico();
    aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
    // A failed QVERIFY returns from this helper alone, which is why its callers ask
    // currentTestFailed() before going on.
    QVERIFY(SessaoApp::eu().uso() && SessaoApp::eu().uso()->plano);
    // Forgets the requests made by the sign-in, so that a test counts just those it causes.
    servico.limparPedidos();
}
} // namespace

// Calls the default reset directly, with no dialog, and checks both ends: one request with the
// right action, and the session's usage for that window down from 700 to 0.
void TestRecado::zerarPadrao() {
    QFETCH(QString, janela);
    QFETCH(QString, acao);
    ServicoFalso servico;
    entrar(servico);
    if (QTest::currentTestFailed())
        return;
    aguardar(zerarJanela(janela));
    const QList<PedidoRecebido> pedidos = servico.pedidosPara(u"/api/uso.php"_s);
    QCOMPARE(pedidos.size(), 1);
    QCOMPARE(pedidos[0].json().value(u"acao"_s).toString(), acao);
    const Uso& uso = *SessaoApp::eu().uso();
    const auto& zerada = acao == u"zerar_semana"_s ? uso.janelaSemana : uso.janela5h;
    QVERIFY(zerada);
    QCOMPARE(zerada->usadoMilli, 0);
    // The session is shared by the whole application, so it is signed out here, while the fake it
    // talks to still exists.
    aguardar(SessaoApp::eu().sair());
}

// The fixture's seam is not installed, so the click goes through the default reset to the fake
// service and its error comes back to the dialog.
void TestRecado::zerarPadraoQueFalha() {
    ServicoFalso servico;
    entrar(servico);
    if (QTest::currentTestFailed())
        return;
    // A copy, as the session's own usage is what could change; the comparison after the failure
    // shows that it did not.
    const Uso antes = *SessaoApp::eu().uso();
    // Set after the sign-in, which therefore goes through normally. From here a POST to this path
    // answers 500 with the code "geral".
    servico.rota("POST", u"/api/uso.php"_s, RespostaFalsa::json({{u"erro"_s, u"geral"_s}}, 500));
    Janela j(900);
    j.mostrar(recadoDoLimite(u"5h"_s, std::nullopt));
    clicar(j.botao(1));
    TV_ESPERAR(j.dialogo() && j.dialogo()->erro(), 30000, j.estado());
    QCOMPARE(j.dialogo()->rotuloDoErro()->text(), T::x(u"erro_geral"_s));
    QCOMPARE(*SessaoApp::eu().uso(), antes);
    // After the failure "Entendi" is enabled again and still closes the dialog.
    clicar(j.botao(0));
    TV_ESPERAR(j.tarefa->isReady(), 5000, j.estado());
    aguardar(SessaoApp::eu().sair());
}

void TestRecado::aparencia_data() {
    QTest::addColumn<bool>("escuro");
    QTest::newRow("escuro") << true;
    QTest::newRow("claro") << false;
}

// Checks painted pixels for the panel's fill and border, and the widgets' own properties for fonts
// and text colours.
void TestRecado::aparencia() {
    QFETCH(bool, escuro);
    const Cores& c = escuro ? Cores::escuras() : Cores::claras();
    // The window in the other palette: the dialog holds the one it was given.
    Janela j(900, escuro ? Cores::claras() : Cores::escuras());
    j.mostrar(recadoDoLimite(u"5h"_s, kAgora.toSecsSinceEpoch() + 7200), c);
    QCoreApplication::processEvents();
    JanelaRecado* d = j.dialogo();
    QVERIFY(d);
    QWidget* painel = d->parentWidget();
    // The whole window is grabbed, not the panel alone, so the border appears as blended over the
    // backdrop. The panel's rectangle is mapped to window coordinates to match.
    const QImage img = j.janela->grab().toImage();
    const QRect r(painel->mapTo(j.janela.get(), QPoint(0, 0)), painel->size());
    // Fill in the middle of the left edge's inside, border on the edge itself.
    const QColor fundo = img.pixelColor(r.left() + 6, r.center().y());
    const QColor borda = img.pixelColor(r.left(), r.center().y());
    QCOMPARE(fundo.rgb(), c.superficie.rgb());
    const QColor esperada = c.linha;
    // The line colour blended over the backdrop (it may carry alpha): nearer it than the fill.
    auto dist = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    // The border must differ from the fill in any case. The distance test after it decides for an
    // opaque line colour; a translucent one mixes with what lies behind and passes on its alpha.
    QVERIFY2(borda.rgb() != fundo.rgb(), qPrintable(borda.name()));
    QVERIFY2(dist(borda, esperada) < dist(fundo, QColor(esperada.rgb())) + 1 ||
                 esperada.alpha() < 255,
             qPrintable(borda.name() + u' ' + esperada.name()));
    // Text at most 420 wide; the title in Unbounded 18, the text Geist 14 in texto2.
    const Paragrafo* texto = d->findChild<Paragrafo*>();
    // At 900 wide the window leaves plenty of room, so the text should come near its limit; the
    // lower bound catches a paragraph squeezed into a narrow column.
    QVERIFY(texto->width() <= 420 && texto->width() > 300);
    QCOMPARE(texto->estilo().cor, c.texto2);
    QCOMPARE(texto->estilo().tamanho, 14.0);
    QCOMPARE(texto->estilo().familia, u"Geist"_s);
    QCOMPARE(d->rotuloDoErro()->estilo().cor, c.vermelho);
    QCOMPARE(d->rotuloDoErro()->estilo().tamanho, 13.0);
    // Looks among direct children alone, so a label nested inside another widget is not taken for
    // the title.
    const auto* titulo = d->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(titulo);
    QCOMPARE(titulo->text(), u"Você chegou ao limite de 5 horas"_s);
    QCOMPARE(titulo->font().family(), u"Unbounded"_s);
    // QFontInfo describes the font really in use after matching, not the one asked for.
    QCOMPARE(QFontInfo(titulo->font()).pixelSize(), 18);
    QCOMPARE(titulo->palette().color(QPalette::WindowText), c.texto);
}

void TestRecado::botoesEmpilhados_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<bool>("empilhados");
    QTest::newRow("260") << 260 << true;
    QTest::newRow("900") << 900 << false;
}

// The same two buttons stand in a column at 260 and in a row at 900, with a gap of 8 in both cases
// and without spilling out of the panel.
void TestRecado::botoesEmpilhados() {
    QFETCH(int, largura);
    QFETCH(bool, empilhados);
    Janela j(largura);
    j.mostrar(recadoDoLimite(u"5h"_s, kAgora.toSecsSinceEpoch() + 7200));
    QCoreApplication::processEvents();
    // Both rectangles are brought to window coordinates, so they can be compared with each other
    // and with the panel.
    const QRect a(j.botao(0)->mapTo(j.janela.get(), QPoint()), j.botao(0)->size());
    const QRect b(j.botao(1)->mapTo(j.janela.get(), QPoint()), j.botao(1)->size());
    const QString onde = u"%1,%2 %3x%4 / %5,%6 %7x%8"_s.arg(a.x())
                             .arg(a.y())
                             .arg(a.width())
                             .arg(a.height())
                             .arg(b.x())
                             .arg(b.y())
                             .arg(b.width())
                             .arg(b.height());
    if (empilhados) {
        // QRect::bottom() is top plus height minus one, hence the extra 1: a button at 100 with
        // height 40 ends at 139, and the next one at 148 leaves 8. The same holds for right() in
        // the row case.
        QVERIFY2(b.top() - a.bottom() - 1 == 8, qPrintable(onde));
        QVERIFY2(a.left() == b.left(), qPrintable(onde));
    } else {
        QVERIFY2(a.top() == b.top() && b.left() - a.right() - 1 == 8, qPrintable(onde));
    }
    // Both whole inside the panel and the window.
    QWidget* painel = j.dialogo()->parentWidget();
    const QRect p(painel->mapTo(j.janela.get(), QPoint()), painel->size());
    QVERIFY2(p.contains(a) && p.contains(b), qPrintable(onde));
    QVERIFY(j.janela->rect().contains(p));
}

// With umaObra the text names the initial amount, and entregue wins over the balance: the first
// row has 500 left and still gets the delivered text. Without it the daily amount is named. A
// balance of 0 selects the exhausted text; 100 does not.
void TestRecado::gratis_data() {
    QTest::addColumn<Gratis>("g");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("entregue") << Gratis{.saldoMilli = 500,
                                        .inicialMilli = 250000,
                                        .umaObra = true,
                                        .entregue = true}
                              << T::x(u"g1_entregue"_s);
    QTest::newRow("g1 com saldo") << Gratis{.saldoMilli = 100,
                                            .inicialMilli = 250000,
                                            .umaObra = true}
                                  << T::x(u"g1_texto"_s, {{u"n"_s, Fmt::creditos(250000)}});
    QTest::newRow("g1 no limite") << Gratis{.saldoMilli = 0,
                                            .inicialMilli = 250000,
                                            .umaObra = true}
                                  << T::x(u"g1_limite"_s, {{u"n"_s, Fmt::creditos(250000)}});
    QTest::newRow("diário acabou")
        << Gratis{.saldoMilli = 0, .diarioMilli = 300000} << T::x(u"g_acabou"_s);
    QTest::newRow("diário") << Gratis{.saldoMilli = 1000, .diarioMilli = 300000}
                            << T::x(u"g_texto"_s, {{u"n"_s, Fmt::creditos(300000)}});
}

void TestRecado::gratis() {
    QFETCH(Gratis, g);
    QFETCH(QString, esperado);
    const QString texto = textoDoGratis(g);
    QCOMPARE(texto, esperado);
    QVERIFY(!texto.contains(u'{'));
    // Just the daily text with balance left names the daily amount; the exhausted one and those
    // for umaObra are excluded.
    if (!g.umaObra && !g.acabou())
        QVERIFY(texto.contains(Fmt::creditos(300000)));
}

// The name is the project if there is one, then the key's name, then a phrase for the origin. The
// "computacao" type gets the chip even when the origin is "chave". Its seconds take the place of
// the tokens; without seconds the tokens appear, and 0/0 is left out.
void TestRecado::linha_data() {
    QTest::addColumn<LinhaUso>("l");
    QTest::addColumn<QString>("icone"); // chip, laptop, nuvem
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("apagado");
    QTest::addColumn<QStringList>("partes");
    // 10'000 seconds before the fixed now. The expected date is made by the same formatter, so the
    // local time zone affects both sides alike.
    const qint64 t = 1'699'990'000;
    const QString data = Fmt::dataHora(t);
    QTest::newRow("máquina 90 s") << LinhaUso{.criado = t,
                                              .creditosMilli = 1500,
                                              .origem = u"chave"_s,
                                              .tipo = u"computacao"_s,
                                              .projeto = u"Loja"_s,
                                              .segundos = 90,
                                              .tokEntrada = 10,
                                              .tokSaida = 20}
                                  << u"chip"_s << u"Loja"_s << false
                                  << QStringList{u"máquina "_s + Fmt::duracaoCurta(90), data};
    QTest::newRow("máquina sem segundos")
        << LinhaUso{.criado = t,
                    .origem = u"chave"_s,
                    .tipo = u"computacao"_s,
                    .projeto = u"Loja"_s,
                    .tokEntrada = 10,
                    .tokSaida = 20}
        << u"chip"_s << u"Loja"_s << false << QStringList{u"10→20 tokens"_s, data};
    QTest::newRow("0/0 tokens")
        << LinhaUso{.criado = t, .origem = u"site"_s, .nivel = u"rapido"_s, .projeto = u"Loja"_s}
        << u"nuvem"_s << u"Loja"_s << false << QStringList{u"Rápido"_s, data};
    QTest::newRow("site") << LinhaUso{.criado = t, .origem = u"site"_s} << u"nuvem"_s
                          << u"No site"_s << false << QStringList{data};
    QTest::newRow("chave") << LinhaUso{.criado = t, .origem = u"chave"_s} << u"laptop"_s
                           << u"Neste computador"_s << false << QStringList{data};
    QTest::newRow("chave com nome")
        << LinhaUso{.criado = t, .origem = u"chave"_s, .chave = u"Meu Mac"_s} << u"laptop"_s
        << u"Meu Mac"_s << false << QStringList{data};
    // The level "turbo" has no text, so its key shows as it is, unlike "rapido", which reads
    // "Rápido". The input tokens go through Fmt::inteiro for digit grouping.
    QTest::newRow("apagado") << LinhaUso{.criado = t,
                                         .origem = u"site"_s,
                                         .nivel = u"turbo"_s,
                                         .projeto = u"Antigo"_s,
                                         .projetoApagado = true,
                                         .tokEntrada = 1200,
                                         .tokSaida = 3}
                             << u"nuvem"_s << u"Antigo"_s << true
                             << QStringList{u"nivel_turbo"_s, Fmt::inteiro(1200) + u"→3 tokens"_s,
                                            data};
    // A project name is typed by the user, so markup in it must appear as plain characters.
    QTest::newRow("marcação") << LinhaUso{.criado = t,
                                          .origem = u"site"_s,
                                          .projeto = u"<b>x</b>"_s}
                              << u"nuvem"_s << u"<b>x</b>"_s << false << QStringList{data};
}

void TestRecado::linha() {
    QFETCH(LinhaUso, l);
    QFETCH(QString, icone);
    QFETCH(QString, nome);
    QFETCH(bool, apagado);
    QFETCH(QStringList, partes);
    // Outlives the row and deletes it as its child, so the row needs no delete of its own.
    Tema tema(Cores::claras());
    // Built alone, then put under its holder, as a list builds its rows.
    auto* linha = new LinhaExtrato(l);
    linha->setParent(&tema);
    tema.resize(640, 80);
    linha->resize(640, linha->sizeHint().height());
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));

    const QIcon esperado = icone == u"chip"_s     ? Icones::chip()
                           : icone == u"laptop"_s ? Icones::laptop()
                                                  : Icones::nuvem();
    // Converted because two QImages of different formats do not compare equal even when they look
    // the same.
    const QImage visto =
        linha->icone()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(visto, pintado(esperado, Cores::claras().texto3));
    // Proves the icon is not one of the others. QIcon has no equality, so both are drawn in black
    // to recognise and skip the expected one.
    for (const QIcon& outro : {Icones::chip(), Icones::laptop(), Icones::nuvem()})
        if (pintado(outro, Qt::black) != pintado(esperado, Qt::black))
            QVERIFY(visto != pintado(outro, Cores::claras().texto3));

    QCOMPARE(linha->nome()->text(), nome);
    QCOMPARE(linha->nome()->textFormat(), Qt::PlainText);
    // At 640 wide these names fit, so the visible text is the full one; nomeLongoNaoEmpurra()
    // covers the cut.
    QCOMPARE(linha->nome()->visivel(), nome);
    QCOMPARE(linha->apagado()->isVisible(), apagado);
    if (apagado) {
        QCOMPARE(linha->apagado()->text(), u"Apagado"_s);
        QCOMPARE(linha->apagado()->cor(), CorSelo::neutro);
        QVERIFY(linha->apagado()->geometry().left() > linha->nome()->geometry().left());
    }
    // The order of partes matters, and a part without content must leave no stray separator.
    QCOMPARE(linha->detalhes()->text(), partes.join(u"  ·  "_s));
    QCOMPARE(linha->creditos()->text(), Fmt::creditos(l.creditosMilli));
    QCOMPARE(linha->detalhes()->font().family(), u"Geist Mono"_s);
    QCOMPARE(linha->creditos()->font().family(), u"Geist Mono"_s);
    QCOMPARE(linha->creditos()->palette().color(QPalette::WindowText), Cores::claras().texto);
    QCOMPARE(linha->detalhes()->palette().color(QPalette::WindowText), Cores::claras().texto3);
    QCOMPARE(linha->nome()->palette().color(QPalette::WindowText), Cores::claras().texto);
}

// Everything in the row is as wide as it gets: long name, badge, large token counts and large
// credits in 480 pixels. The name has to give way, and the credits must keep their full width.
void TestRecado::nomeLongoNaoEmpurra() {
    Tema tema(Cores::escuras());
    // 23 characters repeated 13 times make 299, within the 300 that left() allows.
    const QString longo = QString(u"Projeto muito comprido "_s).repeated(13).left(300);
    auto* linha = new LinhaExtrato({.criado = 1'699'990'000,
                                    .creditosMilli = 123456789,
                                    .origem = u"site"_s,
                                    .nivel = u"maximo"_s,
                                    .projeto = longo,
                                    .projetoApagado = true,
                                    .tokEntrada = 123456789,
                                    .tokSaida = 987654321},
                                   &tema);
    tema.resize(480, 80);
    linha->setGeometry(0, 0, 480, linha->sizeHint().height());
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    QLabel* creditos = linha->creditos();
    const QRect g = creditos->geometry();
    QVERIFY2(linha->rect().contains(g), qPrintable(u"%1..%2"_s.arg(g.left()).arg(g.right())));
    // Being inside the row is not enough: a label narrower than its size hint would have its
    // digits cut off.
    QVERIFY(g.width() >= creditos->sizeHint().width());
    QCOMPARE(creditos->text(), Fmt::creditos(123456789));
    // The name is cut, the badge still shows beside it, inside the row and left of the credits.
    QCOMPARE(linha->nome()->text(), longo);
    // text() keeps the whole name while visivel() gives what is drawn, here ending in the ellipsis
    // character U+2026.
    QVERIFY(linha->nome()->visivel().endsWith(QChar(0x2026)));
    // geometry() is relative to the widget's parent, which may be an inner container, so the badge
    // is moved to row coordinates before it is compared with the credits.
    const QRect selo = linha->apagado()->geometry().translated(
        linha->apagado()->parentWidget()->mapTo(linha, QPoint()));
    QVERIFY(linha->apagado()->isVisible() && selo.right() < g.left());
    QVERIFY(linha->detalhes()->geometry().right() < g.left());
}

// The test class is declared in this .cpp, so the moc output for its Q_OBJECT has to be included
// here as well.
QTEST_MAIN(TestRecado)
#include "test_recado.moc"
