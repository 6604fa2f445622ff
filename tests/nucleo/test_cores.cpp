// ctest-labels: nucleo
// The two palettes, value by value as the design's table gives them, and the appearance
// choice that picks one.
#include "nucleo/cores.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

using Campo = QColor Cores::*;
// QtTest keeps column values by metatype, so a pointer to a Cores member needs this registration
// before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Campo)

class TestCores : public QObject {
    Q_OBJECT
private slots:
    void paletas_data();
    void paletas();
    void aparencia_data();
    void aparencia();
};

void TestCores::paletas_data() {
    QTest::addColumn<Campo>("campo");
    QTest::addColumn<QRgb>("escuro");
    QTest::addColumn<QRgb>("claro");
    // The typed parameters matter: 0x2419D3A2 fits in an int, so streaming the bare literal would
    // not match the QRgb column, while 0xFF06070B is already unsigned.
    auto linha = [](const char* nome, Campo campo, QRgb escuro, QRgb claro) {
        QTest::newRow(nome) << campo << escuro << claro;
    };
    linha("fundo", &Cores::fundo, 0xFF06070B, 0xFFFBFBFD);
    linha("fundoElevado", &Cores::fundoElevado, 0xFF0C0E15, 0xFFF3F4F8);
    linha("superficie", &Cores::superficie, 0xFF11141D, 0xFFFFFFFF);
    linha("superficieAlta", &Cores::superficieAlta, 0xFF151926, 0xFFF7F8FB);
    linha("texto", &Cores::texto, 0xFFF2F4F8, 0xFF0E1220);
    linha("texto2", &Cores::texto2, 0xFF9CA4B6, 0xFF5A6275);
    linha("texto3", &Cores::texto3, 0xFF6B7386, 0xFF8A92A4);
    linha("linha", &Cores::linha, 0xFF222736, 0xFFE3E6EE);
    linha("linhaForte", &Cores::linhaForte, 0xFF333A4D, 0xFFCFD4DF);
    linha("tinta", &Cores::tinta, 0xFFF2F4F8, 0xFF0E1220);
    linha("sobreTinta", &Cores::sobreTinta, 0xFF0E1220, 0xFFFFFFFF);
    linha("verde", &Cores::verde, 0xFF3BE0B4, 0xFF0E9F76);
    // Values are alpha first: 0x24 is 36 of 255, about 14% opaque, and 0x1F is 31, about 12%. The
    // soft tones have base colours of their own, here 19D3A2 against 3BE0B4 in the dark verde.
    linha("verdeSuave", &Cores::verdeSuave, 0x2419D3A2, 0x1F19D3A2);
    linha("ambar", &Cores::ambar, 0xFFF5B84B, 0xFFB7791F);
    linha("ambarSuave", &Cores::ambarSuave, 0x24F5B84B, 0x24F5AA28);
    linha("vermelho", &Cores::vermelho, 0xFFFF7A7F, 0xFFD23A3A);
    linha("vermelhoSuave", &Cores::vermelhoSuave, 0x21FF5A5F, 0x1AE5484D);
    linha("azul", &Cores::azul, 0xFF6FA3FF, 0xFF2F7BFF);
    linha("azulSuave", &Cores::azulSuave, 0x216FA3FF, 0x1A2F7BFF);
    linha("destaque", &Cores::destaque, 0xFF6FA3FF, 0xFF2F7BFF);
}

void TestCores::paletas() {
    QFETCH(Campo, campo);
    QFETCH(QRgb, escuro);
    QFETCH(QRgb, claro);
    // Compared as hex text, so a failure reads like the table.
    QCOMPARE(QString::number((Cores::escuras().*campo).rgba(), 16), QString::number(escuro, 16));
    // rgba() keeps the alpha byte; rgb() would report every colour as opaque and the soft tones
    // would never match.
    QCOMPARE(QString::number((Cores::claras().*campo).rgba(), 16), QString::number(claro, 16));
    QVERIFY(Cores::escuras().escuro);
    QVERIFY(!Cores::claras().escuro);
}

void TestCores::aparencia_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("desktopClaro");
    QTest::addColumn<bool>("claras");
    // The desktop is set against the choice in the two fixed rows, so code that followed the
    // desktop would fail both.
    QTest::newRow("escuro") << u"escuro"_s << true << false;
    QTest::newRow("claro") << u"claro"_s << false << true;
    QTest::newRow("sistema claro") << u"sistema"_s << true << true;
    QTest::newRow("sistema escuro") << u"sistema"_s << false << false;
}

void TestCores::aparencia() {
    QFETCH(QString, nome);
    QFETCH(bool, desktopClaro);
    QFETCH(bool, claras);
    const std::optional<Aparencia> a = aparenciaDeNome(nome);
    // Stops the test before the empty optional is dereferenced below.
    QVERIFY(a);
    QCOMPARE(nomeDaAparencia(*a), nome);
    const Cores& esperadas = claras ? Cores::claras() : Cores::escuras();
    // Addresses are compared, not colours: de() has to hand back the very palette object that
    // claras() or escuras() returns, not a copy.
    QCOMPARE(&Cores::de(*a, desktopClaro), &esperadas);
    // Names match by exact case.
    QVERIFY(!aparenciaDeNome(u"Escuro"_s));
}

QTEST_GUILESS_MAIN(TestCores)
#include "test_cores.moc"
