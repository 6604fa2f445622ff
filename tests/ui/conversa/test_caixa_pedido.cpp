// ctest-labels: ui
// The request box offscreen, on its own HOME and settings: what Enter and the send button hand
// to the caller (text, level, effort, files) and what stays in the field; attaching through a
// replaced picker, the chips, their icons, width and hover; the level, effort and mode menus
// and what they store; the stop button and the hint; the turning frame (pixels); the field's
// growth; following a job's request text and focus; outside text shown as typed.
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/pixels_teste.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/controle.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/tema.h"
#include "ui/conversa/caixa_pedido.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// One key of a typed sequence: text to type, or a key with its modifiers.
struct Tecla {
    // Text wins: digitar looks at this field first, so an entry holding text ignores the key, its
    // modifiers and the repeat flag.
    QString texto{};
    Qt::Key tecla = Qt::Key_unknown;
    Qt::KeyboardModifiers mods{};
    // Marks a press that the keyboard produces while the key is held down. digitar sends it as a
    // lone press, without a release.
    bool repetida = false;
};

// One call of the send action as gravador saw it: the four values handed over, then the state of
// the box read during that same call. The attachments are kept as full paths, so they compare
// directly with the paths a test attached.
struct Envio {
    QString texto;
    QString nivel;
    QString esforco;
    QStringList anexos;
    QString textoNaCaixa; // what the box showed while its action ran
    // Stays at -1 when no box was found during the send, which keeps that case apart from a box
    // with 0 chips.
    int chipsNaCaixa = -1;
};

// A window of 900 × 700 with a notice host on its own HOME and settings store, whose desktop
// asks (or not) for reduced motion; the remote default effort is "medio". Boxes go into a
// column, each recording what it sends.
struct Palco {
    // Declared first so that it is destroyed last: the desktop preferences and the window below
    // are made and used inside this environment.
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tela;
    HospedeDeAvisos* avisos = nullptr;
    // Owned by the window, which is its parent, so it must not be used after tela is reset.
    QVBoxLayout* coluna = nullptr;
    QList<Envio> envios;

    // Reduced motion is the default because a still frame gives repeatable pictures; the tests of
    // the turning frame pass false. The keys in config are laid over the remote defaults.
    explicit Palco(bool reduzido = true, QJsonObject config = {}) {
        T::idioma = u"pt"_s;
        Guardar::fechar();
        // The variable has to be set before PreferenciasDoDesktop is constructed further down, so
        // that the object starts with the motion setting this test asked for.
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        aguardar(Guardar::iniciar());
        // The configuration is built in three layers: the defaults, then the effort "medio", then
        // the caller's keys. The merge is by top-level key, so a list such as "niveis" replaces
        // the default list whole instead of adding to it.
        QJsonObject c = ConfigRemota::padrao().paraJson();
        c[u"esforco_padrao"_s] = u"medio"_s;
        for (auto it = config.begin(); it != config.end(); ++it)
            c[it.key()] = it.value();
        // Awaited before any box exists, because the boxes take their levels, efforts and default
        // effort from this configuration.
        aguardar(ConfigRemota::gravar(ConfigRemota::doJson(c)));
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tela = std::make_unique<Tema>();
        tela->seguir(Aparencia::escuro, *desktop);
        tela->setAutoFillBackground(true);
        tela->resize(900, 700);
        coluna = new QVBoxLayout(tela.get());
        // This stretch stays the last item of the column. It takes the spare height, so the boxes
        // keep their own, and caixa counts on it when it works out where to insert.
        coluna->addStretch();
        avisos = new HospedeDeAvisos(tela.get());
        tela->show();
        QVERIFY(QTest::qWaitForWindowExposed(tela.get()));
    }
    // The order matters. The window goes first, taking its boxes and their callbacks into this
    // object with it; then pending work gets up to ten seconds while the store is still open; only
    // then is the store closed and the remote configuration put back for the next test.
    ~Palco() {
        tela.reset();
        aguardar(aguardarSoltos(std::chrono::seconds(10)));
        Guardar::fechar();
        restaurarConfigRemota();
    }

    // Makes a box, places it under the earlier ones and lets the layout settle, so a caller can
    // measure or click it at once. The window owns the box; a test may also delete it earlier.
    CaixaPedido* caixa(CaixaPedido::Dados d = {}) {
        // Only boxes made here get the recorder by default. A test that later calls atualizar
        // hands over a whole new Dados and has to pass gravador again.
        if (!d.aoEnviar)
            d.aoEnviar = gravador();
        auto* c = new CaixaPedido(std::move(d));
        // One before the end is the place just above the stretch: with only the stretch present
        // count is 1 and the box goes to index 0, the next one finds 2 and goes to index 1.
        coluna->insertWidget(coluna->count() - 1, c);
        c->show();
        assentar();
        return c;
    }
    // Records each send with what the last box made showed at that moment.
    CaixaPedido::AoEnviar gravador() {
        // Captures this, so the recorder may only run while the Palco lives; the destructor
        // ensures that by removing the window before anything else.
        return [this](QString texto, QString nivel, QString esforco, QList<Anexo> anexos) {
            // value(0) gives null instead of failing on an empty list, and the record then carries
            // "?" and -1.
            auto* c = tela->findChildren<CaixaPedido*>().value(0);
            QStringList nomes;
            for (const Anexo& a : anexos)
                nomes << a.caminho;
            envios.append({texto, nivel, esforco, nomes, c ? c->texto() : u"?"_s,
                           c ? int(c->chips().size()) : -1});
        };
    }
    // Handling one event can post others, such as a layout request after a child was added, so one
    // pass is not enough. No time is waited for: whatever depends on a timer or on a write needs a
    // QTRY check instead.
    static void assentar() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The marker keeps "no notice at all" distinct from a notice whose text is empty.
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : u"(none)"_s;
    }
};

// Plays the sequence in order on one widget, choosing for each entry between typed text, an
// auto-repeated press and a normal press with release.
void digitar(QWidget* alvo, const QList<Tecla>& teclas) {
    for (const Tecla& t : teclas) {
        if (!t.texto.isEmpty()) {
            QTest::keyClicks(alvo, t.texto);
        } else if (t.repetida) {
            // Built by hand because QTest::keyClick has no way to set the auto-repeat flag, the
            // last argument here. The "\r" is the text that a Return key press carries.
            QKeyEvent e(QEvent::KeyPress, t.tecla, t.mods, u"\r"_s, true);
            QCoreApplication::sendEvent(alvo, &e);
        } else {
            QTest::keyClick(alvo, t.tecla, t.mods);
        }
    }
}

// A picker that answers with these paths at once.
CaixaPedido::Escolhedor escolhe(QStringList caminhos) {
    // The coroutine reads caminhos through the closure, which is sound because it never suspends:
    // a QCoro task starts running at the call, so the list is already built when the call returns.
    return [caminhos](QWidget*) -> QCoro::Task<QList<Anexo>> {
        QList<Anexo> l;
        for (const QString& c : caminhos)
            l << Anexo(c);
        co_return l;
    };
}

// A picker whose task ends in an exception, used to see that the box turns the failure into a
// notice.
CaixaPedido::Escolhedor falha() {
    return [](QWidget*) -> QCoro::Task<QList<Anexo>> {
        throw std::runtime_error("no picker");
        // Never reached, but it is what makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of being kept in the task and thrown where the task
        // is awaited.
        co_return QList<Anexo>{};
    };
}

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Attaches `caminhos` through the attach button.
void anexarPeloBotao(CaixaPedido* c, const QStringList& caminhos) {
    // The replaced picker stays in the box for later presses too. The box must have been made with
    // mostrarAnexar, since the attaching goes through a real click on its button.
    c->definirEscolhedor(escolhe(caminhos));
    clicar(c->botaoAnexar());
    Palco::assentar();
}

// Reads the accessible name and not the label's text, because the text may be shortened with "…"
// while a test wants the whole file name.
QStringList nomesDosChips(CaixaPedido* c) {
    QStringList nomes;
    for (QWidget* chip : c->chips())
        nomes << chip->findChild<QLabel*>(u"nome"_s)->accessibleName();
    return nomes;
}

// Picks the entry titled `rotulo` in an open menu.
void escolher(SeletorMenu* s, const QString& rotulo) {
    // Opens the menu itself, so the caller must not have it open. The title has to match exactly,
    // and an unknown one is reported by name before the click would use a null button.
    QWidget* menu = s->abrir();
    QAbstractButton* entrada = nullptr;
    for (QAbstractButton* b : menu->findChildren<QAbstractButton*>())
        if (b->text() == rotulo)
            entrada = b;
    QVERIFY2(entrada, qPrintable(rotulo));
    clicar(entrada);
    Palco::assentar();
}

// One fixed pixel format for every picture: QImage comparison also looks at the format, so two
// equal drawings in different formats could count as different.
QImage foto(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Includes the alpha channel, so a failure message also tells a transparent pixel from a black
// one.
QString cor(QColor c) {
    return c.name(QColor::HexArgb);
}

// The top edge's middle as drawn.
QColor meioDoTopo(CaixaPedido* c) {
    return foto(c).pixelColor(c->width() / 2, 0);
}

QImage iconeNoChip(QWidget* chip) {
    // Cuts out only the square from (6, 6) to (23, 23). The file name must stay out of it, or two
    // chips with the same icon and different names would never compare equal.
    return foto(chip).copy(6, 6, 18, 18);
}

} // namespace

// Lets the sequence travel through QVariant as a test column. It specialises a Qt template, so it
// has to stand outside the anonymous namespace, after Tecla is complete.
Q_DECLARE_METATYPE(QList<Tecla>)

class TestCaixaPedido : public QObject {
    Q_OBJECT
private slots:
    // Done once before the first test, because widths, shortened names and wrapped heights are all
    // measured with these fonts.
    void initTestCase() { registrarFontes(); }
    void enviar_data();
    void enviar();
    void botaoEnviar();
    void anexar_data();
    void anexar();
    void caixaSomeComOSeletorAberto();
    void tirarChip();
    void iconeDoChip_data();
    void iconeDoChip();
    void chipLongoEPassarOMouse();
    void menusPadrao();
    void nivelSemTexto();
    void nivelEscolhidoFicaParaAsProximas();
    void valorQueALIstaNaoTem();
    void menuDeModo_data();
    void menuDeModo();
    void escolherModo();
    void pararEDica_data();
    void pararEDica();
    void focoNaReconstrucao_data();
    void focoNaReconstrucao();
    void bordaParada();
    void bordaGirando();
    void bordaSemMovimento();
    void crescimento();
    void textoDoTrabalho();
    void trocarDeTrabalho();
    void textoDeForaComoDigitado();
    void extraEDaCaixa();
    void linhaCabe_data();
    void linhaCabe();
    void menusSemCortes_data();
    void menusSemCortes();
};

// Each row is a key sequence with the texts it must send and what must remain in the field. An
// empty list of sent texts means that the action must not run at all.
void TestCaixaPedido::enviar_data() {
    QTest::addColumn<QList<Tecla>>("teclas");
    QTest::addColumn<QStringList>("arquivos"); // attached first
    QTest::addColumn<bool>("bloqueado");
    QTest::addColumn<bool>("trabalhando");
    QTest::addColumn<QStringList>("enviados"); // the texts handed on
    // A trailing "*" means that the field only has to begin with what stands before it: "a*"
    // accepts "a" and also "a" followed by a line break.
    QTest::addColumn<QString>("resta");        // the field afterwards

    const Tecla enter{{}, Qt::Key_Return};
    const Tecla shiftEnter{{}, Qt::Key_Return, Qt::ShiftModifier};
    // Blanks alone count as nothing to send, and the field keeps the two spaces as typed instead
    // of being trimmed or cleared.
    QTest::newRow("só brancos") << QList<Tecla>{{u"  "_s}, enter} << QStringList() << false << false
                                << QStringList() << u"  "_s;
    // The trimming covers line breaks as well: the field holds a space, "a", a space and a
    // newline, and only "a" is handed on.
    QTest::newRow("aparado") << QList<Tecla>{{u" a "_s}, shiftEnter, enter} << QStringList()
                             << false << false << QStringList{u"a"_s} << QString();
    QTest::newRow("Shift+Enter quebra a linha")
        << QList<Tecla>{{u"a"_s}, shiftEnter, {u"b"_s}, enter} << QStringList() << false << false
        << QStringList{u"a\nb"_s} << QString();
    QTest::newRow("Control+Enter fica no campo")
        << QList<Tecla>{{u"a"_s}, {{}, Qt::Key_Return, Qt::ControlModifier}} << QStringList()
        << false << false << QStringList() << u"a*"_s;
    QTest::newRow("Alt+Enter fica no campo")
        << QList<Tecla>{{u"a"_s}, {{}, Qt::Key_Return, Qt::AltModifier}} << QStringList() << false
        << false << QStringList() << u"a*"_s;
    // The keypad key has its own key code and always brings a modifier with it, so a check for "no
    // modifiers" alone would refuse this ordinary send.
    QTest::newRow("Enter do teclado numérico")
        << QList<Tecla>{{u"a"_s}, {{}, Qt::Key_Enter, Qt::KeypadModifier}} << QStringList() << false
        << false << QStringList{u"a"_s} << QString();
    const Tecla repetida{{}, Qt::Key_Return, {}, true};
    // One real press sends, then three repeats arrive at an empty field. They must neither send
    // again nor leave line breaks behind, hence the empty remainder.
    QTest::newRow("Enter segurado")
        << QList<Tecla>{{u"a"_s}, enter, repetida, repetida, repetida} << QStringList() << false
        << false << QStringList{u"a"_s} << QString();
    // The list holds one empty string: a send does take place, with files and no text. An empty
    // list would say that nothing was sent.
    QTest::newRow("só arquivos") << QList<Tecla>{enter} << QStringList{u"/x/a.png"_s, u"/x/b.pdf"_s}
                                 << false << false << QStringList{QString()} << QString();
    QTest::newRow("bloqueado") << QList<Tecla>{{u"a"_s}, enter} << QStringList() << true << false
                               << QStringList() << u"a"_s;
    // A running turn does not hold the text back; it is sent and the field cleared just as when
    // idle.
    QTest::newRow("trabalhando") << QList<Tecla>{{u"a"_s}, enter} << QStringList() << false << true
                                 << QStringList{u"a"_s} << QString();
}

void TestCaixaPedido::enviar() {
    QFETCH(QList<Tecla>, teclas);
    QFETCH(QStringList, arquivos);
    QFETCH(bool, bloqueado);
    QFETCH(bool, trabalhando);
    QFETCH(QStringList, enviados);
    QFETCH(QString, resta);

    Palco palco;
    auto* c = palco.caixa({.trabalhando = trabalhando, .mostrarAnexar = true});
    if (!arquivos.isEmpty())
        anexarPeloBotao(c, arquivos);
    QCOMPARE(c->chips().size(), arquivos.size());
    // Blocking comes after the attaching because a blocked box has its attach button disabled. The
    // update replaces all the data, so the earlier choices are repeated in it.
    if (bloqueado)
        c->atualizar({.aoEnviar = palco.gravador(),
                      .trabalhando = trabalhando,
                      .mostrarAnexar = true,
                      .bloqueado = true});
    digitar(c->campo(), teclas);
    Palco::assentar();

    QStringList textos;
    for (const Envio& e : palco.envios)
        textos << e.texto;
    // Compares the number of sends along with their texts. The loop over the records further down
    // checks nothing when there are none, so this line has to come first.
    QCOMPARE(textos, enviados);
    if (resta.endsWith(u'*'))
        QVERIFY2(c->texto().startsWith(resta.chopped(1)), qPrintable(c->texto()));
    else
        QCOMPARE(c->texto(), resta);
    for (const Envio& e : palco.envios) {
        // Nothing was chosen or stored here, so the level falls to "auto" and the effort to the
        // "medio" that Palco put in the remote configuration.
        QCOMPARE(e.nivel, u"auto"_s);
        QCOMPARE(e.esforco, u"medio"_s);
        QCOMPARE(e.anexos, arquivos);
        // The box was already empty while its action ran.
        QCOMPARE(e.textoNaCaixa, QString());
        QCOMPARE(e.chipsNaCaixa, 0);
    }
    if (!palco.envios.isEmpty()) {
        QVERIFY(c->chips().isEmpty());
        QVERIFY(c->anexos().isEmpty());
    }
    if (bloqueado) {
        // The look and the enabled state are separate: the text still in the field keeps the
        // filled style, while the block alone disables the button.
        QCOMPARE(c->botaoEnviar()->tipo(), TipoBotao::aurora);
        QVERIFY(!c->botaoEnviar()->isEnabled());
        QVERIFY(!c->botaoAnexar()->isEnabled());
    }
}

// Follows the send button through a full cycle: outlined and disabled on an empty field, filled
// and enabled once there is text, and outlined again after its own click has emptied the field.
void TestCaixaPedido::botaoEnviar() {
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    QCOMPARE(c->botaoEnviar()->tipo(), TipoBotao::contorno);
    QVERIFY(!c->botaoEnviar()->isEnabled());
    QTest::keyClicks(c->campo(), u"oi"_s);
    Palco::assentar();
    QCOMPARE(c->botaoEnviar()->tipo(), TipoBotao::aurora);
    QVERIFY(c->botaoEnviar()->isEnabled());
    clicar(c->botaoEnviar());
    Palco::assentar();
    QCOMPARE(palco.envios.size(), 1);
    QCOMPARE(palco.envios[0].texto, u"oi"_s);
    QCOMPARE(c->texto(), QString());
    QCOMPARE(c->botaoEnviar()->tipo(), TipoBotao::contorno);
    // The focus went back to the field.
    QVERIFY(QTest::qWaitForWindowActive(palco.tela.get()));
    // Polled, because focus only counts in an active window and may arrive some events after the
    // click.
    QTRY_VERIFY(c->campo()->hasFocus());
}

void TestCaixaPedido::anexar_data() {
    // Each inner list is the answer to one press of the attach button, in order, so a row can
    // describe several visits to the picker.
    QTest::addColumn<QList<QStringList>>("respostas"); // {"!"}: the picker fails
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("aviso");
    QTest::newRow("dois") << QList<QStringList>{{u"/x/a.png"_s, u"/x/b.pdf"_s}}
                          << QStringList{u"a.png"_s, u"b.pdf"_s} << u"(none)"_s;
    // Two answers of two files each give three chips: the path that is already attached is skipped
    // and keeps its first place, and the new one goes to the end.
    QTest::newRow("um já anexado e um novo")
        << QList<QStringList>{{u"/x/a.png"_s, u"/x/b.pdf"_s}, {u"/x/a.png"_s, u"/x/c.txt"_s}}
        << QStringList{u"a.png"_s, u"b.pdf"_s, u"c.txt"_s} << u"(none)"_s;
    // The outer list holds one empty answer, so the button is pressed once and the picker returns
    // no files. That is not a failure, and no notice appears.
    QTest::newRow("cancelado") << QList<QStringList>{{}} << QStringList() << u"(none)"_s;
    // The second press fails after the first has attached a file: the notice appears and the chip
    // already there stays.
    QTest::newRow("o seletor falha")
        << QList<QStringList>{{u"/x/a.png"_s}, {u"!"_s}} << QStringList{u"a.png"_s}
        << u"Não consegui abrir o seletor de arquivos."_s;
}

void TestCaixaPedido::anexar() {
    QFETCH(QList<QStringList>, respostas);
    QFETCH(QStringList, chips);
    QFETCH(QString, aviso);
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    for (const QStringList& r : respostas) {
        c->definirEscolhedor(r == QStringList{u"!"_s} ? falha() : escolhe(r));
        clicar(c->botaoAnexar());
        Palco::assentar();
    }
    QCOMPARE(nomesDosChips(c), chips);
    QCOMPARE(c->anexos().size(), chips.size());
    QCOMPARE(palco.aviso(), aviso);
}

// The box is deleted while its picker still waits for an answer. The late answer must then go
// nowhere: no access to the deleted box, no new one, and no notice.
void TestCaixaPedido::caixaSomeComOSeletorAberto() {
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    // Shared by the test and the picker, so the test can still give the answer after the box and
    // its picker are gone.
    auto resposta = std::make_shared<Completador<QList<Anexo>>>();
    int perguntas = 0;
    c->definirEscolhedor([resposta, &perguntas](QWidget*) -> QCoro::Task<QList<Anexo>> {
        ++perguntas;
        // Copied into the coroutine's own frame before it suspends. Deleting the box may destroy
        // the closure with its captures, and the waiting coroutine must not read them after that.
        Completador<QList<Anexo>> r = *resposta;
        co_return co_await r;
    });
    clicar(c->botaoAnexar());
    Palco::assentar();
    // Shows that the picker really was waiting; without this, the checks after the deletion would
    // pass even if the click had done nothing.
    QCOMPARE(perguntas, 1);
    delete c;
    // Resumes the waiting picker only now, with a file that would have become a chip had the box
    // still existed.
    resposta->concluir(QList<Anexo>{Anexo(u"/x/a.png"_s)});
    Palco::assentar();
    QVERIFY(palco.tela->findChildren<CaixaPedido*>().isEmpty());
    QCOMPARE(palco.aviso(), u"(none)"_s);
}

void TestCaixaPedido::tirarChip() {
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    anexarPeloBotao(c, {u"/x/a.png"_s, u"/x/b.pdf"_s, u"/x/c.txt"_s});
    // The middle one of three, so that removing it shows that the right file goes and that the
    // other two keep their order.
    auto* tirar = c->chips()[1]->findChild<QAbstractButton*>(u"anexo_remover"_s);
    QCOMPARE(tirar->accessibleName(), u"Tirar este arquivo"_s);
    QCOMPARE(tirar->cursor().shape(), Qt::PointingHandCursor);
    clicar(tirar);
    Palco::assentar();
    QCOMPARE(nomesDosChips(c), (QStringList{u"a.png"_s, u"c.txt"_s}));
    // From the keyboard too.
    auto* primeiro = c->chips()[0]->findChild<QAbstractButton*>(u"anexo_remover"_s);
    // The chips are asked for again after the first removal, since earlier pointers may no longer
    // be valid. Space presses the focused button without any pointer.
    primeiro->setFocus();
    QTest::keyClick(primeiro, Qt::Key_Space);
    Palco::assentar();
    QCOMPARE(nomesDosChips(c), QStringList{u"c.txt"_s});
}

void TestCaixaPedido::iconeDoChip_data() {
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<bool>("imagem");
    // The upper-case and mixed-case rows show that the extension is matched without regard to
    // case; "a.png.txt" shows that only the last extension decides.
    QTest::newRow(".PNG") << u"/x/FOTO.PNG"_s << true;
    QTest::newRow(".webp") << u"/x/a.webp"_s << true;
    QTest::newRow(".Jpeg") << u"/x/a.Jpeg"_s << true;
    QTest::newRow(".gif") << u"/x/a.gif"_s << true;
    QTest::newRow(".pdf") << u"/x/a.pdf"_s << false;
    QTest::newRow("a.png.txt") << u"/x/a.png.txt"_s << false;
}

void TestCaixaPedido::iconeDoChip() {
    QFETCH(QString, arquivo);
    QFETCH(bool, imagem);
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    // Two reference chips, one image and one document, stand beside the file under test, so no
    // stored picture of the icons is needed.
    anexarPeloBotao(c, {u"/x/ref.jpg"_s, u"/x/ref.md"_s, arquivo});
    const QList<QWidget*> chips = c->chips();
    QCOMPARE(chips.size(), 3);
    const QImage deImagem = iconeNoChip(chips[0]);
    const QImage deDocumento = iconeNoChip(chips[1]);
    // Without this difference the two comparisons below could not tell the kinds apart.
    QVERIFY(deImagem != deDocumento);
    QCOMPARE(iconeNoChip(chips[2]) == deImagem, imagem);
    // The opposite check as well, so that the third chip must show exactly one of the two known
    // icons and not some other.
    QCOMPARE(iconeNoChip(chips[2]) == deDocumento, !imagem);
}

void TestCaixaPedido::chipLongoEPassarOMouse() {
    Palco palco;
    auto* c = palco.caixa({.mostrarAnexar = true});
    // 296 letters and the 4 characters of ".txt" make a name of 300 characters, far wider than a
    // chip may be.
    const QString longo = QString(296, u'n') + u".txt"_s;
    anexarPeloBotao(c, {u"/x/"_s + longo});
    QWidget* chip = c->chips().value(0);
    QVERIFY(chip);
    QVERIFY2(chip->width() <= CaixaPedido::larguraMaximaDoChip,
             qPrintable(QString::number(chip->width())));
    auto* nome = chip->findChild<QLabel*>(u"nome"_s);
    QVERIFY(nome->text().endsWith(u"…"_s));
    // The label must end inside the chip; a width limit on the chip alone would still let the text
    // run past its edge.
    QVERIFY(nome->geometry().right() < chip->width());

    // The border: the line colour while the pointer is over the chip, none after it leaves.
    const QColor linha = Tema::de(c).linha;
    const QPoint borda(chip->width() / 2, 0);
    const QColor antes = foto(chip).pixelColor(borda);
    // Sent directly to the chip, so the result does not depend on where the real pointer is.
    QEnterEvent entrar(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(chip, &entrar);
    const QColor sobre = foto(chip).pixelColor(borda);
    QVERIFY2(coresPerto(sobre, linha, 12), qPrintable(cor(sobre) + u" vs "_s + cor(linha)));
    QEvent sair(QEvent::Leave);
    QCoreApplication::sendEvent(chip, &sair);
    QCOMPARE(foto(chip).pixelColor(borda), antes);
    // Makes sure that the border was not already close to the line colour at rest; otherwise the
    // hover check would pass without any change.
    QVERIFY(!coresPerto(antes, linha, 4));
}

void TestCaixaPedido::menusPadrao() {
    Palco palco;
    auto* c = palco.caixa();
    QCOMPARE(c->menuDeNivel()->atual().valor, u"auto"_s);
    QCOMPARE(c->menuDeNivel()->atual().rotulo, u"Automático"_s);
    QCOMPARE(c->menuDeEsforco()->atual().valor, u"medio"_s);
    QCOMPARE(c->menuDeEsforco()->atual().rotulo, u"Esforço: médio"_s);
    QVERIFY(c->menuDeNivel()->dados().nota.isEmpty());
    QCOMPARE(c->menuDeEsforco()->dados().nota, T::x(u"esforco_aviso"_s));
    // Value and description are joined so that a single comparison covers the entries, their texts
    // and their order.
    QStringList niveis;
    for (const ItemMenu& i : c->menuDeNivel()->dados().itens)
        niveis << i.valor + u'|' + i.descricao;
    QCOMPARE(niveis, (QStringList{u"auto|Escolhe por você (usa o Equilibrado)"_s,
                                  u"rapido|Responde mais depressa, bom para ajustes pequenos"_s,
                                  u"equilibrado|O padrão: bom resultado com custo baixo"_s,
                                  u"maximo|Capricha mais nas telas difíceis; gasta cerca de 3× "
                                  u"mais créditos"_s}));
    QVERIFY(!c->menuDeModo());
}

void TestCaixaPedido::nivelSemTexto() {
    // Each list has one known entry and one for which there is no text. Since a key replaces the
    // default list whole, the menus have exactly these two entries.
    Palco palco(true, {{u"niveis"_s, QJsonArray{u"auto"_s, u"turbo"_s}},
                       {u"esforcos"_s, QJsonArray{u"medio"_s, u"lento"_s}}});
    auto* c = palco.caixa();
    const auto& itens = c->menuDeNivel()->dados().itens;
    QCOMPARE(itens.size(), 2);
    // With no text for it, the key itself becomes the label: "nivel_" plus "turbo", and the same
    // with "_d" at the end for the description. A new remote level therefore stays usable, with
    // the general controls icon.
    QCOMPARE(itens[1].rotulo, u"nivel_turbo"_s);
    QCOMPARE(itens[1].descricao, u"nivel_turbo_d"_s);
    // QIcon has no comparison of its own, so the icons are drawn at 24 px and their pixels
    // compared.
    auto pixels = [](const QIcon& i) { return i.pixmap(24).toImage(); };
    QCOMPARE(pixels(itens[1].icone), pixels(Icones::controles()));
    QVERIFY(pixels(itens[0].icone) != pixels(Icones::controles()));
    QCOMPARE(c->menuDeEsforco()->dados().itens[1].rotulo, u"esforco_lento"_s);
    QCOMPARE(pixels(c->menuDeEsforco()->dados().itens[1].icone), pixels(Icones::controles()));
}

void TestCaixaPedido::nivelEscolhidoFicaParaAsProximas() {
    Palco palco;
    auto* primeira = palco.caixa();
    // Made before the choice, to show further down that an open box is not changed by what another
    // one stores.
    auto* segunda = palco.caixa();
    escolher(primeira->menuDeNivel(), u"Rápido"_s);
    QCOMPARE(primeira->nivel(), u"rapido"_s);
    QCOMPARE(primeira->menuDeNivel()->atual().rotulo, u"Rápido"_s);
    escolher(primeira->menuDeEsforco(), u"Esforço: fundo"_s);
    // Polled, because the choice shows in the menu at once while its writing to the store may
    // finish later.
    QTRY_COMPARE(Guardar::lerTextoJa(u"nivel"_s).value_or(u"-"_s), u"rapido"_s);
    QTRY_COMPARE(Guardar::lerTextoJa(u"esforco"_s).value_or(u"-"_s), u"fundo"_s);
    // An open box keeps its own; the next one reads the stored choice.
    QCOMPARE(segunda->nivel(), u"auto"_s);
    QCOMPARE(segunda->menuDeNivel()->atual().valor, u"auto"_s);
    auto* terceira = palco.caixa();
    QCOMPARE(terceira->menuDeNivel()->atual().valor, u"rapido"_s);
    QCOMPARE(terceira->menuDeEsforco()->atual().valor, u"fundo"_s);
    // Checks the values that really leave the box, since the menus could show the choice while the
    // send used something else.
    QTest::keyClicks(primeira->campo(), u"x"_s);
    QTest::keyClick(primeira->campo(), Qt::Key_Return);
    QCOMPARE(palco.envios.size(), 1);
    QCOMPARE(palco.envios[0].nivel, u"rapido"_s);
    QCOMPARE(palco.envios[0].esforco, u"fundo"_s);
}

void TestCaixaPedido::valorQueALIstaNaoTem() {
    Palco palco;
    // Both writes are awaited before the box is made, because a box takes the stored choice when
    // it is created.
    aguardar(Guardar::definirTexto(u"nivel"_s, u"x"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"y"_s));
    auto* c = palco.caixa();
    QTest::keyClicks(c->campo(), u"a"_s);
    QTest::keyClick(c->campo(), Qt::Key_Return);
    QCOMPARE(palco.envios.size(), 1);
    // A stored value that the lists do not have is sent unchanged. The box does not swap it for
    // "auto" or for the default effort.
    QCOMPARE(palco.envios[0].nivel, u"x"_s);
    QCOMPARE(palco.envios[0].esforco, u"y"_s);
}

void TestCaixaPedido::menuDeModo_data() {
    QTest::addColumn<bool>("comModo");
    QTest::addColumn<bool>("comAcao");
    QTest::newRow("nenhum") << false << false;
    QTest::newRow("só o modo") << true << false;
    QTest::newRow("só a ação") << false << true;
    QTest::newRow("os dois") << true << true;
}

void TestCaixaPedido::menuDeModo() {
    QFETCH(bool, comModo);
    QFETCH(bool, comAcao);
    Palco palco;
    CaixaPedido::Dados d;
    if (comModo)
        d.modo = ModoDoAgente::perguntar;
    if (comAcao)
        d.aoTrocarModo = [](ModoDoAgente) {};
    auto* c = palco.caixa(std::move(d));
    // The menu needs both the mode and the action that reports a change; with only one of them
    // there is none.
    QCOMPARE(bool(c->menuDeModo()), comModo && comAcao);
    if (!c->menuDeModo())
        return;
    QStringList entradas;
    for (const ItemMenu& i : c->menuDeModo()->dados().itens)
        entradas << i.valor + u'|' + i.rotulo;
    QCOMPARE(entradas, (QStringList{u"planejar|Planejar"_s, u"perguntar|Perguntar"_s,
                                    u"editar|Editar sozinho"_s, u"total|Tudo liberado"_s}));
    QCOMPARE(c->menuDeModo()->dados().nota, T::x(u"modo_aviso"_s));
    QCOMPARE(c->menuDeModo()->atual().rotulo, u"Perguntar"_s);
}

void TestCaixaPedido::escolherModo() {
    Palco palco;
    QList<ModoDoAgente> trocas;
    // Gives a complete set of data that differs only in the mode, so each update below tests the
    // mode and nothing else.
    auto dados = [&](ModoDoAgente modo) {
        return CaixaPedido::Dados{.aoEnviar = palco.gravador(),
                                  .modo = modo,
                                  .aoTrocarModo = [&](ModoDoAgente m) { trocas << m; }};
    };
    auto* c = palco.caixa(dados(ModoDoAgente::perguntar));
    escolher(c->menuDeModo(), u"Editar sozinho"_s);
    QCOMPARE(trocas, QList<ModoDoAgente>{ModoDoAgente::editar});
    QCOMPARE(c->menuDeModo()->atual().rotulo, u"Editar sozinho"_s);
    // Nothing was stored by the box.
    QVERIFY(!Guardar::lerTextoJa(u"modo_agente"_s));
    // The caller gives the same mode as before: the choice stays.
    c->atualizar(dados(ModoDoAgente::perguntar));
    Palco::assentar();
    // An incoming mode is compared with the one the caller gave before, not with the user's
    // choice. Given perguntar, the user picks editar; perguntar again is no news and editar stays,
    // while total is new and takes over.
    QCOMPARE(c->modo(), ModoDoAgente::editar);
    QCOMPARE(c->menuDeModo()->atual().rotulo, u"Editar sozinho"_s);
    // Another mode replaces it.
    c->atualizar(dados(ModoDoAgente::total));
    Palco::assentar();
    QCOMPARE(c->modo(), ModoDoAgente::total);
    QCOMPARE(c->menuDeModo()->atual().rotulo, u"Tudo liberado"_s);
    // Still the single change made by the user: a mode set by the caller is not reported back,
    // which could otherwise send the two round in circles.
    QCOMPARE(trocas.size(), 1);
}

void TestCaixaPedido::pararEDica_data() {
    QTest::addColumn<bool>("trabalhando");
    QTest::addColumn<bool>("comParar");
    QTest::addColumn<bool>("botao");
    QTest::addColumn<QString>("dica");
    // The hint depends only on whether work is running, while the stop button also needs its
    // action; the four rows cover each combination.
    const QString fila = u"Enter manda agora: entra no próximo passo do agente"_s;
    const QString comum = u"Enter envia · Shift+Enter quebra linha"_s;
    QTest::newRow("parado") << false << false << false << comum;
    QTest::newRow("parado, com ação") << false << true << false << comum;
    QTest::newRow("trabalhando, sem ação") << true << false << false << fila;
    QTest::newRow("trabalhando, com ação") << true << true << true << fila;
}

void TestCaixaPedido::pararEDica() {
    QFETCH(bool, trabalhando);
    QFETCH(bool, comParar);
    QFETCH(bool, botao);
    QFETCH(QString, dica);
    Palco palco;
    int paradas = 0;
    CaixaPedido::Dados d{.trabalhando = trabalhando};
    if (comParar)
        d.aoParar = [&] { ++paradas; };
    auto* c = palco.caixa(std::move(d));
    // Compares the accessible name, which holds the whole hint whatever room the label has.
    QCOMPARE(c->rotuloDaDica()->accessibleName(), dica);
    QCOMPARE(c->rotuloDaDica()->textFormat(), Qt::PlainText);
    QCOMPARE(bool(c->botaoParar()), botao);
    if (!botao)
        return;
    QCOMPARE(c->botaoParar()->dados().texto, u"Parar"_s);
    QCOMPARE(c->botaoParar()->tipo(), TipoBotao::contorno);
    clicar(c->botaoParar());
    Palco::assentar();
    QCOMPARE(paradas, 1);
}

void TestCaixaPedido::focoNaReconstrucao_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("esperado"); // "campo", or the control's name
    // The stop button goes with the turn: on to the field, where Space types a space.
    QTest::newRow("stop at the end of the turn") << u"parar"_s << u"campo"_s;
    QTest::newRow("level menu made again") << u"nivel"_s << u"nivel"_s;
    QTest::newRow("send button with nothing to send") << u"enviar"_s << u"campo"_s;
}

void TestCaixaPedido::focoNaReconstrucao() {
    // The row is made again while one of its controls has the keyboard focus: the focus stays
    // in the box, on the control's new one or else on the field, with its ring, and never goes
    // to the button after the box, which stands for the side bar.
    QFETCH(QString, caso);
    QFETCH(QString, esperado);
    Palco palco;
    int paradas = 0;
    int apertosDepois = 0;
    const auto dados = [&](bool trabalhando) {
        return CaixaPedido::Dados{.aoEnviar = palco.gravador(),
                                  .aoParar = [&] { ++paradas; },
                                  .trabalhando = trabalhando};
    };
    // Only the stop case starts in the working state, as the stop button does not exist otherwise.
    auto* c = palco.caixa(dados(caso == u"parar"_s));
    // Stands next in the focus order after the box. If focus were lost from the row it could land
    // here, and the next Space would press it, which the counter would show.
    auto* depois =
        new Botao({.texto = u"Assistente pessoal"_s, .aoTocar = [&] { ++apertosDepois; }});
    palco.coluna->addWidget(depois);
    // Without an active window the application has no focus widget, and each check below would
    // read null.
    QApplication::setActiveWindow(palco.tela.get());
    QVERIFY(QTest::qWaitForWindowActive(palco.tela.get()));
    Palco::assentar();

    // Only compared by address after the row is made again, never dereferenced, because the old
    // control may already be gone by then.
    QWidget* antes = nullptr;
    if (caso == u"parar"_s) {
        antes = c->botaoParar();
        antes->setFocus(Qt::TabFocusReason);
        QTest::keyClick(antes, Qt::Key_Space);
        QCOMPARE(paradas, 1);
        // The turn ends.
        c->atualizar(dados(false));
    } else if (caso == u"nivel"_s) {
        antes = c->menuDeNivel()->findChild<QAbstractButton*>();
        antes->setFocus(Qt::TabFocusReason);
        // The same data again: nothing changes for the user, but the row is made anew, and the
        // focus must pass from the old menu button to its replacement.
        c->atualizar(c->dados());
    } else {
        QTest::keyClicks(c->campo(), u"oi"_s);
        Palco::assentar();
        antes = c->botaoEnviar();
        QVERIFY(antes->isEnabled());
        antes->setFocus(Qt::TabFocusReason);
        // Emptying the field disables the focused send button, and a disabled button cannot keep
        // the focus.
        c->campo()->clear();
    }
    // Read before any event is processed, so the focus must have moved within the call itself. A
    // key pressed right after the change then cannot reach the wrong control.
    QWidget* f = QApplication::focusWidget();
    const QString onde = f ? ManterFoco::chaveDe(f, palco.tela.get()) : u"(none)"_s;
    QVERIFY2(f && f != antes, qPrintable(onde));
    if (esperado == u"campo"_s)
        QVERIFY2(f == c->campo(), qPrintable(onde));
    else
        QVERIFY2(f->parentWidget() == c->menuDeNivel(), qPrintable(onde));
    // The reason is carried over with the focus; as a keyboard reason it keeps the focus ring
    // visible on the new control.
    QCOMPARE(motivoDoFoco(f), Qt::TabFocusReason);
    Palco::assentar();
    // Checked again after the pending events, since a late deletion or layout pass could still
    // take the focus away.
    QCOMPARE(QApplication::focusWidget(), f);
    if (esperado == u"campo"_s) {
        QTest::keyClick(f, Qt::Key_Space);
        QCOMPARE(c->texto(), u" "_s);
    }
    QCOMPARE(apertosDepois, 0);
}

void TestCaixaPedido::bordaParada() {
    // Normal motion is asked for, so the frame stands still here because the box is idle and not
    // because movement is turned off.
    Palco palco(false);
    auto* c = palco.caixa();
    const QColor linha = Tema::de(c).linha;
    QVERIFY(!c->giroRodando());
    QVERIFY2(coresPerto(meioDoTopo(c), linha, 16), qPrintable(cor(meioDoTopo(c))));
}

void TestCaixaPedido::bordaGirando() {
    Palco palco(false);
    auto* c = palco.caixa({.trabalhando = true});
    QVERIFY(c->giroRodando());
    // The phase is set by hand and the picture taken at once. No event runs in between, so the
    // running animation has no chance to move the frame first.
    c->definirFaseDoGiro(0);
    const QImage zero = foto(c);
    c->definirFaseDoGiro(1);
    const QImage um = foto(c);
    c->definirFaseDoGiro(0.5);
    const QImage meio = foto(c);
    // Phases 0 and 1 are the same point of the turn, so the loop closes without a jump; the
    // half-way picture must differ, or nothing would be turning.
    QCOMPARE(zero, um);
    QVERIFY(zero != meio);
    const QColor linha = Tema::de(c).linha;
    QVERIFY(!coresPerto(meioDoTopo(c), linha, 16));

    // Hidden, it stops; shown again, it goes on.
    c->hide();
    QVERIFY(!c->giroRodando());
    c->show();
    QVERIFY(c->giroRodando());

    // Work ends: stopped at 0, the plain line colour back.
    c->atualizar({.aoEnviar = palco.gravador()});
    Palco::assentar();
    QVERIFY(!c->giroRodando());
    QCOMPARE(c->anguloDaBorda(), 0.0);
    QVERIFY2(coresPerto(meioDoTopo(c), linha, 16), qPrintable(cor(meioDoTopo(c))));

    // Work starts again through an update.
    c->atualizar({.aoEnviar = palco.gravador(), .trabalhando = true});
    QVERIFY(c->giroRodando());
}

void TestCaixaPedido::bordaSemMovimento() {
    Palco palco(true);
    auto* c = palco.caixa({.trabalhando = true});
    QVERIFY(!c->giroRodando());
    const QImage antes = foto(c);
    // Long enough for an animation to show itself, had one been started.
    QTest::qWait(300);
    // Even a phase set by hand is ignored under reduced motion: 0.5 leaves the angle at 0 and the
    // picture as it was.
    c->definirFaseDoGiro(0.5);
    QCOMPARE(c->anguloDaBorda(), 0.0);
    QCOMPARE(foto(c), antes);
    // Still the brand colours, not the idle line.
    QVERIFY(!coresPerto(meioDoTopo(c), Tema::de(c).linha, 16));
}

void TestCaixaPedido::crescimento() {
    Palco palco;
    auto* c = palco.caixa();
    QPlainTextEdit* campo = c->campo();
    // Fills the field with that many lines and returns its height once settled. For 0 the joined
    // text is empty, which the field still shows as one blank line.
    auto altura = [&](int linhas) {
        QStringList l;
        for (int i = 0; i < linhas; ++i)
            l << u"linha %1"_s.arg(i);
        campo->setPlainText(l.join(u'\n'));
        Palco::assentar();
        return campo->height();
    };
    const int um = altura(1);
    QCOMPARE(altura(0), um);
    // One, two or no lines give the same height: the field has a minimum, so it does not jump at
    // the first line break.
    QCOMPARE(altura(2), um);
    const int cinco = altura(5);
    QVERIFY(cinco > um);
    const int oito = altura(8);
    QVERIFY(oito > cinco);
    // Eight lines still fit whole. Twenty get the same height as eight, so from there on the field
    // scrolls instead of growing.
    QVERIFY(!campo->verticalScrollBar()->isVisible());
    QCOMPARE(altura(20), oito);
    QTRY_VERIFY(campo->verticalScrollBar()->isVisible());
    // The box grows with its field.
    const int resto = c->height() - campo->height();
    QVERIFY(altura(1) < oito);
    // What surrounds the field took the same height at 20 lines and takes it at 1, so the box
    // shrinks by just as much as the field does.
    QCOMPARE(c->height() - campo->height(), resto);
}

void TestCaixaPedido::textoDoTrabalho() {
    Palco palco;
    auto projeto = std::make_shared<ProjetoLocal>();
    projeto->id = u"caixa1"_s;
    projeto->nome = u"Caixa"_s;
    projeto->pasta = palco.amb.raiz() + u"/caixa1"_s;
    // The box gets only a plain pointer to the job; this shared one keeps the job alive while
    // boxes on it come and go.
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    palco.tela->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(palco.tela.get()));

    auto* c = palco.caixa({.autofoco = true, .controle = t.get()});
    QTRY_VERIFY(c->campo()->hasFocus());
    QTest::keyClicks(c->campo(), u"ola"_s);
    // Typing reaches the job directly, without a send, which is why a later box can pick up the
    // unfinished text.
    QCOMPARE(t->entrada(), u"ola"_s);

    t->definirEntrada(u"a\n\nb"_s);
    QCOMPARE(c->texto(), u"a\n\nb"_s);
    // Text set from outside leaves the cursor at its end: "a", two line breaks and "b" are 4
    // characters.
    QCOMPARE(c->campo()->textCursor().position(), 4);

    // A new box on the same job shows its text; the focus request reaches the field.
    delete c;
    // Takes the focus away first, so that the job's request has something to change. The second
    // box is made without autofoco for the same reason.
    auto* outro = new QLineEdit(palco.tela.get());
    outro->show();
    auto* d = palco.caixa({.controle = t.get()});
    QCOMPARE(d->texto(), u"a\n\nb"_s);
    outro->setFocus();
    QTRY_VERIFY(outro->hasFocus());
    emit t->focoPedido();
    QTRY_VERIFY(d->campo()->hasFocus());

    // A send empties the job's text too.
    QTest::keyClick(d->campo(), Qt::Key_Return);
    QCOMPARE(palco.envios.size(), 1);
    QCOMPARE(palco.envios[0].texto, u"a\n\nb"_s);
    QCOMPARE(t->entrada(), QString());
    delete d;
    // Deleting the box must not write an old text back into the job after the send has emptied it.
    QCOMPARE(t->entrada(), QString());
    // The jobs live in a shared object that outlasts this test, so each one opened is closed
    // before its environment goes away.
    aguardar(Trabalhos::eu().encerrar(projeto->id));
}

void TestCaixaPedido::trocarDeTrabalho() {
    Palco palco;
    auto projeto = [&](const QString& id) {
        auto p = std::make_shared<ProjetoLocal>();
        p->id = id;
        p->nome = id;
        p->pasta = palco.amb.raiz() + u'/' + id;
        return p;
    };
    const auto p1 = projeto(u"t1"_s);
    const auto p2 = projeto(u"t2"_s);
    const TrabalhoPtr um = Trabalhos::eu().de(p1);
    const TrabalhoPtr dois = Trabalhos::eu().de(p2);
    dois->definirEntrada(u"do dois"_s);
    auto* c = palco.caixa({.controle = um.get()});
    QTest::keyClicks(c->campo(), u"x"_s);
    QCOMPARE(um->entrada(), u"x"_s);
    // The same box moves from one job to the other. It must take over the new job's text without
    // carrying the "x" along or erasing it in the job it leaves.
    c->atualizar({.aoEnviar = palco.gravador(), .controle = dois.get()});
    QCOMPARE(c->texto(), u"do dois"_s);
    // "do dois" is 7 characters long, so the cursor is at the end and the "!" typed next is
    // appended.
    QCOMPARE(c->campo()->textCursor().position(), 7);
    QTest::keyClicks(c->campo(), u"!"_s);
    QCOMPARE(dois->entrada(), u"do dois!"_s);
    QCOMPARE(um->entrada(), u"x"_s);
    // The old job no longer moves the field.
    um->definirEntrada(u"longe"_s);
    // The field still shows the second job's text, so the update also ended the link from the
    // first job to the box.
    QCOMPARE(c->texto(), u"do dois!"_s);
    aguardar(Trabalhos::eu().encerrar(p1->id));
    aguardar(Trabalhos::eu().encerrar(p2->id));
}

void TestCaixaPedido::textoDeForaComoDigitado() {
    Palco palco;
    const QString marcado = u"<b>x</b><img src=file:///etc/hostname>"_s;
    auto* c = palco.caixa({.dica = marcado, .mostrarAnexar = true});
    QCOMPARE(c->campo()->placeholderText(), marcado);
    QTest::keyClicks(c->campo(), marcado);
    QCOMPARE(c->texto(), marcado);
    // Contains no slash, hence no closing tag: the name is what follows the last slash of the
    // path, and a "/" inside it would cut it short.
    const QString arquivo = u"<b>x<img src=a.png>.txt"_s;
    anexarPeloBotao(c, {u"/x/"_s + arquivo});
    auto* nome = c->chips().value(0)->findChild<QLabel*>(u"nome"_s);
    QCOMPARE(nome->textFormat(), Qt::PlainText);
    // The name is short enough not to be shortened, so the label must show every character of the
    // markup as written.
    QCOMPARE(nome->text(), arquivo);
    // Without a hint of its own the field shows the default one.
    auto* d = palco.caixa();
    QCOMPARE(d->campo()->placeholderText(), u"Descreva o app que você quer…"_s);
}

void TestCaixaPedido::extraEDaCaixa() {
    Palco palco;
    // Never shown: the caller's widget goes with the box all the same.
    QPointer<QWidget> nuncaMostrado = new QWidget;
    delete new CaixaPedido({.extra = nuncaMostrado});
    QVERIFY(!nuncaMostrado);
    // Shown, it sits just before the send button; another one replaces it.
    QPointer<QWidget> primeiro = new QWidget;
    primeiro->setFixedSize(20, 20);
    auto* c = palco.caixa({.extra = primeiro});
    QVERIFY(primeiro->isVisible());
    QVERIFY(primeiro->geometry().right() < c->botaoEnviar()->x());
    QVERIFY(primeiro->x() > c->rotuloDaDica()->x());
    QPointer<QWidget> segundo = new QWidget;
    c->atualizar({.aoEnviar = palco.gravador(), .extra = segundo});
    // Polled, because the replaced widget need not be gone yet when the update returns.
    QTRY_VERIFY(!primeiro);
    QCOMPARE(segundo->parentWidget(), c);
}

void TestCaixaPedido::linhaCabe_data() {
    // Three languages, three widths and two states give 18 rows.
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<int>("largura");
    QTest::addColumn<bool>("trabalhando");
    // The conversation column (760 px from a laptop's window up, 663 px in the smallest one),
    // and narrower still, as the project screen fills the box: mode menu, stop button and two
    // round buttons of its own.
    for (const QString& idioma : {u"pt"_s, u"en"_s, u"es"_s})
        for (const int largura : {760, 663, 420})
            for (const bool trabalhando : {false, true})
                QTest::addRow("%s, %d, %s", qPrintable(idioma), largura,
                              trabalhando ? "trabalhando" : "parada")
                    << idioma << largura << trabalhando;
}

void TestCaixaPedido::linhaCabe() {
    // Every control of the row at the width it asks, the hint whole, none over another and all
    // inside the box: the row takes a second line rather than cutting them.
    QFETCH(QString, idioma);
    QFETCH(int, largura);
    QFETCH(bool, trabalhando);
    Palco palco;
    // Set after Palco, whose constructor chooses "pt", and before the box is made with its texts.
    // The guard below puts "pt" back even when a check returns early.
    T::idioma = idioma;
    auto voltar = qScopeGuard([] { T::idioma = u"pt"_s; });
    auto* extra = new QWidget;
    auto* botoes = new QHBoxLayout(extra);
    botoes->setContentsMargins(0, 0, 0, 0);
    botoes->setSpacing(6);
    // Two buttons of 32 px with 6 between them: the extra widget asks for 70 px of the row.
    for (int i = 0; i < 2; ++i)
        botoes->addWidget(new BotaoRedondo(
            {.icone = Icones::mais(), .rotulo = u"x"_s, .aoTocar = [] {}, .tamanho = 32}));
    auto* c = palco.caixa({.aoParar = [] {},
                           .trabalhando = trabalhando,
                           .mostrarAnexar = true,
                           .extra = extra,
                           .modo = ModoDoAgente::perguntar,
                           .aoTrocarModo = [](ModoDoAgente) {}});
    c->setFixedWidth(largura);
    Palco::assentar();
    QList<QWidget*> linha{c->botaoAnexar(), c->menuDeModo(), c->menuDeNivel(), c->menuDeEsforco(),
                          c->botaoParar(),  extra,           c->botaoEnviar()};
    // An idle box has no stop button, so its null entry is dropped and six controls remain instead
    // of seven.
    linha.removeAll(nullptr);
    QCOMPARE(linha.size(), trabalhando ? 7 : 6);
    // Returns whether the whole row is in order. The description is written before each check, so
    // when the wait runs out it tells of the control that failed last.
    const auto medir = [&](QString& visto) {
        // One pixel less on each side keeps the controls off the frame: in a box 760 px wide they
        // may cover x from 1 to 758.
        const QRect dentro = c->rect().adjusted(1, 1, -1, -1);
        QList<QRect> vistos;
        for (QWidget* w : std::as_const(linha)) {
            // Mapped into the box's coordinates, as the controls may have different parents and
            // their own positions could not be compared.
            const QRect r(w->mapTo(c, QPoint()), w->size());
            visto = u"%1 at %2,%3 %4x%5 (asks %6) in a box of %7x%8"_s.arg(w->objectName())
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height())
                        .arg(w->sizeHint().width())
                        .arg(c->width())
                        .arg(c->height());
            if (!w->isVisible() || r.width() < w->sizeHint().width() || !dentro.contains(r))
                return false;
            // Each control is compared with those accepted before it, which covers every pair by
            // the end of the loop.
            for (const QRect& outro : std::as_const(vistos))
                if (outro.intersects(r))
                    return false;
            vistos << r;
        }
        QLabel* dica = c->rotuloDaDica();
        const QRect r(dica->mapTo(c, QPoint()), dica->size());
        visto = u"hint \"%1\" in %2 px at %3,%4"_s.arg(dica->text())
                    .arg(r.width())
                    .arg(r.x())
                    .arg(r.y());
        // The accessible name holds the full hint, so a different label text means that it was
        // shortened.
        if (dica->text() != dica->accessibleName() || !dentro.contains(r))
            return false;
        for (const QRect& outro : std::as_const(vistos))
            if (outro.intersects(r))
                return false;
        // The send button ends its line at the right.
        const QRect enviar(c->botaoEnviar()->mapTo(c, QPoint()), c->botaoEnviar()->size());
        visto = u"send button ends at %1 of %2"_s.arg(enviar.right()).arg(c->width());
        // Allows for the inner margin: in a box 760 px wide the button's last column must be at
        // 740 or beyond.
        return enviar.right() >= c->width() - 20;
    };
    QString visto;
    // Repeated for up to five seconds, because moving the row to a second line changes the height
    // and takes more layout passes. The width is checked too, so a row is not judged at its
    // earlier size.
    TV_ESPERAR(c->width() == largura && medir(visto), 5000, visto);
    // A layout holding the box keeps no more room for it than it takes at its width, so a
    // short window is not held taller by the row's one-control-a-line height.
    const int pedida = QWidgetItem(c).minimumSize().height();
    QVERIFY2(
        pedida <= c->height(),
        qPrintable(u"a layout keeps %1 px for a box %2 px high"_s.arg(pedida).arg(c->height())));
}

void TestCaixaPedido::menusSemCortes_data() {
    QTest::addColumn<QString>("idioma");
    QTest::newRow("pt") << u"pt"_s;
    QTest::newRow("en") << u"en"_s;
    QTest::newRow("es") << u"es"_s;
}

void TestCaixaPedido::menusSemCortes() {
    // The level and effort menus show each description and the effort's cost note whole: an
    // entry or the note is as high as its text wrapped at its width needs.
    QFETCH(QString, idioma);
    Palco palco;
    T::idioma = idioma;
    auto voltar = qScopeGuard([] { T::idioma = u"pt"_s; });
    auto* c = palco.caixa({.modo = ModoDoAgente::perguntar, .aoTrocarModo = [](ModoDoAgente) {}});
    // Height of the text when wrapped at the given width, rounded up to whole pixels. The
    // rectangle is a million pixels high, so only the width limits it.
    const auto quebrado = [](const QFont& fonte, const QString& texto, int largura) {
        return int(std::ceil(
            QFontMetricsF(fonte)
                .boundingRect(QRectF(0, 0, largura, 1e6), Qt::AlignLeft | Qt::TextWordWrap, texto)
                .height()));
    };
    // Counts the entries that grew beyond 54 px. If none did, no text was long enough to wrap, and
    // the height checks would have proved little.
    int cresceram = 0;
    for (SeletorMenu* s : {c->menuDeModo(), c->menuDeNivel(), c->menuDeEsforco()}) {
        QWidget* menu = s->abrir();
        Palco::assentar();
        QList<QAbstractButton*> entradas = menu->findChildren<QAbstractButton*>();
        // Entries and items are matched by index below, so the menu must hold exactly one button
        // for each item.
        QCOMPARE(entradas.size(), s->dados().itens.size());
        for (int i = 0; i < entradas.size(); ++i) {
            QAbstractButton* e = entradas[i];
            const QString& descricao = s->dados().itens[i].descricao;
            // The description starts 28 px down, 40 px in, and keeps 12 px at the right and 8
            // below.
            const int precisa =
                28 + quebrado(fonteDosControles(11.5), descricao, e->width() - 52) + 8;
            // The width left for the text is the entry's less 40 and 12, hence the 52. A text 16
            // px high needs 28 + 16 + 8 = 52 and the minimum of 54 covers it; one of 32 px needs
            // 68, so the entry has to grow.
            QVERIFY2(e->height() >= precisa && e->height() >= 54,
                     qPrintable(u"\"%1\": %2 px high at %3 px, needs %4"_s.arg(descricao)
                                    .arg(e->height())
                                    .arg(e->width())
                                    .arg(precisa)));
            // A tall enough entry could still be cut by the menu around it, so its whole rectangle
            // must lie inside.
            QVERIFY(menu->rect().contains(QRect(e->mapTo(menu, QPoint()), e->size())));
            cresceram += e->height() > 54;
        }
        if (!s->dados().nota.isEmpty()) {
            // The note is recognised as the menu's disabled widget: it is there to be read, while
            // the entries can be chosen. A menu without a note skips this part.
            QWidget* nota = nullptr;
            for (QWidget* w : menu->findChildren<QWidget*>())
                if (!w->isEnabled())
                    nota = w;
            QVERIFY(nota);
            const int precisa =
                7 + quebrado(fonteDosControles(11), s->dados().nota, nota->width() - 24) + 14;
            // The note's text has 24 px less than its width, with 7 px above and 14 below: wrapped
            // to 30 px it would need 51.
            QVERIFY2(nota->height() >= precisa,
                     qPrintable(u"note: %1 px high at %2 px, needs %3"_s.arg(nota->height())
                                    .arg(nota->width())
                                    .arg(precisa)));
            QVERIFY(menu->rect().contains(QRect(nota->mapTo(menu, QPoint()), nota->size())));
        }
        // Closed before the next one opens, so that two menus are never up at once.
        menu->close();
        Palco::assentar();
    }
    // The highest level's cost warning needs a second line in every language.
    QVERIFY(cresceram > 0);
}

// Supplies main with the application object that widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp and not in a header.
QTEST_MAIN(TestCaixaPedido)
#include "test_caixa_pedido.moc"
