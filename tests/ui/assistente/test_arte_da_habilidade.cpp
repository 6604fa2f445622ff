// ctest-labels: ui
// The skill card's art, its hover look and the assistant's orb, offscreen, by the pixels they
// paint: the mock window's middle bar by index, the still picture under reduced motion, the
// phases, the palette's dark corner, the hover border and rise, and the orb's turning; both
// pause out of sight and go on when they are painted again.
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/controles/controle.h"
#include "ui/controles/em_vista.h"
#include "ui/controles/fontes.h"
#include "ui/voz/orbe_do_orvi.h"
#include "ui/controles/tema.h"

#include <QEnterEvent>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A palette holder on screen whose desktop asks, or not, for reduced motion.
struct Palco {
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;

    explicit Palco(bool reduzido, Aparencia aparencia = Aparencia::escuro) {
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(aparencia, *desktop);
        tema->setAutoFillBackground(true);
        tema->resize(320, 280);
        tema->show();
    }
    ~Palco() { tema.reset(); }

    template <class W> W* por(W* w, const QRect& onde) {
        w->setParent(tema.get());
        w->setGeometry(onde);
        w->show();
        return w;
    }
    // What the window shows where `w` is.
    QImage foto(QWidget* w) const {
        return tema->grab(w->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

ArteDaHabilidade* arte(Palco& palco, int indice) {
    return palco.por(new ArteDaHabilidade(Habilidade::todas()[indice], indice),
                     QRect(20, 20, 200, 104));
}

bool perto(QRgb a, QRgb b, int tolerancia = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerancia &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerancia &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerancia;
}

QString hex(QRgb c) {
    return u"#%1"_s.arg(c, 8, 16, QChar(u'0'));
}

// `cor` at `alfa` over the opaque `fundo`.
QRgb sobre(const QColor& fundo, const QColor& cor, qreal alfa) {
    auto canal = [&](int f, int c) { return int(std::lround(f + (c - f) * alfa)); };
    return qRgb(canal(fundo.red(), cor.red()), canal(fundo.green(), cor.green()),
                canal(fundo.blue(), cor.blue()));
}

void entrar(QWidget* w) {
    const QPointF ponto(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(ponto, ponto, w->mapToGlobal(ponto));
    QCoreApplication::sendEvent(w, &e);
}

void sair(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

class TestArteDaHabilidade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void barraDoMeio_data();
    void barraDoMeio();
    void paradaSemMovimento();
    void fases();
    void periodoEVisibilidade();
    void cantoPelaPaleta();
    void sobreSemMovimento();
    void orbe();
    void pausaForaDeVista();
};

void TestArteDaHabilidade::barraDoMeio_data() {
    QTest::addColumn<int>("indice");
    QTest::addColumn<qreal>("parte");
    QTest::newRow("0") << 0 << 0.72;
    QTest::newRow("1") << 1 << 0.80;
    QTest::newRow("2") << 2 << 0.88;
    QTest::newRow("3") << 3 << 0.72;
}

void TestArteDaHabilidade::barraDoMeio() {
    QFETCH(int, indice);
    QFETCH(qreal, parte);
    Palco palco(true);
    const QImage f = palco.foto(arte(palco, indice));
    // The window: 84 wide, 12 from the right, 14 from the top, padding 7; its bars are 4 high
    // after a row of dots 3.5 high and a gap of 7, with gaps of 4.
    const int esquerda = 200 - 12 - 84 + 7, largura = 84 - 14;
    const int linhaDaBarra = 14 + 7 + 3.5 + 7 + 8 + 2; // inside the middle bar
    const int linhaDoVao = 14 + 7 + 3.5 + 7 + 4 + 2;   // in the gap above it
    int coberta = 0;
    for (int x = esquerda - 3; x < esquerda + largura + 3; ++x)
        coberta += qGray(f.pixel(x, linhaDaBarra)) - qGray(f.pixel(x, linhaDoVao)) > 20;
    QVERIFY2(std::abs(coberta - largura * parte) <= 1.5,
             qPrintable(u"%1 px of %2"_s.arg(coberta).arg(largura)));
}

void TestArteDaHabilidade::paradaSemMovimento() {
    Palco palco(true);
    ArteDaHabilidade* a = arte(palco, 2);
    QVERIFY(!a->animando());
    QCOMPARE(a->valor(), ArteDaHabilidade::valorParado);
    const QImage antes = palco.foto(a);
    a->definirFase(0.8); // still: the phase is not drawn
    QTest::qWait(60);
    QCOMPARE(palco.foto(a), antes);
    QVERIFY(!a->animando());
}

void TestArteDaHabilidade::fases() {
    Palco palco(false);
    ArteDaHabilidade* a = arte(palco, 2);
    QVERIFY(a->animando());
    a->definirFase(0);
    const QImage zero = palco.foto(a);
    a->definirFase(1);
    const QImage um = palco.foto(a);
    a->definirFase(0.25);
    const QImage quarto = palco.foto(a);
    QCOMPARE(um, zero);
    QVERIFY(quarto != zero);
}

void TestArteDaHabilidade::periodoEVisibilidade() {
    QCOMPARE(ArteDaHabilidade::periodoPara(0), std::chrono::milliseconds(5200));
    QCOMPARE(ArteDaHabilidade::periodoPara(7), std::chrono::milliseconds(5200 + 7 * 260));
    Palco palco(false);
    ArteDaHabilidade* a = arte(palco, 1);
    QVERIFY(a->animando());
    a->hide();
    QVERIFY(!a->animando());
    a->show();
    QVERIFY(a->animando());
}

void TestArteDaHabilidade::cantoPelaPaleta() {
    Palco escuro(true, Aparencia::escuro);
    Palco claro(true, Aparencia::claro);
    const QImage e = escuro.foto(arte(escuro, 4));
    const QImage c = claro.foto(arte(claro, 4));
    const QPoint canto(200 - 8, 104 - 10);
    QVERIFY2(qGray(e.pixel(canto)) + 60 < qGray(c.pixel(canto)),
             qPrintable(hex(e.pixel(canto)) + u" vs "_s + hex(c.pixel(canto))));
}

void TestArteDaHabilidade::sobreSemMovimento() {
    Palco palco(true);
    auto* cartao = new CartaoDeHabilidade(Habilidade::todas()[1], 1);
    palco.por(cartao, QRect(30, 30, 240, cartao->sizeHint().height()));
    const Cores& c = Tema::de(cartao);
    const QPoint borda(0, cartao->height() / 2);
    const QRgb repouso = palco.foto(cartao).pixel(borda);
    const int topo = cartao->arte()->y();
    QVERIFY2(perto(repouso, sobre(c.superficie, c.linha, c.linha.alphaF())),
             qPrintable(hex(repouso)));

    entrar(cartao);
    QVERIFY(cartao->sobre());
    const QRgb acesa = palco.foto(cartao).pixel(borda);
    const QRgb esperada = sobre(c.superficie, QColor::fromRgba(0xFF2F7BFF), 0.55);
    QVERIFY2(perto(acesa, esperada), qPrintable(hex(acesa) + u" != "_s + hex(esperada)));
    QCOMPARE(cartao->arte()->y(), topo - 3);
    QVERIFY(cartao->arte()->sobre());

    sair(cartao);
    QCOMPARE(palco.foto(cartao).pixel(borda), repouso);
    QCOMPARE(cartao->arte()->y(), topo);
    QVERIFY(!cartao->arte()->sobre());
}

void TestArteDaHabilidade::orbe() {
    {
        Palco palco(true);
        auto* o = palco.por(new OrbeDoOrvi(), QRect(20, 20, 38, 38));
        QCOMPARE(o->size(), QSize(38, 38));
        QVERIFY(!o->animando());
        const QImage antes = palco.foto(o);
        o->definirFase(0.5);
        QTest::qWait(60);
        QCOMPARE(palco.foto(o), antes);
    }
    Palco palco(false);
    auto* o = palco.por(new OrbeDoOrvi(), QRect(20, 20, 38, 38));
    QVERIFY(o->animando());
    o->definirFase(0);
    const QImage zero = palco.foto(o);
    o->definirFase(0.5);
    QVERIFY(palco.foto(o) != zero);
    o->hide();
    QVERIFY(!o->animando());
}

// Moved outside its window's area (as a card scrolled away is), the art and the orb stop at
// their next tick: no frame is asked for while nobody can see them. Back in sight, the paint
// that shows them starts them again.
void TestArteDaHabilidade::pausaForaDeVista() {
    Palco palco(false);
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    ArteDaHabilidade* a = arte(palco, 3);
    auto* o = palco.por(new OrbeDoOrvi(), QRect(240, 20, 38, 38));
    QVERIFY(emVista(a));
    QVERIFY(emVista(o));
    QVERIFY(!a->emPausa());
    QVERIFY(!o->emPausa());

    a->move(1000, 20);
    o->move(240, 1000);
    QVERIFY(!emVista(a));
    QVERIFY(!emVista(o));
    QTRY_VERIFY_WITH_TIMEOUT(a->emPausa() && o->emPausa(), 5000);
    QVERIFY(a->animando()); // still shown: it goes on once seen
    const qreal fase = a->valor();
    QTest::qWait(100);
    QCOMPARE(a->valor(), fase);

    a->move(20, 20);
    o->move(240, 20);
    QTRY_VERIFY_WITH_TIMEOUT(!a->emPausa() && !o->emPausa(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(a->valor() != fase, 5000);

    // Hidden stops it outright; shown again, it runs.
    a->move(1000, 20);
    QTRY_VERIFY_WITH_TIMEOUT(a->emPausa(), 5000);
    a->hide();
    QVERIFY(!a->animando());
    a->move(20, 20);
    a->show();
    QVERIFY(a->animando());
    QVERIFY(!a->emPausa());
}

QTEST_MAIN(TestArteDaHabilidade)
#include "test_arte_da_habilidade.moc"
