// ctest-labels: ui
// The skill card's art, its hover look and the assistant's orb, offscreen, by the pixels they
// paint: the mock window's middle bar by index, the still picture under reduced motion, the
// phases, the palette's dark corner, the hover border and rise, and the orb's turning; both
// pause out of sight and go on when they are painted again. Their frames, cut to a few a
// second with the still layers kept drawn, match a plain drawing of every layer at the same
// phase, and inside its card a frame of the art repaints nothing behind it.
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/controles/aurora.h"
#include "ui/controles/controle.h"
#include "ui/controles/em_vista.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/tema.h"
#include "ui/voz/orbe_do_orvi.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <cmath>
#include <numbers>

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

// The art as it was drawn before its still layers were kept: every layer at every frame,
// straight onto what lies below it.
void arteDesenhada(QPainter& p, const Habilidade& h, int indice, qreal v, bool sobre, bool escuro,
                   const QRectF& caixa) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(caixa, 14, 14);
    p.setClipPath(forma);
    const qreal s = 0.35 * std::sin(2 * std::numbers::pi * v);
    auto ponto = [&](qreal x, qreal y) {
        return QPointF(caixa.left() + (x + 1) / 2 * caixa.width(),
                       caixa.top() + (y + 1) / 2 * caixa.height());
    };
    QLinearGradient fundo(ponto(s - 1, -0.7), ponto(1 - s, 0.9));
    fundo.setColorAt(0, comOpacidade(h.cores[0], 0.92));
    fundo.setColorAt(0.55, comOpacidade(h.cores[1], 0.78));
    fundo.setColorAt(1, escuro ? QColor::fromRgba(0xFF0D1116) : QColor(Qt::white));
    p.fillRect(caixa, fundo);
    const QRectF circulo(caixa.left() + 26 * s - 18, caixa.top() - 22, 130, 130);
    QRadialGradient brilho(circulo.center(), circulo.width() / 2);
    brilho.setColorAt(0, comOpacidade(h.cores[2], 0.55 * (sobre ? 0.85 : 0.55)));
    brilho.setColorAt(1, comOpacidade(h.cores[2], 0));
    p.setPen(Qt::NoPen);
    p.setBrush(brilho);
    p.drawEllipse(circulo);
    // The mock window.
    p.setOpacity(sobre ? 0.95 : 0.75);
    const QRectF janela(caixa.right() - 12 - 84, caixa.top() + 14, 84, caixa.height() - 28);
    pintarCaixa(p, janela, 7, comOpacidade(Qt::white, 0.14), comOpacidade(Qt::white, 0.22));
    const QRectF dentro = janela.adjusted(7, 7, -7, -7);
    p.setBrush(comOpacidade(Qt::white, 0.55));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(dentro.left() + i * (3.5 + 3), dentro.top(), 3.5, 3.5));
    const qreal larguras[3] = {1.0, 0.72 + 0.08 * (indice % 3), 0.86};
    qreal y = dentro.top() + 3.5 + 7;
    p.setBrush(comOpacidade(Qt::white, 0.5));
    for (qreal parte : larguras) {
        p.drawRoundedRect(QRectF(dentro.left(), y, dentro.width() * parte, 4), 2, 2);
        y += 8;
    }
    p.setBrush(comOpacidade(Qt::white, 0.75));
    p.drawRoundedRect(QRectF(dentro.left(), dentro.bottom() - 6, dentro.width() / 2, 6), 3, 3);
    p.setOpacity(1);
    pintarIcone(p, h.icone, QRectF(caixa.left() + 12, caixa.bottom() - 54 + 6, 54, 54),
                comOpacidade(Qt::white, sobre ? 0.95 : 0.82));
    p.restore();
}

// The orb as it was drawn, every layer at every frame.
void orbeDesenhado(QPainter& p, qreal L, qreal v, const QColor& fundoDaPaleta,
                   const QPointF& centro) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.translate(centro);
    p.save();
    const qreal escala = 1 + 0.06 * std::sin(2 * std::numbers::pi * v);
    p.scale(escala, escala);
    QRadialGradient brilho(QPointF(0, 0), L / 2);
    brilho.setColorAt(0, comOpacidade(QColor::fromRgba(0xFF19D3A2), 0.45));
    brilho.setColorAt(0.5, comOpacidade(QColor::fromRgba(0xFF2F7BFF), 0.18));
    brilho.setColorAt(1, comOpacidade(QColor::fromRgba(0xFF2F7BFF), 0));
    p.setBrush(brilho);
    p.drawEllipse(QPointF(0, 0), L / 2, L / 2);
    p.restore();
    const struct {
        qreal parte;
        QRgb cor;
        int sentido;
    } aneis[] = {{0.86, 0xFF2F7BFF, 1}, {0.66, 0xFF7C5CFF, -1}};
    for (const auto& anel : aneis) {
        const qreal raio = L * anel.parte / 2;
        const QColor cor = comOpacidade(QColor::fromRgba(anel.cor), 0.9);
        p.save();
        p.rotate(360 * v * anel.sentido);
        p.scale(1, -1);
        QConicalGradient varredura(QPointF(0, 0), 0);
        varredura.setColorAt(0, cor);
        varredura.setColorAt(0.55, comOpacidade(cor, 0));
        varredura.setColorAt(1, cor);
        p.setBrush(varredura);
        p.drawEllipse(QPointF(0, 0), raio, raio);
        p.setBrush(fundoDaPaleta);
        p.drawEllipse(QPointF(0, 0), raio * 0.72, raio * 0.72);
        p.restore();
    }
    const qreal ponto = L * 0.34 / 2;
    const QRectF meio(-ponto, -ponto, 2 * ponto, 2 * ponto);
    p.setBrush(Aurora().para(meio));
    p.drawEllipse(meio);
    p.restore();
}

// The largest difference of a channel between two pictures of one size, and where.
std::pair<int, QPoint> maiorDiferenca(const QImage& a, const QImage& b) {
    std::pair<int, QPoint> maior{0, {}};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y), w = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(u) - qRed(w)), std::abs(qGreen(u) - qGreen(w)),
                          std::abs(qBlue(u) - qBlue(w)), std::abs(qAlpha(u) - qAlpha(w))});
            if (d > maior.first)
                maior = {d, QPoint(x, y)};
        }
    return maior;
}

// Counts the paint events a widget receives.
struct ContaPinturas : QObject {
    int vezes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        vezes += e->type() == QEvent::Paint;
        return false;
    }
};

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
    void comoDesenhada_data();
    void comoDesenhada();
    void opacaNoCartao();
    void quadroSoDaArte();
    void orbeComoDesenhado_data();
    void orbeComoDesenhado();
    void semDespertarForaDeVista();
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

// The art with its still layers kept matches every layer drawn afresh, on the palette's
// background, across indices, phases, hover and both palettes (a rounding step apart at most).
void TestArteDaHabilidade::comoDesenhada_data() {
    QTest::addColumn<int>("indice");
    QTest::addColumn<qreal>("fase");
    QTest::addColumn<bool>("sobre");
    QTest::addColumn<bool>("escuro");
    for (int indice : {0, 4, 7})
        for (qreal fase : {0.0, 0.2, 0.6, 0.85})
            for (bool sobre : {false, true})
                for (bool escuro : {true, false})
                    QTest::addRow("%d@%.2f%s%s", indice, fase, sobre ? " sobre" : "",
                                  escuro ? " escuro" : " claro")
                        << indice << fase << sobre << escuro;
}

void TestArteDaHabilidade::comoDesenhada() {
    QFETCH(int, indice);
    QFETCH(qreal, fase);
    QFETCH(bool, sobre);
    QFETCH(bool, escuro);
    Palco palco(false, escuro ? Aparencia::escuro : Aparencia::claro);
    const QRect onde(20, 20, 213, 104);
    // Drawn in the window's own format, so that rounding matches.
    QImage esperada = palco.tema->grab(onde).toImage();
    {
        QPainter p(&esperada);
        arteDesenhada(p, Habilidade::todas()[indice], indice, fase, sobre, escuro,
                      QRectF(0, 0, onde.width(), onde.height()));
    }
    esperada.convertTo(QImage::Format_ARGB32);
    auto* a = palco.por(new ArteDaHabilidade(Habilidade::todas()[indice], indice), onde);
    a->definirSobre(sobre);
    a->definirFase(fase);
    const QImage vista = palco.foto(a);
    const auto [diferenca, onde_] = maiorDiferenca(vista, esperada);
    QVERIFY2(diferenca <= 2,
             qPrintable(u"%1 at %2,%3: %4 != %5"_s.arg(diferenca).arg(onde_.x()).arg(onde_.y()).arg(
                 hex(vista.pixel(onde_)), hex(esperada.pixel(onde_)))));
}

// Inside its card the art paints the card's surface below its corners and is opaque: the
// window shows what it showed with the art drawn over the card, at rest and hovered.
void TestArteDaHabilidade::opacaNoCartao() {
    for (bool escuro : {true, false}) {
        Palco palco(true, escuro ? Aparencia::escuro : Aparencia::claro);
        auto* cartao = new CartaoDeHabilidade(Habilidade::todas()[5], 5);
        palco.por(cartao, QRect(30, 30, 240, cartao->sizeHint().height()));
        ArteDaHabilidade* a = cartao->arte();
        QVERIFY(a->testAttribute(Qt::WA_OpaquePaintEvent));
        for (bool sobre : {false, true}) {
            if (sobre)
                entrar(cartao);
            const QImage opaca = palco.foto(cartao);
            a->definirNaSuperficie(false);
            const QImage sobreOCartao = palco.foto(cartao);
            a->definirNaSuperficie(true);
            const auto [diferenca, onde] = maiorDiferenca(opaca, sobreOCartao);
            QVERIFY2(
                diferenca == 0,
                qPrintable(u"%1 at %2,%3 (%4)"_s.arg(diferenca).arg(onde.x()).arg(onde.y()).arg(
                    sobre ? u"hovered"_s : u"at rest"_s)));
        }
    }
}

// While the art moves, its card, the grid and the window behind it are not painted again.
void TestArteDaHabilidade::quadroSoDaArte() {
    Palco palco(false);
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    auto* cartao = new CartaoDeHabilidade(Habilidade::todas()[2], 2);
    palco.por(cartao, QRect(30, 30, 240, cartao->sizeHint().height()));
    QVERIFY(cartao->arte()->animando());
    ContaPinturas daArte, doCartao, daJanela;
    QTRY_VERIFY_WITH_TIMEOUT(cartao->arte()->valor() > 0, 5000);
    cartao->arte()->installEventFilter(&daArte);
    cartao->installEventFilter(&doCartao);
    palco.tema->installEventFilter(&daJanela);
    QTRY_VERIFY_WITH_TIMEOUT(daArte.vezes >= 3, 5000);
    QVERIFY2(doCartao.vezes == 0 && daJanela.vezes == 0,
             qPrintable(u"art %1, card %2, window %3 paints"_s.arg(daArte.vezes)
                            .arg(doCartao.vezes)
                            .arg(daJanela.vezes)));
}

void TestArteDaHabilidade::orbeComoDesenhado_data() {
    QTest::addColumn<qreal>("fase");
    QTest::addColumn<bool>("escuro");
    for (qreal fase : {0.0, 0.125, 0.4, 0.77})
        for (bool escuro : {true, false})
            QTest::addRow("%.3f%s", fase, escuro ? " escuro" : " claro") << fase << escuro;
}

void TestArteDaHabilidade::orbeComoDesenhado() {
    QFETCH(qreal, fase);
    QFETCH(bool, escuro);
    Palco palco(false, escuro ? Aparencia::escuro : Aparencia::claro);
    const QRect onde(20, 20, 38, 38);
    // Drawn in the window's own format, so that rounding matches.
    QImage esperada = palco.tema->grab(onde).toImage();
    {
        QPainter p(&esperada);
        orbeDesenhado(p, 38, fase, Tema::de(palco.tema.get()).fundo, QPointF(19, 19));
    }
    esperada.convertTo(QImage::Format_ARGB32);
    auto* o = palco.por(new OrbeDoOrvi(38), onde);
    o->definirFase(fase);
    const QImage vista = palco.foto(o);
    const auto [diferenca, ponto] = maiorDiferenca(vista, esperada);
    QVERIFY2(diferenca <= 2,
             qPrintable(u"%1 at %2,%3"_s.arg(diferenca).arg(ponto.x()).arg(ponto.y())));
}

// Paused out of sight, the art's and the orb's clocks wake the program no more.
void TestArteDaHabilidade::semDespertarForaDeVista() {
    Palco palco(false);
    QVERIFY(QTest::qWaitForWindowExposed(palco.tema.get()));
    ArteDaHabilidade* a = arte(palco, 6);
    auto* o = palco.por(new OrbeDoOrvi(), QRect(240, 20, 38, 38));
    a->move(1000, 20);
    o->move(240, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(a->emPausa() && o->emPausa(), 5000);
    struct ContaTimers : QObject {
        int vezes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            vezes += e->type() == QEvent::Timer;
            return false;
        }
    } timers;
    for (QObject* relogio : a->findChildren<LacoEmVista*>() + o->findChildren<LacoEmVista*>())
        relogio->installEventFilter(&timers);
    QTest::qWait(350);
    QCOMPARE(timers.vezes, 0);
    a->move(20, 20);
    QTRY_VERIFY_WITH_TIMEOUT(timers.vezes > 0, 5000);
}

QTEST_MAIN(TestArteDaHabilidade)
#include "test_arte_da_habilidade.moc"
