// ctest-labels: ui voz
// The voice overlay offscreen over a screen, with a real voice session put into each state:
// the status line, the credits, the captions, the end panel and its buttons, the microphone
// toggle and the close button, Escape from anywhere in the window, the character's inputs and
// stillness, the fade-in, the blurred backdrop that swallows taps; and the microphone settings
// opener against fake settings programs on PATH.
#include "base/relogio.h"
#include "fakes/audio_falso_voz.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "plataforma/ajustes_do_microfone.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/voz/camada_orvi.h"
#include "ui/controles/fontes.h"
#include "ui/voz/legendas_da_camada.h"
#include "ui/voz/orvi.h"
#include "ui/controles/tema.h"
#include "voz/sessao_voz.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using camada_orvi_detalhe::Linha;
using camada_orvi_detalhe::TextoLimitado;
using Plataforma::PreferenciasDoDesktop;

namespace {

// The unreachable co_return is what makes this a coroutine: the exception is then kept in the
// returned task and comes out where the task is awaited, not at the call itself.
QCoro::Task<AberturaVoz> nuncaAbre() {
    throw std::logic_error("the overlay never opens a session");
    co_return AberturaVoz{};
}

// Counts the key presses and mouse presses an object receives.
struct Contador : QObject {
    int teclas = 0;
    int cliques = 0;
    // Returning false lets the event go on to the watched object, so counting changes nothing. An
    // event that some earlier filter consumes never gets here, and the Escape test relies on that
    // to tell "consumed" from "delivered".
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress)
            ++teclas;
        if (e->type() == QEvent::MouseButtonPress)
            ++cliques;
        return false;
    }
};

// A screen of 800 × 600 on its own HOME, whose desktop asks (or not) for reduced motion, with
// a line edit of its own, a voice session with fake audio, and the overlay over it.
struct Palco {
    // Members are destroyed in reverse order, so the environment, declared first, outlives
    // everything that may depend on it, and the desktop preferences outlive the screen that was
    // handed a reference to them.
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tela;
    QLineEdit* campo = nullptr;
    // Borrowed: the session owns the fake speaker. Tests use this pointer to set the level that
    // the character should show, so it is valid only while `sessao` lives.
    AltoFalanteFalso* falante = nullptr;
    std::unique_ptr<SessaoVoz> sessao;
    // A child of `tela`, held here as a plain pointer. A test that deletes it must set this to
    // null or call abrir() before the stage is destroyed, or the destructor would delete it twice.
    CamadaOrvi* camada = nullptr;
    int fechou = 0;
    int tentou = 0;

    explicit Palco(bool reduzido = true, const QString& chave = u"voz_trabalhando"_s,
                   const Cores& cores = Cores::escuras()) {
        // The expected strings in the data tables are written in Portuguese, so the language is
        // fixed before any view is built.
        T::idioma = u"pt"_s;
        // Set before the preferences object is constructed, so that it cannot start from the
        // machine's own motion setting.
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tela = std::make_unique<Tema>(cores);
        tela->seguir(cores.escuro ? Aparencia::escuro : Aparencia::claro, *desktop);
        tela->setAutoFillBackground(true);
        tela->resize(800, 600);
        campo = new QLineEdit(tela.get());
        campo->setGeometry(20, 540, 300, 32);
        auto f = std::make_unique<AltoFalanteFalso>();
        // The address is taken before the unique_ptr is moved into the session; afterwards `f` is
        // empty.
        falante = f.get();
        sessao = std::make_unique<SessaoVoz>(nuncaAbre, std::make_unique<MicrofoneFalso>(),
                                             std::move(f));
        // The screen is shown before the overlay is opened, because the overlay's backdrop is a
        // picture of what the screen shows.
        tela->show();
        abrir(chave);
    }
    ~Palco() {
        // The overlay goes first because it was given a raw pointer to the session. Deleting it
        // also takes it off the screen's list of children, so `tela` does not delete it again; a
        // null pointer, as the Escape test leaves, is fine here.
        delete camada;
        tela.reset();
        sessao.reset();
    }

    // Opens a new overlay and makes `camada` point to it without deleting the one before, so a
    // caller that reopens must delete the old one first. The callbacks only count, which lets a
    // test see that a button asked for something while the session stays untouched. They capture
    // `this`, so a stage must stay at one address.
    void abrir(const QString& chave) {
        camada = new CamadaOrvi({.sessao = sessao.get(),
                                 .aoFechar = [this] { ++fechou; },
                                 .aoTentarDeNovo = [this] { ++tentou; },
                                 .chaveTrabalhando = chave},
                                tela.get());
        camada->show();
        assentar();
    }

    // The state set, and the layouts settled.
    void estado(EstadoVoz e) {
        // Tests write the session's plain fields, such as `nota`, `erro` or `creditosMilli`,
        // before calling this, so that they are already in place when the overlay reacts to the
        // new state.
        sessao->fixarEstadoParaTeste(e);
        assentar();
    }
    // Handling one event may post others, as a changed text does when it asks its layout to run
    // again. One pass could leave those waiting, and a geometry read right after it would be
    // stale.
    static void assentar() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The lookups here go by object name or type and are used without a null check, so renaming a
    // part of the overlay makes these tests crash instead of failing with a message.
    QString status() const { return camada->findChild<QLabel*>(u"status"_s)->text(); }
    Linha* linha(const QString& nome) const { return camada->findChild<Linha*>(nome); }
    TextoLimitado* textoDoFim() const { return camada->findChild<TextoLimitado*>(u"textoDoFim"_s); }
    BotaoRedondo* mic() const { return camada->findChild<BotaoRedondo*>(u"mic"_s); }
    BotaoRedondo* fechar() const { return camada->findChild<BotaoRedondo*>(u"fechar"_s); }
    Orvi* orvi() const { return camada->findChild<Orvi*>(); }
    // The end panel's buttons, left to right.
    QStringList botoes() const {
        // findChildren gives no left-to-right order, hence the sort by x, which is meaningful
        // because the panel's buttons stand on one row. isVisibleTo leaves out the buttons that
        // the current end panel hides.
        QList<Botao*> lista;
        for (Botao* b : camada->findChildren<Botao*>())
            if (b->isVisibleTo(camada))
                lista << b;
        std::sort(lista.begin(), lista.end(), [](Botao* a, Botao* b) { return a->x() < b->x(); });
        QStringList nomes;
        for (Botao* b : lista)
            nomes << b->dados().texto;
        return nomes;
    }
    Botao* botao(const QString& nome) const { return camada->findChild<Botao*>(nome); }
};

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Writes a settings program that records its arguments into `registro`.
void programaFalso(const QString& pasta, const QString& nome, const QString& registro) {
    // The script writes `$0`, its own path, and then each argument on a line of its own, replacing
    // what was there: a call with "sound" leaves "<folder>/gnome-control-center", then "sound". It
    // names /bin/sh in full and uses printf, a builtin of the usual shells, so it still runs when
    // PATH holds nothing but the fake folder.
    escreverArquivo(pasta + u'/' + nome,
                    u"#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1'\n"_s.arg(registro).toUtf8(),
                    true);
}

} // namespace

class TestCamadaOrvi : public QObject {
    Q_OBJECT
private slots:
    // The fonts must be registered before any view is built: the tests compare font families and
    // count wrapped lines, and both would differ with a fallback font.
    void initTestCase() { registrarFontes(); }
    void status_data();
    void status();
    void creditos_data();
    void creditos();
    void legendas();
    void painelDoFim_data();
    void painelDoFim();
    void botoesDoFim();
    void abrirAjustes_data();
    void abrirAjustes();
    void microfoneEFechar();
    void escapeDeQualquerLugar();
    void personagemSegueASessao();
    void entradaEFoco();
    void fundoBorradoEngoleCliques();
};

// Each row is one state of the session with the text it must give. The key matters only to the two
// "trabalhando" rows, which show that the overlay takes the working text from its caller. "-"
// leaves the note unset, which is not the same as setting an empty one.
void TestCamadaOrvi::status_data() {
    QTest::addColumn<EstadoVoz>("estado");
    QTest::addColumn<bool>("micLigado");
    QTest::addColumn<QString>("nota"); // "-" for none
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("esperado");
    const QString trab = u"voz_trabalhando"_s;
    QTest::newRow("conectando") << EstadoVoz::conectando << true << u"-"_s << trab
                                << u"conectando…"_s;
    QTest::newRow("parado") << EstadoVoz::parado << true << u"-"_s << trab
                            << u"fale quando quiser"_s;
    QTest::newRow("parado, mudo") << EstadoVoz::parado << false << u"-"_s << trab
                                  << u"microfone desligado"_s;
    QTest::newRow("ouvindo") << EstadoVoz::ouvindo << true << u"-"_s << trab << u"ouvindo"_s;
    QTest::newRow("falando") << EstadoVoz::falando << true << u"-"_s << trab
                             << u"o Orvi está falando"_s;
    QTest::newRow("trabalhando, criando")
        << EstadoVoz::trabalhando << true << u"-"_s << trab << u"criando o projeto…"_s;
    QTest::newRow("trabalhando, pedindo")
        << EstadoVoz::trabalhando << true << u"-"_s << u"voz_pedindo"_s << u"mandando o pedido…"_s;
    // While asleep the note chooses the text: "caiu" tells of the dropped connection, "dormindo"
    // and no note give the same pause text, and anything else is shown exactly as it came, as the
    // row with "<b>" checks.
    QTest::newRow("dormindo, caiu") << EstadoVoz::dormindo << true << u"caiu"_s << trab
                                    << u"a conexão caiu · fale para reconectar"_s;
    QTest::newRow("dormindo, sem nota")
        << EstadoVoz::dormindo << true << u"-"_s << trab << u"pausado · fale para continuar"_s;
    QTest::newRow("dormindo, nota dormindo") << EstadoVoz::dormindo << true << u"dormindo"_s << trab
                                             << u"pausado · fale para continuar"_s;
    QTest::newRow("dormindo, nota do serviço")
        << EstadoVoz::dormindo << true << u"Volto já <b>"_s << trab << u"Volto já <b>"_s;
    // The text is empty here, yet status() still requires the label to be visible: in this state
    // it stays in the layout with nothing in it.
    QTest::newRow("desligado") << EstadoVoz::desligado << true << u"-"_s << trab << QString();
}

void TestCamadaOrvi::status() {
    QFETCH(EstadoVoz, estado);
    QFETCH(bool, micLigado);
    QFETCH(QString, nota);
    QFETCH(QString, chave);
    QFETCH(QString, esperado);
    Palco palco(true, chave);
    // This is a toggle, so it relies on a new session starting with its microphone on.
    if (!micLigado)
        palco.sessao->alternarMic();
    if (nota != u"-"_s)
        palco.sessao->nota = nota;
    palco.estado(estado);
    QCOMPARE(palco.status(), esperado);
    auto* rotulo = palco.camada->findChild<QLabel*>(u"status"_s);
    QCOMPARE(rotulo->textFormat(), Qt::PlainText);
    QVERIFY(rotulo->isVisible());
    QCOMPARE(rotulo->font().family(), u"Geist Mono"_s);
    // Compared with a tolerance because the font may hand the spacing back slightly rounded.
    QVERIFY(std::abs(rotulo->font().letterSpacing() - 0.3) < 0.01);
    QCOMPARE(rotulo->palette().color(QPalette::WindowText), Cores::escuras().texto3);
}

// Fmt::creditos takes hundredths of a credit, so the expected number is milli × 100 / porCredito.
// With 1 at 100 per credit that is 1; with 3000 at 1000 it is 300, shown as "3"; with 2 at 0,
// taken as 1, it is 200.
void TestCamadaOrvi::creditos_data() {
    QTest::addColumn<qint64>("milli");
    QTest::addColumn<qint64>("porCredito");
    QTest::addColumn<QString>("esperado");
    // With nothing spent the status has no credits part at all, rather than a count of zero.
    QTest::newRow("nenhum") << qint64(0) << qint64(100) << u"ouvindo"_s;
    QTest::newRow("um milli") << qint64(1) << qint64(100)
                              << u"ouvindo · %1 créditos nesta conversa"_s.arg(Fmt::creditos(1));
    QTest::newRow("3000 de 1000") << qint64(3000) << qint64(1000)
                                  << u"ouvindo · 3 créditos nesta conversa"_s;
    // The session's count stops at the end of the range; converted to the application's units
    // it stops there too, instead of wrapping to a negative number.
    QTest::newRow("o maior inteiro a 1 por crédito")
        << std::numeric_limits<qint64>::max() << qint64(1)
        << u"ouvindo · %1 créditos nesta conversa"_s.arg(
               Fmt::creditos(std::numeric_limits<qint64>::max()));
    // A service that says 0 per credit is taken as 1.
    QTest::newRow("zero por crédito")
        << qint64(2) << qint64(0)
        << u"ouvindo · %1 créditos nesta conversa"_s.arg(Fmt::creditos(200));
}

void TestCamadaOrvi::creditos() {
    QFETCH(qint64, milli);
    QFETCH(qint64, porCredito);
    QFETCH(QString, esperado);
    Palco palco;
    // Both fields are written before the state is set, so the text is checked as it stands after a
    // single update.
    palco.sessao->creditosMilli = milli;
    palco.sessao->milliPorCredito = porCredito;
    palco.estado(EstadoVoz::ouvindo);
    QCOMPARE(palco.status(), esperado);
}

void TestCamadaOrvi::legendas() {
    Palco palco;
    palco.estado(EstadoVoz::parado);
    // Neither side has spoken: no line, the status alone.
    QVERIFY(!palco.linha(u"voce"_s)->isVisible());
    QVERIFY(!palco.linha(u"orvi"_s)->isVisible());

    QString voce;
    // One letter more than the 160 that are kept, so the cut has to drop exactly one. There are no
    // spaces, which forces the view to break the text in the middle of a word.
    for (int i = 0; i < 161; ++i)
        voce += QChar(u'a' + i % 26);
    QString orvi;
    // Every seventh character is a space, so this text wraps at words, unlike the other one. Its
    // length, 241, is again one above what is kept.
    for (int i = 0; i < 241; ++i)
        orvi += (i % 7 == 6) ? QChar(u' ') : QChar(u'A' + i % 26);
    palco.sessao->textoVoce = voce;
    palco.sessao->textoOrvi = orvi;
    palco.estado(EstadoVoz::falando);
    Linha* lv = palco.linha(u"voce"_s);
    Linha* lo = palco.linha(u"orvi"_s);
    QVERIFY(lv->isVisible() && lo->isVisible());
    // texto() is the text after the cut by length, which keeps the end, since the latest words
    // matter in a live caption. The cut by number of lines comes later, when drawing, and is read
    // through linhasVisiveis().
    QCOMPARE(lv->texto()->texto(), u"…"_s + voce.right(160));
    QCOMPARE(lo->texto()->texto(), u"…"_s + orvi.right(240));
    QCOMPARE(lv->rotulo()->text(), u"VOCÊ"_s);
    QCOMPARE(lo->rotulo()->text(), u"ORVI"_s);
    QCOMPARE(lo->rotulo()->palette().color(QPalette::WindowText), QColor(0xFF19D3A2));
    QCOMPARE(lv->rotulo()->palette().color(QPalette::WindowText), Cores::escuras().texto3);
    QCOMPARE(lv->rotulo()->font().family(), u"Geist Mono"_s);
    QVERIFY(std::abs(lv->rotulo()->font().letterSpacing() - 1.6) < 0.01);
    // The person's line in the secondary colour, the assistant's in the main one; the box at
    // most 640 wide with 24 on each side, so the text is at most 592.
    QVERIFY(lv->texto()->width() <= 592);
    // The gap between the two captions is exactly 10 and the one down to the status is 12.
    // Comparing y values directly works only while the three share a parent.
    QCOMPARE(lv->y() + lv->height() + 10, lo->y());
    auto* status = palco.camada->findChild<QLabel*>(u"status"_s);
    QCOMPARE(lo->y() + lo->height() + 12, status->y());

    // Cut at their line counts, the last line ending in an ellipsis.
    const QStringList linhasVoce = lv->texto()->linhasVisiveis();
    const QStringList linhasOrvi = lo->texto()->linhasVisiveis();
    QVERIFY2(linhasVoce.size() == 2 && linhasVoce.last().endsWith(u"…"_s),
             qPrintable(linhasVoce.join(u'|')));
    QVERIFY2(linhasOrvi.size() <= 3, qPrintable(linhasOrvi.join(u'|')));
    // Two lines of 14 × 1.4 make 39.2 px; adding 0.49 before rounding gives 39.69, hence 40. The
    // height is taken up to a whole pixel so that the second line is not shaved.
    QCOMPARE(lv->texto()->height(), qRound(2 * 14 * 1.4 + 0.49));

    // A transcript is text, never markup.
    palco.sessao->textoVoce = u"<b>x</b>"_s;
    // An emptied transcript must hide its line again, although it was visible a moment before.
    palco.sessao->textoOrvi.clear();
    palco.estado(EstadoVoz::ouvindo);
    QCOMPARE(palco.linha(u"voce"_s)->texto()->linhasVisiveis(), QStringList{u"<b>x</b>"_s});
    QVERIFY(!palco.linha(u"orvi"_s)->isVisible());
}

// A row sets an error, an end code or neither, and sometimes the service's own message. A message
// with real text wins over the text of its code; one of blanks only counts as absent; an unknown
// code and no code at all both give the network text.
void TestCamadaOrvi::painelDoFim_data() {
    QTest::addColumn<QString>("erro"); // "-" for none
    QTest::addColumn<QString>("fim");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<qint64>("liberaEm"); // seconds from now; 0 for none
    QTest::addColumn<QString>("esperado");
    QTest::addColumn<QStringList>("botoes");
    const QStringList soFechar{u"Fechar"_s};
    // The microphone error is the one row with more than the close button, since here the person
    // can change a setting and try again.
    QTest::newRow("microfone") << u"microfone"_s << u"-"_s << u"-"_s << qint64(0)
                               << T::x(u"voz_erro_mic"_s)
                               << QStringList{u"Tentar de novo"_s, u"Abrir ajustes"_s, u"Fechar"_s};
    QTest::newRow("limite sem hora")
        << u"limite"_s << u"-"_s << u"-"_s << qint64(0)
        << u"Você chegou ao limite de uso por agora. Libera …."_s << soFechar;
    // "{relativo}" is a mark for the test, which replaces it once the clock is fixed. Formatting
    // the time here would use another "now" than the overlay does.
    QTest::newRow("limite com hora")
        << u"limite"_s << u"-"_s << u"-"_s << qint64(3600)
        << u"Você chegou ao limite de uso por agora. Libera {relativo}."_s << soFechar;
    QTest::newRow("fim com mensagem")
        << u"-"_s << u"creditos"_s << u"Acabou."_s << qint64(0) << u"Acabou."_s << soFechar;
    QTest::newRow("fim com mensagem em branco")
        << u"-"_s << u"creditos"_s << u"  \n "_s << qint64(0) << u"Seus créditos acabaram."_s
        << soFechar;
    QTest::newRow("sessao") << u"sessao"_s << u"-"_s << u"-"_s << qint64(0)
                            << T::x(u"voz_erro_sessao"_s) << soFechar;
    QTest::newRow("desligado") << u"desligado"_s << u"-"_s << u"-"_s << qint64(0)
                               << T::x(u"voz_erro_desligado"_s) << soFechar;
    QTest::newRow("audio") << u"audio"_s << u"-"_s << u"-"_s << qint64(0)
                           << T::x(u"voz_erro_audio"_s) << soFechar;
    QTest::newRow("código desconhecido")
        << u"-"_s << u"xyz"_s << u"-"_s << qint64(0) << T::x(u"voz_erro_rede"_s) << soFechar;
    QTest::newRow("sem código") << u"-"_s << u"-"_s << u"-"_s << qint64(0)
                                << T::x(u"voz_erro_rede"_s) << soFechar;
}

void TestCamadaOrvi::painelDoFim() {
    QFETCH(QString, erro);
    QFETCH(QString, fim);
    QFETCH(QString, mensagem);
    QFETCH(qint64, liberaEm);
    QFETCH(QString, esperado);
    QFETCH(QStringList, botoes);
    Palco palco;
    // The session is put into a live state first, with the microphone button visible, so that
    // finding it hidden at the end proves that the panel hid it.
    palco.estado(EstadoVoz::ouvindo);
    QVERIFY(palco.mic()->isVisible());
    if (erro != u"-"_s)
        palco.sessao->erro = erro;
    if (fim != u"-"_s)
        palco.sessao->fim = fim;
    if (mensagem != u"-"_s)
        palco.sessao->fimMensagem = mensagem;
    // With the clock fixed, the overlay and the expected text work out the relative time from the
    // same instant. For 3600 both format a moment exactly one hour ahead.
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    if (liberaEm) {
        palco.sessao->liberaEm = 1'700'000'000 + liberaEm;
        esperado.replace(u"{relativo}"_s, Fmt::relativo(1'700'000'000 + liberaEm));
    }
    palco.estado(EstadoVoz::encerrado);
    // Released before the comparisons: a failing QCOMPARE returns from the function at once and
    // would leave the clock fixed for the tests that follow.
    Relogio::soltar();
    QCOMPARE(palco.textoDoFim()->texto(), esperado);
    QVERIFY(palco.textoDoFim()->isVisible());
    QVERIFY(!palco.camada->findChild<QLabel*>(u"status"_s)->isVisible());
    // Compares names and order together, so a button too many, one missing or two swapped all
    // fail.
    QCOMPARE(palco.botoes(), botoes);
    QVERIFY(!palco.mic()->isVisible());
    QVERIFY(palco.fechar()->isVisible());
}

// What each button of the microphone's end panel calls; the session is left as it was.
void TestCamadaOrvi::botoesDoFim() {
    Palco palco;
    const QString bin = palco.amb.raiz() + u"/bin"_s;
    const QString registro = palco.amb.raiz() + u"/ajustes.txt"_s;
    programaFalso(bin, u"gnome-control-center"_s, registro);
    // PATH holds the fake folder alone, so the test cannot open the real settings of the machine
    // it runs on.
    palco.amb.definir("PATH", bin);
    palco.sessao->erro = u"microfone"_s;
    palco.estado(EstadoVoz::encerrado);
    QCOMPARE(palco.botao(u"tentarDeNovo"_s)->tipo(), TipoBotao::aurora);
    QCOMPARE(palco.botao(u"abrirAjustes"_s)->tipo(), TipoBotao::contorno);
    QCOMPARE(palco.botao(u"fechar"_s)->tipo(), TipoBotao::contorno);
    for (const QString& b : {u"tentarDeNovo"_s, u"abrirAjustes"_s, u"fechar"_s})
        QVERIFY2(palco.botao(b)->dados().compacto, qPrintable(b));
    // 10 apart on one row.
    QCOMPARE(palco.botao(u"abrirAjustes"_s)->x(),
             palco.botao(u"tentarDeNovo"_s)->geometry().right() + 1 + 10);

    clicar(palco.botao(u"tentarDeNovo"_s));
    QCOMPARE(palco.tentou, 1);
    QCOMPARE(palco.fechou, 0);
    clicar(palco.botao(u"abrirAjustes"_s));
    // The shell creates the file before printf fills it, so its existence alone is not enough: the
    // wait ends when the argument is there too.
    TV_ESPERAR(QFile::exists(registro) && lerArquivo(registro).contains("sound"), 10000,
               u"nothing recorded"_s);
    // Compares the whole file, so an extra argument or a start of some other program would fail as
    // well.
    QCOMPARE(lerArquivo(registro), (bin + u"/gnome-control-center\nsound\n"_s).toUtf8());
    clicar(palco.botao(u"fechar"_s));
    QCOMPARE(palco.fechou, 1);
    QCOMPARE(palco.tentou, 1);
    // The overlay never ends the session itself: it stays as the test set it.
    QCOMPARE(palco.sessao->estado, EstadoVoz::encerrado);
    QVERIFY(!palco.sessao->descartada);
}

void TestCamadaOrvi::abrirAjustes_data() {
    QTest::addColumn<QStringList>("programas");
    QTest::addColumn<QString>("esperado"); // empty: nothing started
    // With both programs installed the first one is started and the second left alone; the next
    // row shows the fallback, with its own argument.
    QTest::newRow("os dois") << QStringList{u"gnome-control-center"_s, u"pavucontrol"_s}
                             << u"gnome-control-center\nsound\n"_s;
    QTest::newRow("só o pavucontrol")
        << QStringList{u"pavucontrol"_s} << u"pavucontrol\n--tab=4\n"_s;
    QTest::newRow("nenhum") << QStringList{} << QString();
}

void TestCamadaOrvi::abrirAjustes() {
    QFETCH(QStringList, programas);
    QFETCH(QString, esperado);
    AmbienteTeste amb;
    const QString bin = amb.raiz() + u"/bin"_s;
    // Needed for the row with no programs: PATH then names a folder that exists and is empty.
    QDir().mkpath(bin);
    const QString registro = amb.raiz() + u"/ajustes.txt"_s;
    for (const QString& p : programas)
        programaFalso(bin, p, registro);
    amb.definir("PATH", bin);
    aguardar(abrirAjustesDoMicrofone());
    if (esperado.isEmpty()) {
        // That nothing starts cannot be waited for, so the test allows 300 ms for a wrong start to
        // leave its record before looking.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(registro));
        return;
    }
    TV_ESPERAR(QFile::exists(registro) && lerArquivo(registro).endsWith("\n"), 10000,
               u"nothing recorded"_s);
    // The expected text begins with the program's name, so putting the folder before it gives the
    // full path that the script writes as its first line.
    QCOMPARE(lerArquivo(registro), (bin + u'/' + esperado).toUtf8());
}

void TestCamadaOrvi::microfoneEFechar() {
    Palco palco;
    palco.estado(EstadoVoz::parado);
    // The same pointer is used across both clicks, so the button has to be updated in place; an
    // overlay that replaced it with a new one would break this test.
    BotaoRedondo* mic = palco.mic();
    QCOMPARE(mic->dados().tamanho, 44.0);
    QCOMPARE(mic->size(), QSize(44, 44));
    QVERIFY(mic->dados().cheio);
    QCOMPARE(mic->dados().rotulo, u"Desligar o microfone"_s);

    clicar(mic);
    QVERIFY(!palco.sessao->micLigado);
    QVERIFY(!mic->dados().cheio);
    QCOMPARE(mic->dados().rotulo, u"Ligar o microfone"_s);
    // The label, the fill and the status all follow the toggle without a new session state and
    // without calling assentar(), so the overlay must react to the microphone's change by itself
    // and at once.
    QCOMPARE(palco.status(), u"microfone desligado"_s);
    clicar(mic);
    QVERIFY(palco.sessao->micLigado);
    QVERIFY(mic->dados().cheio);
    QCOMPARE(palco.status(), u"fale quando quiser"_s);
    // Centred under the captions, 28 above the column's end.
    QCOMPARE(mic->x() + 22, palco.camada->width() / 2);

    BotaoRedondo* fechar = palco.fechar();
    QCOMPARE(fechar->size(), QSize(36, 36));
    QVERIFY(!fechar->dados().cheio);
    QCOMPARE(fechar->dados().rotulo, u"Fechar"_s);
    // topRight() is the last pixel inside the button: 800 − 14 − 1 = 785 leaves 14 px free at the
    // right, the same as above.
    QCOMPARE(fechar->geometry().topRight(), QPoint(800 - 14 - 1, 14));
    clicar(fechar);
    QCOMPARE(palco.fechou, 1);
    // The close button only tells the owner; ending the session is left to whoever opened the
    // overlay.
    QVERIFY(!palco.sessao->encerrada);

    // It follows the screen's size.
    palco.tela->resize(1000, 700);
    QCoreApplication::processEvents();
    QCOMPARE(palco.camada->geometry(), QRect(0, 0, 1000, 700));
    QCOMPARE(palco.fechar()->geometry().topRight(), QPoint(1000 - 14 - 1, 14));
    QCOMPARE(palco.orvi()->size(), QSize(1000 - 32, qRound(700 * 0.62)));
}

void TestCamadaOrvi::escapeDeQualquerLugar() {
    Palco palco;
    Contador noCampo;
    palco.campo->installEventFilter(&noCampo);
    palco.campo->setFocus();
    QVERIFY(palco.campo->hasFocus());

    QTest::keyClick(palco.campo, Qt::Key_Escape);
    QCOMPARE(palco.fechou, 1);
    // The filter on the field counted nothing, so the overlay takes Escape before the event
    // reaches the focused widget. The letter typed next arrives, so only Escape is held back.
    QCOMPARE(noCampo.teclas, 0); // consumed
    QTest::keyClick(palco.campo, Qt::Key_A);
    QCOMPARE(palco.campo->text(), u"a"_s);
    QCOMPARE(palco.fechou, 1);

    // Hidden, then gone: Escape reaches the field and closes nothing.
    palco.camada->hide();
    QTest::keyClick(palco.campo, Qt::Key_Escape);
    QCOMPARE(palco.fechou, 1);
    palco.camada->show();
    QTest::keyClick(palco.campo, Qt::Key_Escape);
    QCOMPARE(palco.fechou, 2);
    delete palco.camada;
    // Set to null because the destructor deletes this pointer again.
    palco.camada = nullptr;
    // Taken as a baseline because the Escape pressed while the overlay was hidden, and the letter,
    // have already been counted.
    const int antes = noCampo.teclas;
    QTest::keyClick(palco.campo, Qt::Key_Escape);
    QCOMPARE(palco.fechou, 2);
    QCOMPARE(noCampo.teclas, antes + 1);
}

void TestCamadaOrvi::personagemSegueASessao() {
    {
        Palco palco(/*reduzido=*/true);
        Orvi* orvi = palco.orvi();
        QVERIFY(orvi->findChildren<QTimer*>().isEmpty()); // not animated
        QCOMPARE(orvi->anima().relogio, 4.0);             // 4 s into its motion
        QCOMPARE(orvi->size(), QSize(800 - 32, qRound(600 * 0.62)));

        // Each voice state has a character state of the same name but one: an ended session shows
        // the character asleep.
        const QList<std::pair<EstadoVoz, EstadoOrvi>> mapa{
            {EstadoVoz::desligado, EstadoOrvi::desligado},
            {EstadoVoz::conectando, EstadoOrvi::conectando},
            {EstadoVoz::parado, EstadoOrvi::parado},
            {EstadoVoz::ouvindo, EstadoOrvi::ouvindo},
            {EstadoVoz::falando, EstadoOrvi::falando},
            {EstadoVoz::trabalhando, EstadoOrvi::trabalhando},
            {EstadoVoz::dormindo, EstadoOrvi::dormindo},
            {EstadoVoz::encerrado, EstadoOrvi::dormindo},
        };
        // Set before the loop, so each state must pass on the same speaker level, including those
        // in which nobody is speaking.
        palco.falante->nivelAgora = 0.6;
        for (const auto& [voz, esperado] : mapa) {
            palco.estado(voz);
            QCOMPARE(orvi->anima().estado, esperado);
            QCOMPARE(orvi->anima().nivelOrvi, 0.6);
            QCOMPARE(orvi->anima().nivelVoce, palco.sessao->nivelVoce());
        }

        // Still: two pictures some time apart are the same.
        palco.estado(EstadoVoz::falando);
        const QImage antes = palco.camada->grab().toImage();
        QTest::qWait(300);
        const QImage depois = palco.camada->grab().toImage();
        // On a difference the loop gathers the smallest rectangle holding all the changed pixels
        // and saves both pictures, so the failure tells which part of the overlay moved. A null
        // rectangle united with a pixel gives that pixel, so `r` needs no start value.
        if (antes != depois) {
            QRect r;
            for (int y = 0; y < antes.height(); ++y)
                for (int x = 0; x < antes.width(); ++x)
                    if (antes.pixel(x, y) != depois.pixel(x, y))
                        r |= QRect(x, y, 1, 1);
            antes.save(u"/tmp/camada_antes.png"_s);
            depois.save(u"/tmp/camada_depois.png"_s);
            QFAIL(qPrintable(
                u"differ in %1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        }
    }
    {
        Palco palco(/*reduzido=*/false);
        Orvi* orvi = palco.orvi();
        QCOMPARE(orvi->findChildren<QTimer*>().size(), 1);
        QVERIFY(orvi->anima().relogio < 1.0); // from the start, not 4 s in
        palco.falante->nivelAgora = 0.3;
        palco.estado(EstadoVoz::falando);
        const int quadros = orvi->repinturas();
        // Setting the state may itself cause a repaint, so one more proves nothing. At least three
        // beyond the count show that the timer is driving the frames.
        TV_ESPERAR(orvi->repinturas() > quadros + 2, 10000, u"no frames"_s);
        QCOMPARE(orvi->anima().estado, EstadoOrvi::falando);
        QCOMPARE(orvi->anima().nivelOrvi, 0.3);
    }
}

void TestCamadaOrvi::entradaEFoco() {
    {
        Palco palco(/*reduzido=*/true);
        QCOMPARE(palco.camada->entrada(), 1.0);
        // At full opacity no graphics effect may remain, since an effect makes Qt draw the whole
        // overlay through an extra picture on each repaint.
        QVERIFY(!palco.camada->graphicsEffect());
        QCOMPARE(QApplication::focusWidget(), palco.camada->findChild<QWidget*>(u"coluna"_s));
    }
    {
        Palco palco(/*reduzido=*/false);
        QVERIFY(palco.camada->entrada() < 1.0);
        QVERIFY(palco.camada->graphicsEffect());
        QCOMPARE(QApplication::focusWidget(), palco.camada->findChild<QWidget*>(u"coluna"_s));
        // Shown again later: the column does not take the focus back.
        palco.campo->setFocus();
        TV_ESPERAR(palco.camada->entrada() == 1.0, 5000, QString::number(palco.camada->entrada()));
        QVERIFY(!palco.camada->graphicsEffect());
        palco.camada->hide();
        palco.camada->show();
        // Read right after show(): the fade belongs to the first showing and does not start over.
        QCOMPARE(palco.camada->entrada(), 1.0);
        QVERIFY(palco.campo->hasFocus());
    }
}

// The backdrop is what the screen shows, blurred: a sharp edge beneath becomes a ramp; taps on
// it reach nothing beneath and close nothing.
void TestCamadaOrvi::fundoBorradoEngoleCliques() {
    Palco palco;
    // The stage has already opened an overlay, but the button must be on the screen before the
    // backdrop is taken, so the overlay is deleted here and opened again below. Until then
    // `camada` points to a deleted object, and no helper that reads it may be called.
    delete palco.camada;
    auto* botao = new QPushButton(palco.tela.get());
    // Red covers x from 0 to 399, which puts a sharp vertical edge at 400 for the blur to soften.
    botao->setGeometry(0, 0, 400, 600);
    botao->setAutoFillBackground(true);
    botao->setFlat(true);
    QPalette p = botao->palette();
    p.setColor(QPalette::Button, Qt::red);
    p.setColor(QPalette::Window, Qt::red);
    botao->setPalette(p);
    botao->show();
    int cliques = 0;
    QObject::connect(botao, &QPushButton::clicked, [&] { ++cliques; });
    Contador naTela;
    // A mouse press that a widget ignores goes on to its parent. This filter would catch one that
    // the overlay let through, even if it missed the button.
    palco.tela->installEventFilter(&naTela);
    palco.abrir(u"voz_trabalhando"_s);

    const QImage fundo = palco.camada->fundo();
    QCOMPARE(fundo.size(), QSize(800, 600));
    const QColor longe = fundo.pixelColor(200, 500);
    // The last red column, where the blur mixes the two sides almost evenly; 200 and 600 lie far
    // from the edge and serve as the unmixed colours.
    const QColor borda = fundo.pixelColor(399, 500);
    const QColor fora = fundo.pixelColor(600, 500);
    QVERIFY2(longe.red() > 200 && longe.green() < 40, qPrintable(longe.name()));
    // Half way across the edge, within a sigma of 3.
    QVERIFY2(borda.red() < longe.red() - 40 && borda.red() > fora.red() + 40,
             qPrintable(borda.name() + u' ' + fora.name()));
    // 390 is about 10 px from the edge and three sigmas are 9, so the red must be exactly that of
    // the far point.
    QCOMPARE(fundo.pixelColor(390, 500).red(), longe.red()); // beyond three sigmas
    // The barrier darkens it: 28 % of 0xFF06070B.
    const QImage foto = palco.camada->grab().toImage();
    const QColor visto = foto.pixelColor(200, 500);
    // With a red of 255 this expects 183.6 + 1.68, about 185; the margin of 2 allows for rounding
    // in the blending. The stage asks for reduced motion by default, so no fade is mixed into the
    // picture.
    QVERIFY2(std::abs(visto.red() - qRound(longe.red() * 0.72 + 6 * 0.28)) <= 2,
             qPrintable(visto.name()));

    // Both points lie within the button's area, so without the overlay each would have been a
    // click on it.
    QTest::mouseClick(palco.camada, Qt::LeftButton, {}, QPoint(200, 500));
    QTest::mouseClick(palco.camada, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(cliques, 0);
    QCOMPARE(naTela.cliques, 0);
    QCOMPARE(palco.fechou, 0);

    // A new size makes the backdrop again.
    palco.tela->resize(900, 640);
    // Waits instead of comparing at once, as the new backdrop need not be ready when resize()
    // returns.
    TV_ESPERAR(palco.camada->fundo().size() == QSize(900, 640), 5000, u"old backdrop"_s);
}

// The class is declared in this source file and not in a header, so the generated .moc has to be
// included below for its slots to be found.
QTEST_MAIN(TestCamadaOrvi)
#include "test_camada_orvi.moc"
