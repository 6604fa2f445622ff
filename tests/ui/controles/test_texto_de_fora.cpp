// ctest-labels: ui
// Names and tooltips fed by outside text: a hostile name shows as itself, on one line, in the
// order it was written; a tooltip never turns into markup.
#include "ui/controles/texto_de_fora.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// What Qt's tooltip label would show for `dica`: rich when Qt::mightBeRichText says so, as
// QLabel's automatic format decides. `imagens` counts the pictures it would load.
QString mostradoNaDica(const QString& dica, int& imagens) {
    QTextDocument doc;
    if (Qt::mightBeRichText(dica))
        doc.setHtml(dica);
    else
        doc.setPlainText(dica);
    imagens = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                ++imagens;
    return doc.toPlainText();
}

} // namespace

class TestTextoDeFora : public QObject {
    Q_OBJECT
private slots:
    void nomeParaMostrar_data();
    void nomeParaMostrar();
    void dicaComoTexto_data();
    void dicaComoTexto();
};

void TestTextoDeFora::nomeParaMostrar_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("comum") << u"Loja da Ana"_s << u"Loja da Ana"_s;
    QTest::newRow("acentos e emoji") << u"Café ☕ — ação"_s << u"Café ☕ — ação"_s;
    QTest::newRow("hebraico fica") << u"חנות 2"_s << u"חנות 2"_s;
    QTest::newRow("marcação fica como texto")
        << u"<b>x</b> & <img src=a>"_s << u"<b>x</b> & <img src=a>"_s;
    QTest::newRow("inversão da direção") << u"foto\u202Egnp.exe"_s << u"fotognp.exe"_s;
    QTest::newRow("encaixe e isolamento")
        << u"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i"_s << u"abcdefghi"_s;
    QTest::newRow("marcas de direção") << u"x\u200Ey\u200Fz\u061Cw"_s << u"xyzw"_s;
    QTest::newRow("quebra de linha") << u"Loja\nNova"_s << u"Loja Nova"_s;
    QTest::newRow("CRLF e tabs viram um espaço") << u"a\r\n\tb"_s << u"a b"_s;
    QTest::newRow("separadores Unicode") << u"a\u2028b\u2029c\u0085d"_s << u"a b c d"_s;
    QTest::newRow("NUL e ESC") << u"a\u0000b\u001B[31mc"_s << u"a b [31mc"_s;
    QTest::newRow("quebra e inversão juntas") << u"x\n\u202E\ny"_s << u"x y"_s;
    QTest::newRow("vazio") << QString() << QString();
}

void TestTextoDeFora::nomeParaMostrar() {
    QFETCH(QString, nome);
    QFETCH(QString, mostrado);
    const QString r = ::nomeParaMostrar(nome);
    QCOMPARE(r, mostrado);
    // Drawn on one line: a single layout line wide enough for all of it.
    QTextLayout layout(r);
    layout.beginLayout();
    int linhas = 0;
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(1e6);
        ++linhas;
    }
    layout.endLayout();
    QVERIFY2(linhas <= 1, qPrintable(QString::number(linhas)));
}

void TestTextoDeFora::dicaComoTexto_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("igual"); // an ordinary text comes back unchanged
    QTest::newRow("comum") << u"Ver maior: Neon"_s << true;
    QTest::newRow("símbolos soltos") << u"a & c > d"_s << true;
    // Qt takes "< b" for the start of a tag: escaped, it still reads as written.
    QTest::newRow("menor que e espaço") << u"a < b & c > d"_s << false;
    QTest::newRow("imagem local") << u"Ver maior: <img src=\"file:///etc/x.png\">"_s << false;
    QTest::newRow("negrito") << u"<b>Neon</b>"_s << false;
    QTest::newRow("qt no início") << u"<qt>oi</qt>"_s << false;
    QTest::newRow("entidade") << u"<i>&amp;</i>"_s << false;
}

void TestTextoDeFora::dicaComoTexto() {
    QFETCH(QString, texto);
    QFETCH(bool, igual);
    const QString dica = ::dicaComoTexto(texto);
    QCOMPARE(dica == texto, igual);
    int imagens = -1;
    QCOMPARE(mostradoNaDica(dica, imagens), texto);
    QCOMPARE(imagens, 0);
}

QTEST_MAIN(TestTextoDeFora)
#include "test_texto_de_fora.moc"
