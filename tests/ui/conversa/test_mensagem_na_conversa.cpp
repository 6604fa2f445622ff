// ctest-labels: ui
// The conversation's message view read back from its widgets (the look per role, the request,
// the cards and their buttons, the answer's parts, in-place updates and plain text), the live
// work bar (its words, clock and animation) and the context meter.
#include "base/relogio.h"
#include "nucleo/cores.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/barra_trabalho.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/voz/legendas_da_camada.h"
#include "ui/conversa/lista_passos.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/controles/tema.h"
#include "ui/conversa/disposicao_sob_demanda.h"
#include "ui/conversa/texto_rico.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

// The data tables carry these two types through QTest's columns, which rest on Qt's meta-types;
// the macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(VisualDaMensagem)
Q_DECLARE_METATYPE(std::optional<Passo>)

namespace {

// The message is otherwise left at its defaults; tests that need attachments, steps or an error
// set those fields on the result.
Mensagem mensagem(const QString& papel, const QString& texto) {
    Mensagem m;
    m.papel = papel;
    m.texto = texto;
    return m;
}

// Without `arquivo` the step has no file at all, which differs from an empty path: the bar tests
// expect a file to win over the text, and the text to be used when there is none.
Passo passo(TipoPasso tipo, const QString& texto = {}, std::optional<QString> arquivo = {}) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.arquivo = std::move(arquivo);
    return p;
}

// Compares channel by channel with the limit included, so one channel off by more than
// `tolerancia` fails the match. Alpha is not compared, so a translucent colour has to go through
// `sobre` first.
bool perto(const QColor& a, const QColor& b, int tolerancia) {
    return std::abs(a.red() - b.red()) <= tolerancia &&
           std::abs(a.green() - b.green()) <= tolerancia &&
           std::abs(a.blue() - b.blue()) <= tolerancia;
}

// Paints `cor` over `fundo`, taken as opaque, and gives an opaque result. At alpha 0.35, a red of
// 124 over a red of 30 gives 30 * 0.65 + 124 * 0.35 = 62.9, about 63.
QColor sobre(const QColor& cor, const QColor& fundo) {
    const qreal a = cor.alphaF();
    return QColor::fromRgbF(fundo.redF() * (1 - a) + cor.redF() * a,
                            fundo.greenF() * (1 - a) + cor.greenF() * a,
                            fundo.blueF() * (1 - a) + cor.blueF() * a);
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// Alpha is left out, as in `perto`.
int distancia(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Some pixel of `w` is `cor` within `tolerancia`.
bool temCor(QWidget* w, const QColor& cor, int tolerancia = 10) {
    // The format has no alpha, so the pixels compared are plain opaque colours. The search stops
    // at the first match, which makes a missing colour the slowest case.
    const QImage foto = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x)
            if (perto(foto.pixelColor(x, y), cor, tolerancia))
                return true;
    return false;
}

// A palette holder following a reader of its own (motion as given), with the views inside.
struct Cena {
    // The order of the members matters: they are destroyed from last to first, so the palette
    // holder goes with its views before the reader it was told to follow, and the environment goes
    // last.
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    // Owned by `tema`, which is given as its parent, so it is a plain pointer and is not deleted
    // here.
    QVBoxLayout* coluna;

    explicit Cena(bool reduzido = false, const Cores& cores = Cores::escuras()) {
        // The variable has to be set before the reader is built, so that the reader finds the
        // wanted motion from its first moment instead of the setting of the machine running the
        // test.
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>(cores);
        // The appearance is taken from the palette passed in, so a scene made with the light
        // colours also follows the light appearance.
        tema->seguir(cores.escuro ? Aparencia::escuro : Aparencia::claro, *desktop);
        // Makes the holder paint its own background, which the grabs of the whole page need when
        // they look for a translucent colour over the page.
        tema->setAutoFillBackground(true);
        coluna = new QVBoxLayout(tema.get());
        coluna->setContentsMargins(10, 10, 10, 10);
        tema->resize(640, 700);
    }
    // Inserting at `count()` appends below the earlier views. The layout makes the view a child of
    // `tema`, which then owns it, so callers pass a bare `new` and keep the returned pointer only
    // for as long as the scene lives.
    template <class V> V* pôr(V* v) {
        coluna->insertWidget(coluna->count(), v);
        return v;
    }
    // Call it once, after the last `pôr`: the stretch takes the spare height below the views, and
    // a view added later would land under it. The events are processed so that layout and
    // visibility are settled before a test reads them.
    void mostrar() {
        coluna->addStretch();
        tema->show();
        QCoreApplication::processEvents();
    }
};

// For tests with a single view. The data is moved into the view, so anything a test wants to count
// afterwards has to be captured by reference in the callbacks.
MensagemNaConversa* montar(Cena& c, MensagemNaConversa::Dados d) {
    auto* v = c.pôr(new MensagemNaConversa(std::move(d)));
    c.mostrar();
    return v;
}

} // namespace

// QTest calls the private slots in order; a slot whose name ends in `_data` fills the table for
// the slot it is named after, which then runs once per row.
class TestMensagemNaConversa : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The expected words below are written in Portuguese, so the
    // language has to be fixed here whatever the machine uses.
    void initTestCase() {
        registrarFontes();
        T::idioma = u"pt"_s;
    }
    // Runs after each test function and data row, even a failed one, so the clock fixed in
    // `relogio` does not leak into the tests that follow.
    void cleanup() { Relogio::soltar(); }
    void visual_data();
    void visual();
    void pedido();
    void cartaoDoPlano();
    void cartaoDoProjeto();
    void resposta_data();
    void resposta();
    void respostaEmLugar();
    void respostaLongaEmFluxo();
    void textoSimples();
    void pedidoLongo();
    void respostaLonga();
    void barraTitulo_data();
    void barraTitulo();
    void barraParar();
    void relogio();
    void animacao();
    void semMovimento();
    void medidor_data();
    void medidor();
};

// The role alone does not decide the look: the system rows differ in how their text becomes words,
// and the blank plan shows that the content counts too.
void TestMensagemNaConversa::visual_data() {
    QTest::addColumn<QString>("papel");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<VisualDaMensagem>("visual");
    QTest::addColumn<QString>("nota"); // the note's words, for a system note
    QTest::newRow("iniciar") << u"sistema"_s << u"iniciar"_s << VisualDaMensagem::nota
                             << u"Combinado — começando a construir…"_s;
    // The part after the colon does not reach the note; the words are the same whatever number
    // follows.
    QTest::newRow("plano_aprovado")
        << u"sistema"_s << u"plano_aprovado:7"_s << VisualDaMensagem::nota
        << u"Plano aprovado — começando a construir…"_s;
    QTest::newRow("plano_recusado") << u"sistema"_s << u"plano_recusado"_s << VisualDaMensagem::nota
                                    << u"Plano deixado de lado — seguimos sem ele."_s;
    // Here the part after the colon does count: the identifier `ios-limpo` is turned into its
    // display name.
    QTest::newRow("estilo") << u"sistema"_s << u"modelo_app:ios-limpo"_s << VisualDaMensagem::nota
                            << u"Estilo do app: iOS Limpo"_s;
    // A system text that matches no known code is shown word for word.
    QTest::newRow("resumo") << u"sistema"_s << u"Resumo feito"_s << VisualDaMensagem::nota
                            << u"Resumo feito"_s;
    QTest::newRow("usuario") << u"usuario"_s << u"oi"_s << VisualDaMensagem::pedido << QString();
    QTest::newRow("plano") << u"plano"_s << u"# Plano"_s << VisualDaMensagem::plano << QString();
    // A plan of nothing but white space gets no card and falls back to the look of an answer.
    QTest::newRow("plano em branco")
        << u"plano"_s << u"  \n "_s << VisualDaMensagem::resposta << QString();
    QTest::newRow("projeto") << u"projeto"_s << u"Loja"_s << VisualDaMensagem::projeto << QString();
    QTest::newRow("ia") << u"ia"_s << u"ok"_s << VisualDaMensagem::resposta << QString();
    QTest::newRow("anuncio") << u"anuncio"_s << u"ok"_s << VisualDaMensagem::resposta << QString();
}

// Besides the look itself, this checks that the parts exclude one another: the note label, the
// card and the avatar are null unless the look calls for them, so callers must test these
// accessors before use.
void TestMensagemNaConversa::visual() {
    QFETCH(QString, papel);
    QFETCH(QString, texto);
    QFETCH(VisualDaMensagem, visual);
    QFETCH(QString, nota);
    Cena c;
    auto* v = montar(c, {.mensagem = mensagem(papel, texto)});
    QCOMPARE(v->visual(), visual);
    QCOMPARE(v->textoDaNota() != nullptr, visual == VisualDaMensagem::nota);
    if (v->textoDaNota()) {
        QCOMPARE(v->textoDaNota()->text(), nota);
        // The note uses the secondary text colour of the palette held by the scene, so it is
        // compared with the theme and not with a fixed value.
        QCOMPARE(v->textoDaNota()->palette().color(QPalette::WindowText), c.tema->cores().texto2);
    }
    QCOMPARE(v->cartao() != nullptr,
             visual == VisualDaMensagem::plano || visual == VisualDaMensagem::projeto);
    QCOMPARE(v->avatar() != nullptr, visual == VisualDaMensagem::pedido);
}

// Runs the same request twice, sent and still queued. Only the text colour and the extra line may
// differ between the two.
void TestMensagemNaConversa::pedido() {
    for (bool naFila : {false, true}) {
        Cena c;
        Mensagem m = mensagem(u"usuario"_s, u"Use a foto"_s);
        m.anexos = {u"/tmp/foto.png"_s, u"/tmp/nota.pdf"_s};
        m.naFila = naFila;
        auto* v = montar(c, {.mensagem = m});
        // No account signed in here.
        QCOMPARE(v->inicialDoAvatar(), u"?"_s);
        // One chip per attachment, in the order given: the first, a PNG, counts as an image and
        // the second, a PDF, does not. The test creates neither file.
        QCOMPARE(v->chips().size(), 2);
        QVERIFY(v->chips()[0]->imagem() && !v->chips()[1]->imagem());
        QCOMPARE(v->textoDoPedido()->toPlainText(), u"Use a foto"_s);
        QVERIFY(v->textoDoPedido()->textInteractionFlags() & Qt::TextSelectableByMouse);
        const Cores& cores = c.tema->cores();
        // Looks at the painted pixels and not at a palette role, so it holds however the text view
        // applies its colour. A queued request is drawn in the secondary colour.
        QVERIFY(temCor(v->textoDoPedido(), naFila ? cores.texto2 : cores.texto, 12));
        QCOMPARE(v->linhaDaFila() != nullptr, naFila);
        if (naFila) {
            QVERIFY(v->linhaDaFila()->isVisible());
            // Exactly one label is expected inside the line, so that the words checked next are
            // the whole message.
            const auto rotulos = v->linhaDaFila()->findChildren<QLabel*>();
            QCOMPARE(rotulos.size(), 1);
            QCOMPARE(rotulos[0]->text(), u"na fila · entra no próximo passo"_s);
        }
    }
}

// The card depends on whether the plan can still be approved. Without `aoAprovarPlano` it is a
// record to read, with no buttons and the gallery hidden; with it, the buttons and the gallery
// show.
void TestMensagemNaConversa::cartaoDoPlano() {
    {
        Cena c;
        auto* galeria = new QLabel(u"galeria"_s);
        auto* v = montar(c, {.mensagem = mensagem(u"plano"_s, u"Fazer X"_s), .galeria = galeria});
        QVERIFY(!v->botaoPrincipal() && !v->botaoSecundario());
        // The gallery is handed over here too, but it has to stay hidden because there is nothing
        // left to approve.
        QVERIFY(!galeria->isVisible());
        QCOMPARE(v->cabecalhoDoCartao()->text(), u"PLANO DO APP"_s);
        QCOMPARE(v->textoDoCartao()->texto(), u"Fazer X"_s);
    }
    Cena c;
    int aprovado = 0;
    auto* galeria = new QLabel(u"galeria"_s);
    auto* v = montar(c, {.mensagem = mensagem(u"plano"_s, u"Fazer X"_s),
                         .aoAprovarPlano = [&aprovado] { ++aprovado; },
                         .galeria = galeria});
    QVERIFY(galeria->isVisible());
    QVERIFY(v->botaoPrincipal() && v->botaoSecundario());
    QCOMPARE(v->botaoPrincipal()->text(), u"Aprovar e criar"_s);
    QCOMPARE(v->botaoSecundario()->text(), u"Alterar"_s);
    // No callback for altering the plan is given, so the button is there but disabled.
    QVERIFY(!v->botaoSecundario()->isEnabled());
    // The click is delivered before `mouseClick` returns, so the counter can be read straight
    // away.
    QTest::mouseClick(v->botaoPrincipal(), Qt::LeftButton);
    QCOMPARE(aprovado, 1);
}

void TestMensagemNaConversa::cartaoDoProjeto() {
    // Both palettes are tried because the border is translucent: its final colour depends on the
    // surface under it.
    for (const Cores* cores : {&Cores::escuras(), &Cores::claras()}) {
        Cena c(false, *cores);
        int abrir = 0;
        auto* v = montar(c, {.mensagem = mensagem(u"projeto"_s, u"Loja de bolos"_s),
                             .aoAbrirProjeto = [&abrir] { ++abrir; }});
        QCOMPARE(v->cabecalhoDoCartao()->text(), u"PRODUTO NOVO"_s);
        QCOMPARE(v->textoDoProjeto()->toPlainText(), u"Loja de bolos"_s);
        // Only the opening callback is given, so the main button is enabled and the second one is
        // not.
        QVERIFY(v->botaoPrincipal()->isEnabled() && !v->botaoSecundario()->isEnabled());
        QTest::mouseClick(v->botaoPrincipal(), Qt::LeftButton);
        QCOMPARE(abrir, 1);
        const QImage foto = v->cartao()->grab().toImage();
        // The middle of the top edge is far from the corners, so the pixel belongs to the border
        // line alone.
        const QColor borda = foto.pixelColor(foto.width() / 2, 0);
        // The border is 7C5CFF at 35 % over the raised surface. If that surface had a red of 30,
        // the expected red would be 30 * 0.65 + 124 * 0.35, about 63.
        const QColor esperada =
            sobre(QColor::fromRgbF(0x7C / 255.0, 0x5C / 255.0, 1.0, 0.35), cores->fundoElevado);
        // The grabbed pixel may still carry alpha, so it is laid over the page colour before the
        // comparison. On failure the message prints the raw pixel with its alpha and the expected
        // colour.
        QVERIFY2(perto(sobre(borda, cores->fundo), esperada, 6),
                 qPrintable(borda.name(QColor::HexArgb) + u" "_s + esperada.name()));
    }
}

void TestMensagemNaConversa::resposta_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("chamadas");
    QTest::addColumn<QString>("familia"); // "-": none
    QTest::newRow("com família") << u"Veja:\n\n[[modelos:app]]"_s << 1 << u"app"_s;
    // A marker without a family still asks for a gallery, once, but with no value as its argument.
    QTest::newRow("sem família") << u"Veja:\n\n[[modelos]]"_s << 1 << u"-"_s;
    QTest::newRow("sem marcador") << u"Veja."_s << 0 << u"-"_s;
}

// Two stages: first a plain answer, where the marker decides whether a gallery is requested, then
// an update of the same view that brings every part at once and checks their order and colours.
void TestMensagemNaConversa::resposta() {
    QFETCH(QString, texto);
    QFETCH(int, chamadas);
    QFETCH(QString, familia);
    Cena c;
    // Keeps the argument of each request, so its size gives the number of calls and its content
    // tells a missing family from a named one.
    QList<std::optional<QString>> pedidas;
    Mensagem m = mensagem(u"ia"_s, texto);
    auto* v =
        montar(c, {.mensagem = m, .galeriaSolta = [&pedidas](const std::optional<QString>& f) {
                       pedidas.append(f);
                       return new QLabel(u"faixa"_s);
                   }});
    QCOMPARE(pedidas.size(), chamadas);
    if (chamadas)
        QCOMPARE(pedidas[0], familia == u"-"_s ? std::nullopt : std::optional<QString>(familia));
    QVERIFY(v->inicio());
    // The marker is an instruction for the view and must not reach the reader, with or without a
    // family.
    QVERIFY(!v->inicio()->texto().contains(u"[["_s));
    QCOMPARE(v->faixaDaGaleria() != nullptr, chamadas == 1);

    // An error, steps and an end text: each part in its order, top to bottom.
    m.texto = u"run one\n\nrun two\n\n[[modelos:app]]"_s;
    Passo w = passo(TipoPasso::escrevendo, u"w"_s, u"a.ts"_s);
    w.ferramenta = u"t1"_s;
    // The text steps tell where the work cuts the answer: "run one" comes before the writing step
    // and becomes the start, "run two" comes after it and becomes the end. They make no rows of
    // their own, so the list holds one step out of three.
    m.passos = {passo(TipoPasso::texto, u"run one"_s), w, passo(TipoPasso::texto, u"run two"_s)};
    m.erro = u"creditos"_s;
    // The update carries a marker in all data rows, so the row that began without a gallery has
    // one from here on and `faixaDaGaleria` can go into the order check.
    v->definir(m, false);
    QCoreApplication::processEvents();
    QCOMPARE(v->inicio()->texto(), u"run one"_s);
    QCOMPARE(v->fim()->texto(), u"run two"_s);
    QCOMPARE(v->listaPassos()->passos().size(), 1);
    QCOMPARE(v->textoDoErro()->text(),
             u"Os créditos acabaram no meio do trabalho. O que já foi escrito está salvo."_s);
    const Cores& cores = c.tema->cores();
    const QImage pagina = c.tema->grab().toImage();
    // A point just inside the box, mapped to the page. The page is grabbed as a whole because the
    // box colour is translucent and only there lies over the real background.
    const QPoint dentro = v->caixaDeErro()->mapTo(c.tema.get(), QPoint(4, 4));
    QVERIFY(perto(pagina.pixelColor(dentro), sobre(cores.vermelhoSuave, cores.fundo), 4));
    QVERIFY(temCor(v->textoDoErro(), cores.vermelho, 12));
    QList<QWidget*> ordem{v->inicio(), v->caixaDeErro(), v->listaPassos(), v->fim(),
                          v->faixaDaGaleria()};
    // Each part has to begin at or below the bottom of the one before, which rules out overlap as
    // well as a wrong order. The message gives the index of the part that failed.
    for (int i = 1; i < ordem.size(); ++i)
        QVERIFY2(ordem[i]->y() >= ordem[i - 1]->y() + ordem[i - 1]->height(),
                 qPrintable(QString::number(i)));
    // Unlike the check above, this one fixes the exact gap, 14 pixels, between the error and the
    // steps.
    QCOMPARE(v->listaPassos()->y() - (v->caixaDeErro()->y() + v->caixaDeErro()->height()), 14);
}

// A live answer is updated very often, so an update has to change the existing widgets. New ones
// would give other pointers, and a gallery rebuilt each time would raise the counter.
void TestMensagemNaConversa::respostaEmLugar() {
    Cena c;
    int chamadas = 0;
    Mensagem m = mensagem(u"ia"_s, u"Começo [[modelos:site]]"_s);
    m.passos = {passo(TipoPasso::pensando, u"hm"_s)};
    auto* v = montar(c, {.mensagem = m, .aoVivo = true, .galeriaSolta = [&chamadas](auto&) {
                             ++chamadas;
                             return new QLabel(u"faixa"_s);
                         }});
    TextoRico* texto = v->inicio();
    ListaPassos* lista = v->listaPassos();
    QVERIFY(texto && lista);
    // The text gains one letter a pass (none in the first) after the marker, so the marker is
    // parsed again on every update while its gallery has to be kept.
    for (int i = 0; i < 300; ++i) {
        m.texto = u"Começo [[modelos:site]] "_s + QString(i, u'x');
        m.passos.last().texto += u"y"_s;
        v->definir(m, true);
        QCOMPARE(v->inicio(), texto);
        QCOMPARE(v->listaPassos(), lista);
    }
    QCOMPARE(chamadas, 1);
    // The step began as "hm", two characters, and gained one in each of the 300 passes: 302.
    QCOMPARE(lista->passos().last().texto.size(), 302);
}

// A long live answer that grows: the blocks and step rows already there stay the same views and
// are not laid out again (their texts measured no more), however long the answer.
void TestMensagemNaConversa::respostaLongaEmFluxo() {
    Cena c;
    c.tema->resize(800, 900);
    Mensagem m = mensagem(u"ia"_s, {});
    QStringList paragrafos;
    for (int i = 0; i < 40; ++i)
        paragrafos << u"Parágrafo %1 com **negrito**, `codigo` e texto bastante para quebrar a "
                      u"linha em duas na largura da janela de teste."_s.arg(i);
    // 40 paragraphs plus a list, a code block and "Fim" make 43 blocks. A plain paragraph stands
    // last because that is the one `crescer` lengthens.
    paragrafos << u"- um item\n- outro item"_s << u"```\nconst x = 1;\n```"_s << u"Fim"_s;
    m.texto = paragrafos.join(u"\n\n"_s);
    for (int i = 0; i < 60; ++i)
        m.passos << passo(TipoPasso::escrevendo, u"w"_s, u"src/tela_%1.ts"_s.arg(i));
    auto* v = montar(c, {.mensagem = m, .aoVivo = true});
    // The rich text and the step list make their views a few a pass: settled once they are
    // all there.
    const auto assentar = [&] {
        // The first rounds let a pending update begin, so that `completo()` is not read while
        // still true from before. A part that does not exist counts as settled.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!v->inicio() || v->inicio()->completo(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!v->listaPassos() || v->listaPassos()->completo(), 10000);
        // Grabbing forces the layout and painting still pending, so the measurement counts read
        // afterwards are final.
        c.tema->grab();
    };
    assentar();
    // A first update of each kind: the rows are measured at the widths a growing list asks.
    const auto crescer = [&](int vez) {
        // First the last block gets longer, then a new block and a new step arrive. The view
        // settles after each, so both kinds of growth are applied separately and not merged into
        // one update.
        m.texto += u" mais"_s;
        v->definir(m, true);
        assentar();
        m.texto += u"\n\nNovo %1"_s.arg(vez);
        m.passos << passo(TipoPasso::comando, u"npm run build %1"_s.arg(vez));
        v->definir(m, true);
        assentar();
    };
    crescer(0);
    TextoRico* texto = v->inicio();
    QVERIFY(texto && v->listaPassos());
    // 43 blocks at the start and one more from `crescer(0)`.
    QCOMPARE(texto->quantosBlocos(), 44);
    // The blocks near what shows have views (the text is taller than the window).
    QList<QWidget*> vistas;
    // Each text view is kept with the number of times it has been measured so far; the same number
    // at the end proves it was not laid out again.
    QList<std::pair<TextoDeBloco*, int>> blocos;
    // The last block is left out because the next call to `crescer` adds text to it, so it has to
    // be measured again.
    for (qsizetype i = 0; i < texto->quantosBlocos() - 1; ++i) {
        vistas << texto->vista(i);
        for (TextoDeBloco* b : texto->textosDoBloco(i))
            blocos.append({b, b->medicoes()});
    }
    // Guards the comparison below: with few or no views recorded it would pass without proving
    // anything.
    QVERIFY(blocos.size() > 10);
    const QList<LinhaPasso*> linhas = v->listaPassos()->linhas();
    // 60 steps at the start and one from `crescer(0)`.
    QCOMPARE(linhas.size(), 61);
    QList<int> medidasDasLinhas;
    for (LinhaPasso* l : linhas) {
        QVERIFY(l->detalhe());
        medidasDasLinhas << l->detalhe()->medicoes();
    }

    // Four rounds add four blocks and four steps, so the counts go from 44 to 48 and from 61 to
    // 65.
    for (int vez = 1; vez <= 4; ++vez)
        crescer(vez);
    QCOMPARE(v->inicio(), texto);
    QCOMPARE(texto->quantosBlocos(), 48);
    for (qsizetype i = 0; i < vistas.size(); ++i)
        QCOMPARE(texto->vista(i), vistas[i]);
    for (const auto& [bloco, medicoes] : std::as_const(blocos))
        QCOMPARE(bloco->medicoes(), medicoes);
    QCOMPARE(v->listaPassos()->linhas().size(), 65);
    // Rows 0 to 59 must be the very same widgets. The row that was last when the list was recorded
    // is left out, here and in the measurement check below.
    QCOMPARE(v->listaPassos()->linhas().mid(0, linhas.size() - 1),
             linhas.mid(0, linhas.size() - 1));
    for (int i = 0; i < linhas.size() - 1; ++i)
        QCOMPARE(linhas[i]->detalhe()->medicoes(), medidasDasLinhas[i]);
    // What shows is what a view made at once shows.
    TextoRico fresco(texto->texto());
    // Guards against growth in place drifting from a full parse: the blocks reached by ten updates
    // must equal those of a view given the final text at once.
    QVERIFY(texto->blocos() == fresco.blocos());
}

void TestMensagemNaConversa::textoSimples() {
    // Markup that a rich text widget would interpret, with a bold run and an image from a local
    // file. Each role below has to show these characters as written.
    const QString marcado = u"<b>x</b><img src=file:///etc/hostname>"_s;
    {
        Cena c;
        auto* v = montar(c, {.mensagem = mensagem(u"sistema"_s, marcado)});
        QCOMPARE(v->textoDaNota()->text(), marcado);
        // A label left on its automatic format would take this text for rich text, so the format
        // is checked along with the words.
        QCOMPARE(v->textoDaNota()->textFormat(), Qt::PlainText);
    }
    {
        Cena c;
        auto* v = montar(c, {.mensagem = mensagem(u"usuario"_s, marcado)});
        QCOMPARE(v->textoDoPedido()->toPlainText(), marcado);
    }
    {
        Cena c;
        auto* v = montar(c, {.mensagem = mensagem(u"projeto"_s, marcado)});
        QCOMPARE(v->textoDoProjeto()->toPlainText(), marcado);
    }
    {
        Cena c;
        auto* v = montar(c, {.mensagem = mensagem(u"ia"_s, marcado)});
        // An answer goes through the rich text view, which formats its own marks; HTML tags are
        // not among them and stay in the first block as text.
        QCOMPARE(v->inicio()->textosDoBloco(0).first()->toPlainText(), marcado);
    }
}

void TestMensagemNaConversa::barraTitulo_data() {
    QTest::addColumn<std::optional<Passo>>("p");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("detalhe");
    QTest::newRow("nenhum") << std::optional<Passo>() << u"Preparando o agente"_s << QString();
    // The detail is one line, so a line break in the step becomes a space.
    QTest::newRow("pensando") << std::optional<Passo>(passo(TipoPasso::pensando, u"a\nb"_s))
                              << u"Pensando"_s << u"a b"_s;
    // Blank thinking changes the title as well: there is nothing to show yet, so the bar says it
    // is waiting for the model.
    QTest::newRow("pensando em branco") << std::optional<Passo>(passo(TipoPasso::pensando, u" "_s))
                                        << u"Esperando o modelo"_s << QString();
    const QString noventa(90, u'a');
    // The two sides of the length limit: 90 characters show whole, while 91 are cut to the first
    // 90 followed by an ellipsis.
    QTest::newRow("90") << std::optional<Passo>(passo(TipoPasso::comando, noventa)) << u"Rodando"_s
                        << noventa;
    QTest::newRow("91") << std::optional<Passo>(passo(TipoPasso::comando, noventa + u"b"_s))
                        << u"Rodando"_s << noventa + u"…"_s;
    // With a file present the detail is its path, and the step's text is not shown.
    QTest::newRow("lendo") << std::optional<Passo>(
                                  passo(TipoPasso::lendo, u"Read x"_s, u"src/a.ts"_s))
                           << u"Lendo"_s << u"src/a.ts"_s;
    // Without a file the detail falls back to the text, trimmed at both ends.
    QTest::newRow("escrevendo sem arquivo")
        << std::optional<Passo>(passo(TipoPasso::escrevendo, u" w\n"_s)) << u"Escrevendo"_s
        << u"w"_s;
    // The words of an answer already show in the message, so the bar gives no detail for them.
    QTest::newRow("texto") << std::optional<Passo>(passo(TipoPasso::texto, u"oi"_s))
                           << u"Respondendo"_s << QString();
    // The text is a code with a count after the bar; the count ends up inside the sentence.
    QTest::newRow("qualidade") << std::optional<Passo>(passo(TipoPasso::qualidade, u"pendente|2"_s))
                               << u"Conferindo"_s << u"entregue com 2 pendência(s)"_s;
    QTest::newRow("nota") << std::optional<Passo>(passo(TipoPasso::nota, u"skill:x"_s))
                          << u"aprendendo"_s << u"skill salva na sua conta: x"_s;
    QTest::newRow("agente") << std::optional<Passo>(passo(TipoPasso::agente, u"explorar"_s))
                            << T::x(u"trab_agente"_s) << u"explorar"_s;
    QTest::newRow("permissao") << std::optional<Passo>(passo(TipoPasso::permissao, u"rm"_s))
                               << u"Esperando você"_s << u"rm"_s;
}

// Runs with reduced motion, as only the words matter here. An empty detail has to be hidden and
// not just blank, and the clock stays hidden because no start time is given.
void TestMensagemNaConversa::barraTitulo() {
    QFETCH(std::optional<Passo>, p);
    QFETCH(QString, titulo);
    QFETCH(QString, detalhe);
    Cena c(true);
    auto* b = c.pôr(new BarraTrabalho({.passo = p}));
    c.mostrar();
    QCOMPARE(b->titulo()->text(), titulo);
    QCOMPARE(b->detalhe()->text(), detalhe);
    QCOMPARE(b->detalhe()->isVisible(), !detalhe.isEmpty());
    QVERIFY(!b->relogio()->isVisible());
}

void TestMensagemNaConversa::barraParar() {
    Cena c(true);
    int parar = 0;
    auto* b = c.pôr(new BarraTrabalho({.aoParar = [&parar] { ++parar; }}));
    c.mostrar();
    QTest::mouseClick(b->botaoParar(), Qt::LeftButton);
    QCOMPARE(parar, 1);
    QCOMPARE(b->botaoParar()->text(), u"Parar"_s);
}

void TestMensagemNaConversa::relogio() {
    const QDateTime agora = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    // Has to come before the bars are built, so that their first text is already worked out from
    // the fixed time.
    Relogio::fixar(agora);
    Cena c(true);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. One second short of an hour, as in the
    // next bar, the hours are left out and the text is 59:59.
    auto* b = c.pôr(new BarraTrabalho({.desde = agora.addSecs(-3725)}));
    auto* curto = c.pôr(new BarraTrabalho({.desde = agora.addSecs(-3599)}));
    c.mostrar();
    QCOMPARE(b->relogio()->text(), u"1:02:05"_s);
    QCOMPARE(curto->relogio()->text(), u"59:59"_s);
    QCOMPARE(b->relogio()->tique().interval(), 1000);
    // The one-second interval has just been checked; shortening it lets the next tick come at
    // once. The elapsed time comes from the clock, moved on by 1000 ms below, and not from the
    // number of ticks.
    b->relogio()->tique().setInterval(5);
    Relogio::avancar(1000);
    QTRY_COMPARE_WITH_TIMEOUT(b->relogio()->text(), u"1:02:06"_s, 5000);
}

void TestMensagemNaConversa::animacao() {
    Cena c(false);
    auto* b = c.pôr(new BarraTrabalho({.passo = passo(TipoPasso::pensando, u"x"_s)}));
    c.mostrar();
    QVERIFY(b->animando());
    // The loop runs on its own; the checks below set the phase by hand while it is stopped.
    b->hide();
    QVERIFY(!b->animando());
    b->show();
    QVERIFY(b->animando());
    // Draws the line at one phase. A grab paints a widget even while it is hidden, so the loop can
    // stay stopped and the picture depends on the phase alone.
    const auto fio = [b](qreal f) {
        b->hide();
        b->show();
        b->hide(); // stops the loop so that only the phase given draws
        b->definirFase(f);
        return b->fio()->grab().toImage();
    };
    // Largest distance found at any single pixel, so a small moving detail is not averaged away.
    // Both pictures must have the same size, since `b` is read at the coordinates of `a`.
    const auto diferenca = [](const QImage& a, const QImage& b) {
        int maior = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                maior = std::max(maior, distancia(a.pixelColor(x, y), b.pixelColor(x, y)));
        return maior;
    };
    // Phase 1 has to look like phase 0, or the loop would jump each time it starts over. Half way
    // the picture must differ clearly, which proves that the phase is drawn at all.
    QVERIFY(diferenca(fio(0), fio(1)) <= 6);
    QVERIFY(diferenca(fio(0), fio(0.5)) > 60);
    const Cores& cores = c.tema->cores();
    const QColor fundo = cores.fundoElevado;
    const auto centro = [b] {
        const QImage img = b->pulso()->grab().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2);
    };
    // The pulse is at full strength in the middle of the loop, so its centre is the plain colour.
    b->definirFase(0.5);
    QVERIFY(perto(sobre(centro(), fundo), QColor::fromRgba(0xFF19D3A2), 3));
    b->definirFase(0);
    const QColor fraco = sobre(centro(), fundo);
    // At phase 0 the pulse is faint. With an opacity of 0.4 the blend lies 40 % of the way from
    // the background to the full colour, hence nearer the background; either the pixel or the
    // reported opacity is enough to pass.
    QVERIFY(distancia(fraco, fundo) < distancia(fraco, QColor::fromRgba(0xFF19D3A2)) ||
            std::abs(b->pulso()->opacidade() - 0.4) < 1e-9);
}

// With reduced motion the bar must not merely pause: it shows a fixed picture with the pulse at
// full opacity, where the moving one goes down to a faint state.
void TestMensagemNaConversa::semMovimento() {
    Cena c(true);
    auto* b = c.pôr(new BarraTrabalho({}));
    c.mostrar();
    QVERIFY(!b->animando());
    QVERIFY(b->fio()->parado() && b->pulso()->parado());
    const QImage a = b->fio()->grab().toImage();
    // Inside the rounded corners.
    QVERIFY(perto(a.pixelColor(14, 1), QColor::fromRgba(0xFF19D3A2), 40));
    // Mirrors the check above, 14 pixels in from the right edge, so the two ends of the still line
    // show its two colours.
    QVERIFY(perto(a.pixelColor(a.width() - 15, 1), QColor::fromRgba(0xFF7C5CFF), 40));
    // Leaves time for a loop that should not exist to draw another frame; the second grab has to
    // be identical.
    QTest::qWait(50);
    QCOMPARE(b->fio()->grab().toImage(), a);
    QCOMPARE(b->pulso()->opacidade(), 1.0);
}

void TestMensagemNaConversa::medidor_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("resumirEm"); // -1: none
    QTest::addColumn<QString>("texto");    // "": hidden
    QTest::addColumn<bool>("violeta");
    // A size of zero allows no percentage, so the meter hides whatever has been used.
    QTest::newRow("tamanho 0") << qint64(0) << qint64(10) << qint64(-1) << QString() << false;
    // The percentage is rounded before it is compared with 50: 494 of 1000 gives 49 and hides the
    // meter, while 495 gives 50 and shows it.
    QTest::newRow("49,4") << qint64(1000) << qint64(494) << qint64(-1) << QString() << false;
    QTest::newRow("49,5") << qint64(1000) << qint64(495) << qint64(136000)
                          << u"Contexto 50% · resume sozinho em 136k"_s << false;
    // Without a threshold of its own the meter names the full size, 200000, as 200k.
    QTest::newRow("sem limiar") << qint64(200000) << qint64(120000) << qint64(-1)
                                << u"Contexto 60% · resume sozinho em 200k"_s << false;
    // Below 1000 the number is written out; from there on it is rounded to thousands, so 1500 in
    // the next row becomes 2k.
    QTest::newRow("999") << qint64(1000) << qint64(600) << qint64(999)
                         << u"Contexto 60% · resume sozinho em 999"_s << false;
    QTest::newRow("1500") << qint64(1000) << qint64(600) << qint64(1500)
                          << u"Contexto 60% · resume sozinho em 2k"_s << false;
    QTest::newRow("79") << qint64(1000) << qint64(790) << qint64(-1)
                        << u"Contexto 79% · resume sozinho em 1k"_s << false;
    // The accent colour starts at exactly 80 %; the row before, at 79 %, still has the quiet one.
    QTest::newRow("80") << qint64(1000) << qint64(800) << qint64(-1)
                        << u"Contexto 80% · resume sozinho em 1k"_s << true;
    // 5000 of 1000 would be 500 %, and the text stops at 100 %.
    QTest::newRow("acima de 100") << qint64(1000) << qint64(5000) << qint64(-1)
                                  << u"Contexto 100% · resume sozinho em 1k"_s << true;
}

void TestMensagemNaConversa::medidor() {
    QFETCH(qint64, size);
    QFETCH(qint64, used);
    QFETCH(qint64, resumirEm);
    QFETCH(QString, texto);
    QFETCH(bool, violeta);
    Cena c;
    UsoDoContexto u;
    u.size = size;
    u.used = used;
    // The -1 of the table means that the field stays unset, which is not the same as a threshold
    // of zero.
    if (resumirEm >= 0)
        u.resumirEm = resumirEm;
    auto* m = c.pôr(new MedidorDeContexto(u));
    c.mostrar();
    QCOMPARE(m->isVisible(), !texto.isEmpty());
    if (texto.isEmpty())
        return;
    QCOMPARE(m->texto()->text(), texto);
    const Cores& cores = c.tema->cores();
    QCOMPARE(m->texto()->palette().color(QPalette::WindowText), cores.texto3);
    const QColor esperada = violeta ? QColor::fromRgba(0xFF7C5CFF) : cores.texto3;
    QCOMPARE(m->rosca()->cor(), esperada);
    // The ring is checked twice, by the colour it reports and by the pixels it paints.
    QVERIFY(temCor(m->rosca(), esperada, 12));
}

// A pasted request of megabytes shows whole, laid out only where it is drawn; one beyond a
// page shows a page, and "show more" from the keyboard adds a page each time until the whole
// text shows, and the button goes, saying the bytes left as it goes.
void TestMensagemNaConversa::pedidoLongo() {
    QString texto;
    // Goes just past two pages, so the text needs a third one and the button has to be pressed
    // twice.
    for (int i = 0; texto.size() < 2 * TextoRico::porPagina + 500; ++i)
        texto += u"linha %1 do arquivo colado, à mão\n"_s.arg(i);
    texto += u"fim"_s;
    Tema tema(Cores::escuras());
    const QString mega = texto.left(1024 * 1024);
    // These views are placed by hand as children of `tema`, without the layout of a scene, so that
    // they keep the window's height and scroll inside it however long the text is.
    auto* inteiro = new MensagemNaConversa({.mensagem = mensagem(u"usuario"_s, mega)}, &tema);
    inteiro->setGeometry(0, 0, 700, 600);
    auto* v = new MensagemNaConversa({.mensagem = mensagem(u"usuario"_s, texto)}, &tema);
    tema.resize(700, 600);
    v->setGeometry(0, 0, 700, 600);
    tema.show();
    QCoreApplication::processEvents();
    QCOMPARE(inteiro->textoDoPedido()->toPlainText(), mega);
    QVERIFY(!inteiro->botaoMaisDoPedido());
    // Only what shows is laid out.
    auto* disposicao = qobject_cast<DisposicaoSobDemanda*>(
        inteiro->textoDoPedido()->document()->documentLayout());
    QVERIFY(disposicao);
    // The text has over a million characters; laying out fewer than 65536 shows that the cost
    // follows the visible part and not the length.
    QVERIFY2(disposicao->caracteresDispostos() < 64 * 1024,
             qPrintable(QString::number(disposicao->caracteresDispostos())));

    QCOMPARE(v->textoDoPedido()->toPlainText(), texto.left(TextoRico::porPagina));
    int vezes = 0;
    // The button is asked for again on every turn because a press may replace it; it is null once
    // the whole text shows, which ends the loop.
    while (Botao* mais = v->botaoMaisDoPedido()) {
        QVERIFY(mais->isVisible());
        // What is left starts where the shown text ends. The button counts it in UTF-8 bytes,
        // which differ from the characters here because the lines hold accented letters.
        const QString resto = texto.mid(v->textoDoPedido()->toPlainText().size());
        QCOMPARE(mais->text(), T::x(u"texto_mostrar_mais"_s,
                                    {{u"tamanho"_s, Fmt::bytes(resto.toUtf8().size())}}));
        mais->setFocus();
        QTest::keyClick(mais, Qt::Key_Space);
        QCoreApplication::processEvents();
        // Stops the loop if a press adds nothing, where the test would otherwise never end.
        QVERIFY(++vezes <= 3);
    }
    QCOMPARE(vezes, 2);
    QCOMPARE(v->textoDoPedido()->toPlainText(), texto);
    // The focus was on the button that has just gone; it must pass to the text so that the
    // keyboard user does not lose their place.
    QVERIFY(v->textoDoPedido()->hasFocus());
}

// An answer of megabytes with thousands of steps shows whole, with views for the blocks near
// what shows and for its newest page of steps only.
void TestMensagemNaConversa::respostaLonga() {
    QString texto;
    for (int i = 0; texto.size() < 3 * 1024 * 1024; ++i)
        texto += u"Parágrafo %1 da resposta, com **negrito** e `código`.\n\n"_s.arg(i);
    Mensagem m = mensagem(u"ia"_s, texto);
    // The steps have no text, only a different path each, which lets the last row be identified by
    // its file.
    for (int i = 0; i < 20000; ++i)
        m.passos.append(passo(TipoPasso::lendo, {}, u"src/f%1.ts"_s.arg(i)));
    Tema tema(Cores::escuras());
    auto* v = new MensagemNaConversa({.mensagem = m}, &tema);
    tema.resize(700, 900);
    v->setGeometry(0, 0, 700, 900);
    tema.show();
    QCoreApplication::processEvents();
    QVERIFY(v->inicio());
    // The views are made a few at a time, so a text this long needs many passes and the limit is
    // generous.
    QTRY_VERIFY_WITH_TIMEOUT(v->inicio()->completo(), 60000);
    QVERIFY(!v->inicio()->dobrado());
    QVERIFY(!v->inicio()->botaoMais());
    QCOMPARE(v->inicio()->mostradoAte(), texto.size());
    const qsizetype vistas = v->findChildren<TextoDeBloco*>().size();
    // The text has tens of thousands of paragraphs, so at most 100 text views means that the
    // distant ones have none.
    QVERIFY2(vistas <= 100, qPrintable(QString::number(vistas)));
    QTRY_VERIFY(v->listaPassos()->completo());
    QCOMPARE(v->listaPassos()->linhas().size(), ListaPassos::linhasPorPagina);
    // Counts the rows among all children of the view too, so rows made but left out of `linhas()`
    // would be noticed.
    QCOMPARE(v->findChildren<LinhaPasso*>().size(), ListaPassos::linhasPorPagina);
    // The newest page: the turn's last step has the last row.
    QCOMPARE(v->listaPassos()->linhas().last()->passo().arquivo, m.passos.last().arquivo);
}

// The class is declared in a source file, so the moc output has to be included after it for QTest
// to find its slots.
QTEST_MAIN(TestMensagemNaConversa)
#include "test_mensagem_na_conversa.moc"
