// Version numbers: what text reads as a version, the two text forms, and the comparison
// that decides whether an offer is newer.
#include "atualizacao/versao.h"

#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Runs text through Versao::doTexto, then checks what comes back: the parsed value, its two
// written forms and its order against another version. The _data slots fill tables whose rows Qt
// Test feeds, one at a time, to the slot of the same name, so a new case is normally just a new
// row. The slots share no state. The last slot builds versions from numbers instead of text and
// uses them as set keys.
class TestVersao : public QObject {
    Q_OBJECT
private slots:
    void doTexto_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("lida"); // completa, or "nenhuma"

        QTest::newRow("V maiusculo e dois numeros") << u"V1.2"_s << u"1.2.0"_s;
        QTest::newRow("build com mais") << u"1.2.3+45"_s << u"1.2.3+45"_s;
        // A minus is accepted before the build number, but the full form writes a plus: 1.2.3-45
        // comes back as 1.2.3+45.
        QTest::newRow("build com menos") << u"1.2.3-45"_s << u"1.2.3+45"_s;
        // Blanks are dropped at the two ends and nowhere else, so one before the build spoils the
        // whole text.
        QTest::newRow("build depois de branco") << u"1.2.3 45"_s << u"nenhuma"_s;
        QTest::newRow("dois numeros e build") << u"1.2+7"_s << u"1.2.0+7"_s;
        QTest::newRow("um numero") << u"1"_s << u"1.0.0"_s;
        QTest::newRow("brancos em volta") << u" 1.2.3 \t"_s << u"1.2.3"_s;
        QTest::newRow("v minusculo") << u"v2"_s << u"2.0.0"_s;
        QTest::newRow("V2.0.0") << u"V2.0.0"_s << u"2.0.0"_s;
        QTest::newRow("quatro numeros") << u"1.2.3.4"_s << u"nenhuma"_s;
        QTest::newRow("palavra depois") << u"1.2.3 beta"_s << u"nenhuma"_s;
        QTest::newRow("vazio") << u""_s << u"nenhuma"_s;
        QTest::newRow("so brancos") << u"  "_s << u"nenhuma"_s;
        QTest::newRow("mais sem build") << u"1.2.3+"_s << u"nenhuma"_s;
        QTest::newRow("dois vs") << u"vv1"_s << u"nenhuma"_s;
        QTest::newRow("sinal na frente") << u"-1.2"_s << u"nenhuma"_s;
        // A group too large for 64 bits reads as 0 and the other groups keep their values, hence
        // 1.0.3 rather than a refusal.
        QTest::newRow("grupo de 20 digitos") << u"1.99999999999999999999.3"_s << u"1.0.3"_s;
        // A build that overflows counts as no build at all: the full form has no plus.
        QTest::newRow("build de 20 digitos") << u"1.2.3+99999999999999999999"_s << u"1.2.3"_s;
        // The largest signed 64-bit value still reads exactly; it marks the edge of the two rows
        // above.
        QTest::newRow("maior de 64 bits cabe")
            << u"9223372036854775807"_s << u"9223372036854775807.0.0"_s;
        // Decimal digits outside ASCII are refused, although QChar::isDigit would accept them.
        QTest::newRow("digitos arabes") << u"\u0661.\u0662"_s << u"nenhuma"_s;
    }
    void doTexto() {
        QFETCH(QString, texto);
        QFETCH(QString, lida);
        const std::optional<Versao> v = Versao::doTexto(texto);
        QCOMPARE(v ? v->completa() : u"nenhuma"_s, lida);
    }

    void nenhumTextoNenhumaVersao() { QVERIFY(!Versao::doTexto(std::nullopt)); }

    void textos_data() {
        QTest::addColumn<QString>("lida");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("completa");
        QTest::newRow("com build") << u"1.4.0+37"_s << u"1.4.0"_s << u"1.4.0+37"_s;
        QTest::newRow("dois numeros") << u"1.2"_s << u"1.2.0"_s << u"1.2.0"_s;
    }
    void textos() {
        QFETCH(QString, lida);
        QFETCH(QString, texto);
        QFETCH(QString, completa);
        const std::optional<Versao> v = Versao::doTexto(lida);
        // A failed QVERIFY leaves the slot, so the dereferences below run only when there is a
        // value.
        QVERIFY(v);
        QCOMPARE(v->texto(), texto);
        QCOMPARE(v->completa(), completa);
        QString escrita;
        QDebug(&escrita).nospace() << *v;
        QCOMPARE(escrita, completa);
    }

    void comparar_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aMaisNova");
        QTest::addColumn<bool>("bMaisNova");
        QTest::addColumn<bool>("iguais");
        QTest::newRow("build maior") << u"1.4.0+38"_s << u"1.4.0+37"_s << true << false << false;
        // With a build on one side only, neither version is newer, yet they are not equal either.
        // "Not newer" must not be read as "the same".
        QTest::newRow("build de um lado so")
            << u"1.4.0+38"_s << u"1.4.0"_s << false << false << false;
        QTest::newRow("numerico, nao texto") << u"1.10.0"_s << u"1.9.0"_s << true << false << false;
        QTest::newRow("maior vence o resto")
            << u"2.0.0"_s << u"1.99.99"_s << true << false << false;
        // The build is compared last: patch 1 beats patch 0 even against build 99.
        QTest::newRow("patch") << u"1.4.1"_s << u"1.4.0+99"_s << true << false << false;
        QTest::newRow("mesma") << u"v1.4"_s << u"1.4.0"_s << false << false << true;
        QTest::newRow("mesmo build") << u"1.4.0+7"_s << u"1.4.0-7"_s << false << false << true;
    }
    void comparar() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aMaisNova);
        QFETCH(bool, bMaisNova);
        QFETCH(bool, iguais);
        // The optional is dereferenced unchecked, so the texts in this table must be ones that
        // doTexto accepts.
        const Versao va = *Versao::doTexto(a);
        const Versao vb = *Versao::doTexto(b);
        QCOMPARE(va.maisNovaQue(vb), aMaisNova);
        QCOMPARE(vb.maisNovaQue(va), bMaisNova);
        QCOMPARE(va == vb, iguais);
        // Equal values must hash alike under the same seed, or QSet would keep both. Unequal ones
        // may collide, so nothing is asked of them.
        if (iguais)
            QCOMPARE(qHash(va, 7), qHash(vb, 7));
    }

    // The hash takes every number, so versions that differ only in one land apart.
    void hashDeTodosOsNumeros() {
        // Six entries, of which the first and the last are equal, leave five in the set.
        const QSet<Versao> versoes{Versao(1, 4, 0), Versao(1, 4, 0, 38), Versao(1, 4, 1),
                                   Versao(1, 5, 0), Versao(2, 4, 0),     Versao(1, 4, 0)};
        QCOMPARE(versoes.size(), 5);
        QVERIFY(versoes.contains(Versao(1, 4, 0, 38)));
        QVERIFY(!versoes.contains(Versao(1, 4, 0, 37)));
        QCOMPARE(Versao(), Versao(0, 0, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestVersao)
#include "test_versao.moc"
