// ctest-labels: ui
// The text field's colours: its text and its hint come from the palette of the holder above
// it, follow that palette when it changes, and the hint reads at 4.5:1 on the field's fill.
#include "ui/controles/campo_texto.h"
#include "ui/controles/fontes.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

double luminanciaDoCampo(const QColor& c) {
    const auto canal = [](double s) {
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}

double contrasteDoCampo(const QColor& a, const QColor& b) {
    const double la = luminanciaDoCampo(a), lb = luminanciaDoCampo(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the field fills itself with in a palette.
QColor preenchimentoDoCampo(const Cores& c) {
    return c.escuro ? c.fundoElevado : c.superficie;
}

// The pixel of the line edit that stands out most from the field's fill.
QColor maisForte(const QImage& foto, const QColor& fill) {
    QColor melhor = fill;
    double maior = 1;
    // Off the rows of the frame's border.
    for (int y = 3; y < foto.height() - 3; ++y)
        for (int x = 0; x < foto.width(); ++x) {
            const QColor px = foto.pixelColor(x, y);
            if (px.alpha() < 255)
                continue;
            if (const double r = contrasteDoCampo(px, fill); r > maior)
                maior = r, melhor = px;
        }
    return melhor;
}

} // namespace

class TestCampoTexto : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void coresSeguemAPaleta_data();
    void coresSeguemAPaleta();
    void umaCaixaSo_data();
    void umaCaixaSo();
};

void TestCampoTexto::coresSeguemAPaleta_data() {
    QTest::addColumn<bool>("comecaClaro");
    QTest::addColumn<bool>("mono");
    QTest::newRow("escuro, depois claro") << false << false;
    QTest::newRow("claro, depois escuro") << true << false;
    QTest::newRow("mono, escuro, depois claro") << false << true;
}

void TestCampoTexto::coresSeguemAPaleta() {
    QFETCH(bool, comecaClaro);
    QFETCH(bool, mono);
    const Cores* paletas[] = {comecaClaro ? &Cores::claras() : &Cores::escuras(),
                              comecaClaro ? &Cores::escuras() : &Cores::claras()};
    Tema tema(*paletas[0]);
    tema.resize(420, 120);
    auto* campo =
        new CampoTexto({.dica = u"Comando… (roda na pasta do projeto)"_s, .mono = mono}, &tema);
    campo->setGeometry(10, 10, 400, 80);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    for (const Cores* c : paletas) {
        // As the application changes palette: its style sheet set again, then the holder's.
        aplicarTema(*qApp, montarTema(*c));
        tema.definirCores(*c);
        QCoreApplication::processEvents();
        QLineEdit* linha = campo->controle();
        const QPalette p = linha->palette();
        const QString qual = c->escuro ? u"escuro"_s : u"claro"_s;
        // What QLineEdit paints its text and its hint with.
        QCOMPARE(p.color(QPalette::Text).name(QColor::HexArgb), c->texto.name(QColor::HexArgb));
        const QColor dica = p.color(QPalette::PlaceholderText);
        QCOMPARE(dica.alpha(), 255);
        const double razao = contrasteDoCampo(dica, preenchimentoDoCampo(*c));
        QVERIFY2(razao >= 4.5,
                 qPrintable(u"%1: hint %2 at %3:1"_s.arg(qual, dica.name()).arg(razao, 0, 'f', 2)));
        // And what it painted: the hint's strongest pixel reads too, and is not the text's.
        linha->clearFocus(); // no cursor in the picture
        const QImage foto =
            campo->grab(QRect(linha->mapTo(campo, QPoint(0, 0)), linha->size())).toImage();
        const QColor forte = maisForte(foto, preenchimentoDoCampo(*c));
        const double pintada = contrasteDoCampo(forte, preenchimentoDoCampo(*c));
        QVERIFY2(
            pintada >= 4.5 && pintada < contrasteDoCampo(c->texto, preenchimentoDoCampo(*c)),
            qPrintable(
                u"%1: painted hint %2 at %3:1"_s.arg(qual, forte.name()).arg(pintada, 0, 'f', 2)));
    }
}

void TestCampoTexto::umaCaixaSo_data() {
    QTest::addColumn<bool>("claro");
    QTest::addColumn<bool>("senha");
    for (const bool claro : {false, true})
        for (const bool senha : {false, true})
            QTest::addRow("%s%s", claro ? "claro" : "escuro", senha ? ", senha" : "")
                << claro << senha;
}

// The field is one rounded box: the line edit inside it paints no box of its own, so the
// frame's fill runs from the text to the frame's border, and its hint keeps its colour, as the
// application draws it: its style and sheet set before the field is made, as at start-up
// (polishing the line edit then dropped its palette for the application's).
void TestCampoTexto::umaCaixaSo() {
    QFETCH(bool, claro);
    QFETCH(bool, senha);
    const Cores& c = claro ? Cores::claras() : Cores::escuras();
    aplicarTema(*qApp, montarTema(c));
    Tema tema(c);
    tema.resize(420, 120);
    auto* campo = new CampoTexto({.texto = u"Ana"_s, .senha = senha}, &tema);
    campo->setGeometry(10, 10, 400, 80);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    QCoreApplication::processEvents();
    QLineEdit* linha = campo->controle();
    const QImage foto = campo->grab().toImage();
    const QRect dentro(linha->mapTo(campo, QPoint(0, 0)), linha->size());
    const QColor fundo = preenchimentoDoCampo(c);
    // Along the line edit's middle row, right of the text, and across its top and bottom rows.
    QList<QPoint> pontos;
    for (int x = dentro.center().x(); x < dentro.right(); x += 7)
        pontos << QPoint(x, dentro.center().y()) << QPoint(x, dentro.top() + 1)
               << QPoint(x, dentro.bottom() - 1);
    QCOMPARE(linha->palette().color(QPalette::PlaceholderText).name(), c.texto2.name());
    for (const QPoint& p : pontos) {
        const QColor visto = foto.pixelColor(p);
        QVERIFY2(visto.rgb() == fundo.rgb(),
                 qPrintable(u"%1 at (%2, %3), the frame's fill is %4; the line edit's base %5"_s
                                .arg(visto.name())
                                .arg(p.x())
                                .arg(p.y())
                                .arg(fundo.name(), linha->palette().color(QPalette::Base)
                                                       .name(QColor::HexArgb))));
    }
}

QTEST_MAIN(TestCampoTexto)
#include "test_campo_texto.moc"
