// The application's theme for Qt Widgets, built from each palette: palette roles, colour
// scheme, default font, style hints and the style sheet's effect on standard widgets; the
// twelve text styles; the fonts registered from the application's own files.
#include "ui/controles/fontes.h"
#include "ui/controles/montar_tema.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

using CampoDoEsquema = QColor EsquemaDeCores::*;
// QTest carries column values by meta type, so the pointer to member and the enum are both
// declared to Qt. The macro has to stand at global scope, hence above the unnamed namespace, and
// the alias gives it a plain type name.
Q_DECLARE_METATYPE(CampoDoEsquema)
Q_DECLARE_METATYPE(PapelDeTexto)

namespace {

// Hands out a reference to the palette itself, so a test can keep it and compare a theme's colours
// with the palette that theme was built from.
const Cores& paleta(bool escuro) {
    return escuro ? Cores::escuras() : Cores::claras();
}

// Makes a failed comparison print colour digits instead of a decimal number. Leading zeros are
// dropped, which is harmless as long as both sides go through here.
QString hex(QRgb valor) {
    return QString::number(valor, 16);
}

// The colour in the middle of a widget's picture.
QRgb corNoMeio(QWidget& w, QPoint ponto) {
    // The widgets measured here are never shown, so they are polished by hand: that is when the
    // style and its sheet take hold of them.
    w.ensurePolished();
    // grab() paints the widget without a window on screen. `ponto` indexes the picture's own
    // pixels, which match the widget's coordinates at a device pixel ratio of 1.
    return w.grab().toImage().pixel(ponto);
}

} // namespace

// Checks the theme first as data (palette, scheme, fonts) and then as Qt shows it once applied.
// Each `_data` method fills the rows for the method of the same name, usually one per palette.
// initTestCase() registers the fonts before the rest, and temaAplicado() changes the application
// itself, so its theme stays in force for the methods run after it.
class TestMontarTema : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void papeisDaPaleta_data();
    void papeisDaPaleta();
    void esquemaDeCores_data();
    void esquemaDeCores();
    void temaAplicado_data();
    void temaAplicado();
    void tipografia_data();
    void tipografia();
    void fontesRegistradas();
    void rotuloComTituloGrande();
};

void TestMontarTema::initTestCase() {
    registrarFontes();
}

void TestMontarTema::papeisDaPaleta_data() {
    QTest::addColumn<bool>("escuro");
    QTest::addColumn<int>("grupo");
    QTest::addColumn<int>("papel");
    QTest::addColumn<QRgb>("esperado");
    // One line holds what both palettes expect of a role, so a role cannot be added for one
    // palette and forgotten for the other.
    struct Linha {
        const char* nome;
        QPalette::ColorGroup grupo;
        QPalette::ColorRole papel;
        // Written 0xAARRGGBB, so the alpha is compared too: 28 % of 255 is 71.4, which is the 0x47
        // that starts the Highlight values.
        QRgb escuro;
        QRgb claro;
    };
    const Linha linhas[] = {
        {"Window", QPalette::Active, QPalette::Window, 0xFF06070B, 0xFFFBFBFD},
        {"WindowText", QPalette::Active, QPalette::WindowText, 0xFFF2F4F8, 0xFF0E1220},
        {"Base", QPalette::Active, QPalette::Base, 0xFF11141D, 0xFFFFFFFF},
        {"AlternateBase", QPalette::Active, QPalette::AlternateBase, 0xFF151926, 0xFFF7F8FB},
        {"Text", QPalette::Active, QPalette::Text, 0xFFF2F4F8, 0xFF0E1220},
        {"PlaceholderText", QPalette::Active, QPalette::PlaceholderText, 0xFF6B7386, 0xFF8A92A4},
        {"Button", QPalette::Active, QPalette::Button, 0xFF11141D, 0xFFFFFFFF},
        {"ButtonText", QPalette::Active, QPalette::ButtonText, 0xFFF2F4F8, 0xFF0E1220},
        {"BrightText", QPalette::Active, QPalette::BrightText, 0xFF06070B, 0xFFFFFFFF},
        // Selection: the primary blue at 28 %.
        {"Highlight", QPalette::Active, QPalette::Highlight, 0x476FA3FF, 0x472F7BFF},
        {"HighlightedText", QPalette::Active, QPalette::HighlightedText, 0xFFF2F4F8, 0xFF0E1220},
        {"Link", QPalette::Active, QPalette::Link, 0xFF6FA3FF, 0xFF2F7BFF},
        {"ToolTipBase", QPalette::Active, QPalette::ToolTipBase, 0xFF151926, 0xFF0E1220},
        {"ToolTipText", QPalette::Active, QPalette::ToolTipText, 0xFFF2F4F8, 0xFFFBFBFD},
        {"Mid (outline)", QPalette::Active, QPalette::Mid, 0xFF222736, 0xFFE3E6EE},
        {"Dark (strong outline)", QPalette::Active, QPalette::Dark, 0xFF333A4D, 0xFFCFD4DF},
        {"Disabled Text", QPalette::Disabled, QPalette::Text, 0xFF6B7386, 0xFF8A92A4},
        {"Inactive Window", QPalette::Inactive, QPalette::Window, 0xFF06070B, 0xFFFBFBFD},
    };
    // Each line becomes two rows, told apart by the prefix: "escuro Window" expects ff06070b and
    // "claro Window" expects fffbfbfd. Group and role travel as int and are cast back in
    // papeisDaPaleta().
    for (const Linha& l : linhas) {
        QTest::addRow("escuro %s", l.nome) << true << int(l.grupo) << int(l.papel) << l.escuro;
        QTest::addRow("claro %s", l.nome) << false << int(l.grupo) << int(l.papel) << l.claro;
    }
}

void TestMontarTema::papeisDaPaleta() {
    QFETCH(bool, escuro);
    QFETCH(int, grupo);
    QFETCH(int, papel);
    QFETCH(QRgb, esperado);
    const QPalette p = montarTema(paleta(escuro)).paleta;
    // The group matters: disabled text has the placeholder's colour, not that of active text,
    // while an inactive window keeps the active one's background.
    QCOMPARE(hex(p.color(QPalette::ColorGroup(grupo), QPalette::ColorRole(papel)).rgba()),
             hex(esperado));
}

void TestMontarTema::esquemaDeCores_data() {
    QTest::addColumn<bool>("escuro");
    QTest::addColumn<CampoDoEsquema>("campo");
    QTest::addColumn<QRgb>("esperado");
    struct Linha {
        const char* nome;
        // A pointer to member lets a row name the field it checks, so one test method serves the
        // whole scheme.
        CampoDoEsquema campo;
        QRgb escuro;
        QRgb claro;
    };
    const Linha linhas[] = {
        {"primaria", &EsquemaDeCores::primaria, 0xFF6FA3FF, 0xFF2F7BFF},
        {"sobrePrimaria", &EsquemaDeCores::sobrePrimaria, 0xFF06070B, 0xFFFFFFFF},
        {"secundaria", &EsquemaDeCores::secundaria, 0xFF19D3A2, 0xFF19D3A2},
        {"sobreSecundaria", &EsquemaDeCores::sobreSecundaria, 0xFF06070B, 0xFF06070B},
        {"erro", &EsquemaDeCores::erro, 0xFFFF7A7F, 0xFFD23A3A},
        {"sobreErro", &EsquemaDeCores::sobreErro, 0xFF06070B, 0xFFFFFFFF},
        {"superficie", &EsquemaDeCores::superficie, 0xFF11141D, 0xFFFFFFFF},
        {"sobreSuperficie", &EsquemaDeCores::sobreSuperficie, 0xFFF2F4F8, 0xFF0E1220},
        {"superficieMaisAlta", &EsquemaDeCores::superficieMaisAlta, 0xFF151926, 0xFFF7F8FB},
        {"contorno", &EsquemaDeCores::contorno, 0xFF222736, 0xFFE3E6EE},
        {"contornoVariante", &EsquemaDeCores::contornoVariante, 0xFF333A4D, 0xFFCFD4DF},
    };
    for (const Linha& l : linhas) {
        QTest::addRow("escuro %s", l.nome) << true << l.campo << l.escuro;
        QTest::addRow("claro %s", l.nome) << false << l.campo << l.claro;
    }
}

void TestMontarTema::esquemaDeCores() {
    QFETCH(bool, escuro);
    QFETCH(CampoDoEsquema, campo);
    QFETCH(QRgb, esperado);
    const TemaDoQt t = montarTema(paleta(escuro));
    QCOMPARE(t.escuro, escuro);
    // The parentheses are needed: a call binds tighter than `.*`, so without them rgba() would be
    // called on the pointer to member.
    QCOMPARE(hex((t.esquema.*campo).rgba()), hex(esperado));
}

void TestMontarTema::temaAplicado_data() {
    QTest::addColumn<bool>("escuro");
    QTest::newRow("escuro") << true;
    QTest::newRow("claro") << false;
}

// The first half reads the theme as montarTema() returns it; the second applies it and reads it
// back from the application, its style, the tooltips and real widgets.
void TestMontarTema::temaAplicado() {
    QFETCH(bool, escuro);
    const Cores& c = paleta(escuro);
    const TemaDoQt t = montarTema(c);
    // value(0) gives an empty string for an empty list, so a font without a family fails the
    // comparison instead of reading past the end.
    QCOMPARE(t.fonte.families().value(0), u"Geist"_s);
    // Compared in tenths of a pixel, which absorbs floating-point error yet keeps halves apart:
    // the tooltip's 12.5 below becomes 125.
    QCOMPARE(qRound(pixelsDaFonte(t.fonte) * 10), 140);
    QCOMPARE(t.fonte.weight(), QFont::Normal);
    QCOMPARE(t.tamanhoDoIcone, 18);
    QCOMPARE(hex(t.corDoIcone.rgba()), hex(c.texto2.rgba()));
    QCOMPARE(t.fonteDaDica.families().value(0), u"Geist"_s);
    QCOMPARE(qRound(pixelsDaFonte(t.fonteDaDica) * 10), 125);

    // Changes the whole application, so it comes before the widgets below are made. The light row
    // runs on top of the dark one and so also shows that one theme replaces another.
    aplicarTema(*qApp, t);
    QCOMPARE(hex(QApplication::palette().color(QPalette::Window).rgba()), hex(c.fundo.rgba()));
    QCOMPARE(QApplication::font().families().value(0), u"Geist"_s);
    // Asked for only after the theme is applied, since setting a style or style sheet on the
    // application can replace the object returned here.
    QStyle* estilo = QApplication::style();
    QCOMPARE(estilo->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 450);
    for (const QStyle::PixelMetric m :
         {QStyle::PM_SmallIconSize, QStyle::PM_ButtonIconSize, QStyle::PM_ToolBarIconSize})
        QCOMPARE(estilo->pixelMetric(m), 18);
    QCOMPARE(QToolTip::font().families().value(0), u"Geist"_s);
    // Tooltips have a palette of their own, apart from the application's. In the light theme the
    // tip is inverted: its background is the text colour.
    QCOMPARE(hex(QToolTip::palette().color(QPalette::ToolTipBase).rgba()),
             hex((escuro ? c.superficieAlta : c.texto).rgba()));

    // Dividers: one pixel of `linha`.
    QFrame divisor;
    divisor.setFrameShape(QFrame::HLine);
    divisor.resize(40, 1);
    divisor.ensurePolished();
    // Nothing in this test sets a maximum height; resize() does not, so the limit has to come from
    // the theme.
    QCOMPARE(divisor.maximumHeight(), 1);
    QCOMPARE(hex(corNoMeio(divisor, {20, 0})), hex(c.linha.rgba()));

    // Progress: blue on the highest surface, at least 6 high.
    QProgressBar progresso;
    progresso.setRange(0, 100);
    progresso.setValue(50);
    progresso.ensurePolished();
    QVERIFY2(progresso.minimumSizeHint().height() >= 6,
             qPrintable(QString::number(progresso.minimumSizeHint().height())));
    // At 50 of 100 the fill covers the first 100 of 200 pixels, so x = 40 falls on the fill and x
    // = 160 on the groove; y = 3 is mid-height.
    progresso.resize(200, 6);
    QCOMPARE(hex(corNoMeio(progresso, {40, 3})), hex(c.azul.rgba()));
    QCOMPARE(hex(corNoMeio(progresso, {160, 3})), hex(c.superficieAlta.rgba()));

    // Scrollbars: an 8-pixel thumb 2 pixels in from each side.
    QScrollBar barra(Qt::Vertical);
    barra.setRange(0, 100);
    // The thumb takes page / (range + page) of the track, here 100 / 200, or half. With the value
    // at 0 it lies in the upper half, where y = 50 crosses it.
    barra.setPageStep(100);
    barra.ensurePolished();
    // The 8 of the thumb and 2 on each side make 12. Across the bar, x = 6 is therefore on the
    // thumb, and x = 0 and x = 1 are both in the left margin.
    QCOMPARE(barra.sizeHint().width(), 12);
    barra.resize(12, 200);
    const QImage foto = barra.grab().toImage();
    QVERIFY2(foto.pixelColor(6, 50) != foto.pixelColor(0, 50),
             qPrintable(u"no thumb: %1 beside %2"_s.arg(foto.pixelColor(6, 50).name(),
                                                        foto.pixelColor(0, 50).name())));
    QCOMPARE(foto.pixelColor(1, 50), foto.pixelColor(0, 50));
}

// The spacing is in pixels and follows the size: -0.035 of it for Unbounded (32 × -0.035 = -1.12)
// and -0.005 for Geist (14 × -0.005 = -0.07). A row whose size changes needs its spacing worked
// out again.
void TestMontarTema::tipografia_data() {
    QTest::addColumn<PapelDeTexto>("papel");
    QTest::addColumn<QString>("familia");
    QTest::addColumn<qreal>("tamanho");
    QTest::addColumn<int>("peso");
    QTest::addColumn<qreal>("altura");
    QTest::addColumn<qreal>("espacamento");
    QTest::addColumn<bool>("secundario"); // coloured texto2 rather than texto
    using P = PapelDeTexto;
    const QString u = u"Unbounded"_s;
    const QString g = u"Geist"_s;
    QTest::newRow("display, small")
        << P::displayPequeno << u << 32.0 << 500 << 1.15 << -1.12 << false;
    QTest::newRow("headline, medium")
        << P::titularMedio << u << 26.0 << 500 << 1.15 << -0.91 << false;
    QTest::newRow("headline, small")
        << P::titularPequeno << u << 21.0 << 500 << 1.15 << -0.735 << false;
    QTest::newRow("title, large") << P::tituloGrande << u << 17.0 << 500 << 1.15 << -0.595 << false;
    QTest::newRow("title, medium") << P::tituloMedio << g << 15.0 << 600 << 1.35 << -0.075 << false;
    QTest::newRow("title, small") << P::tituloPequeno << g << 13.5 << 600 << 1.35 << -0.0675
                                  << false;
    QTest::newRow("body, large") << P::corpoGrande << g << 15.0 << 400 << 1.55 << -0.075 << false;
    QTest::newRow("body, medium") << P::corpoMedio << g << 14.0 << 400 << 1.55 << -0.07 << false;
    QTest::newRow("body, small") << P::corpoPequeno << g << 12.5 << 400 << 1.5 << -0.0625 << true;
    QTest::newRow("label, large") << P::rotuloGrande << g << 14.0 << 500 << 1.2 << -0.07 << false;
    QTest::newRow("label, medium") << P::rotuloMedio << g << 13.0 << 500 << 1.2 << -0.065 << false;
    QTest::newRow("label, small") << P::rotuloPequeno << g << 11.5 << 400 << 1.2 << -0.0575 << true;
}

void TestMontarTema::tipografia() {
    QFETCH(PapelDeTexto, papel);
    QFETCH(QString, familia);
    QFETCH(qreal, tamanho);
    QFETCH(int, peso);
    QFETCH(qreal, altura);
    QFETCH(qreal, espacamento);
    QFETCH(bool, secundario);
    // Only the colour depends on the palette; size, weight, line height and spacing must come out
    // the same in both.
    for (const bool escuro : {true, false}) {
        const Cores& c = paleta(escuro);
        const EstiloDeTexto& e = Tipografia::de(c)[papel];
        QCOMPARE(e.familia, familia);
        QCOMPARE(e.tamanho, tamanho);
        QCOMPARE(e.peso, peso);
        QCOMPARE(e.alturaDaLinha, altura);
        QVERIFY2(std::abs(e.espacamento - espacamento) < 1e-9,
                 qPrintable(QString::number(e.espacamento)));
        QCOMPARE(hex(e.cor.rgba()), hex((secundario ? c.texto2 : c.texto).rgba()));

        const QFont f = e.fonte();
        QCOMPARE(f.families(), QStringList{familia});
        // Half-pixel sizes such as 13.5 have to survive the making of the font; rounding to a
        // whole pixel would be off by 0.5 and fail here.
        QVERIFY2(std::abs(pixelsDaFonte(f) - tamanho) < 1e-6,
                 qPrintable(QString::number(pixelsDaFonte(f))));
        QCOMPARE(int(f.weight()), peso);
        // Absolute spacing is counted in pixels, the unit of the table; as a percentage the same
        // number would mean something else. -1.12 is -71.68 sixty-fourths, so the stored value may
        // differ slightly, hence the tolerance below.
        QCOMPARE(f.letterSpacingType(), QFont::AbsoluteSpacing);
        // QFont keeps letter spacing in 1/64 pixel.
        QVERIFY2(std::abs(f.letterSpacing() - espacamento) <= 1.0 / 64,
                 qPrintable(QString::number(f.letterSpacing())));
    }
}

void TestMontarTema::fontesRegistradas() {
    // initTestCase() has already registered the fonts, so even this call is a repeat, and it must
    // still return the full list of families.
    const QStringList registradas = registrarFontes();
    // Once only: the second call registers nothing more.
    QCOMPARE(registrarFontes(), registradas);
    // The weights each family needs at least; others found beside them do not fail the test. Those
    // of Geist and Unbounded are the ones the text styles ask for.
    const QList<std::pair<QString, QList<int>>> esperadas{
        {u"Geist"_s, {400, 500, 600}}, {u"Geist Mono"_s, {400}}, {u"Unbounded"_s, {500}}};
    for (const auto& [familia, pesos] : esperadas) {
        QVERIFY2(registradas.contains(familia), qPrintable(registradas.join(u", "_s)));
        QVERIFY2(QFontDatabase::hasFamily(familia), qPrintable(familia));
        QList<int> achados;
        // The database lists styles by name, so each is turned into its numeric weight before the
        // search.
        for (const QString& estilo : QFontDatabase::styles(familia))
            achados << QFontDatabase::weight(familia, estilo);
        for (int peso : pesos)
            QVERIFY2(
                achados.contains(peso),
                qPrintable(u"%1 %2 not among the registered weights"_s.arg(familia).arg(peso)));
    }
}

void TestMontarTema::rotuloComTituloGrande() {
    QLabel rotulo(u"Seus projetos"_s);
    // One call has to set both the label's font and its text colour, as the checks below read each
    // from the label itself.
    Tipografia::de(Cores::claras())[PapelDeTexto::tituloGrande].aplicar(&rotulo);
    QCOMPARE(rotulo.font().families().value(0), u"Unbounded"_s);
    QCOMPARE(qRound(pixelsDaFonte(rotulo.font())), 17);
    QCOMPARE(rotulo.font().weight(), QFont::Medium);
    QCOMPARE(hex(rotulo.palette().color(QPalette::WindowText).rgba()), hex(0xFF0E1220));
}

// Makes the QApplication that qApp and the widgets need. The moc file is included after it because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestMontarTema)
#include "test_montar_tema.moc"
