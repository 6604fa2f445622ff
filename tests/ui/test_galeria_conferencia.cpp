// ctest-labels: ui
// The gallery's text checks on small views of their own: a text in the other palette's colour
// fails its contrast, the palette's own faint text is listed apart, a disabled control and a
// text under a dialog's backdrop are not read; a label too small for its text, a button whose
// label is elided and a text under another widget are cut, while a view that cuts its text by
// design, a text of the table that ends with an ellipsis and content scrolled out of sight are
// not.
#include "conferencia.h"
#include "nucleo/textos.h"
#include "support/esperar.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/recados/linha_extrato.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestGaleriaConferencia : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void razao_data();
    void razao();
    void achados_data();
    void achados();
};

namespace {

using Montar = std::function<void(QWidget* raiz, const Cores& c)>;

QLabel* rotulo(QWidget* pai, const QString& texto, const QColor& cor, int px = 14) {
    auto* l = new QLabel(texto, pai);
    l->setTextFormat(Qt::PlainText);
    QFont f(u"Geist"_s);
    f.setPixelSize(px);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
    l->adjustSize();
    return l;
}

// A line of text that clips its painter to the part exposed, as the block texts do, and
// `cortaAbaixoDe` px below its top too when set: a cut of its own.
class RecortaAoExposto : public QWidget {
public:
    explicit RecortaAoExposto(const QString& texto, int cortaAbaixoDe = 0)
        : m_texto(texto), m_corte(cortaAbaixoDe) {
        QFont f(u"Geist"_s);
        f.setPixelSize(14);
        setFont(f);
        setFixedHeight(24);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setClipRect(m_corte > 0 ? e->rect() & QRect(0, 0, width(), m_corte) : e->rect());
        p.setPen(Tema::de(this).texto);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_texto);
    }

private:
    QString m_texto;
    int m_corte;
};

// Twelve rows of 24 px in a scrolling view about 100 px high, scrolled so that its lower edge
// runs through the middle of the fifth row (and its upper one through the first).
void rolarAteMeioDeUmaLinha(QWidget* r, const std::function<QWidget*(int)>& linha) {
    auto* rolagem = new QScrollArea(r);
    rolagem->setGeometry(0, 0, 300, 100);
    auto* conteudo = new QWidget;
    auto* l = new QVBoxLayout(conteudo);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int i = 0; i < 12; ++i)
        l->addWidget(linha(i));
    rolagem->setWidget(conteudo);
    rolagem->setWidgetResizable(true);
    QCoreApplication::processEvents();
    rolagem->verticalScrollBar()->setValue(4 * 24 + 12 - rolagem->viewport()->height());
}

// The view built in a light palette holder of 400 x 200, shown offscreen and checked as the
// gallery checks its pictures: the findings as "kind: widget: detail".
QStringList conferir(const Montar& montar) {
    const Cores& c = Cores::claras();
    Tema raiz(c);
    raiz.setAutoFillBackground(true);
    raiz.setAttribute(Qt::WA_DontShowOnScreen);
    raiz.resize(400, 200);
    montar(&raiz, c);
    raiz.show();
    QCoreApplication::processEvents();
    const QImage foto = raiz.grab().toImage();
    QStringList r;
    for (const Achado& a : conferirTextos(&raiz, foto, c))
        r << (a.tipo == Achado::Tipo::contraste ? u"contraste"_s
              : a.tipo == Achado::Tipo::corte   ? u"corte"_s
                                                : u"paleta"_s) +
                 u": "_s + a.vista + u": "_s + a.detalhe;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Montar)

void TestGaleriaConferencia::initTestCase() {
    registrarFontes();
}

void TestGaleriaConferencia::razao_data() {
    QTest::addColumn<QRgb>("a");
    QTest::addColumn<QRgb>("b");
    QTest::addColumn<double>("razao");
    QTest::newRow("black on white") << qRgb(0, 0, 0) << qRgb(255, 255, 255) << 21.0;
    QTest::newRow("the same") << qRgb(90, 98, 117) << qRgb(90, 98, 117) << 1.0;
    // #777 on white, the classic just-below-AA grey.
    QTest::newRow("#777 on white") << qRgb(0x77, 0x77, 0x77) << qRgb(255, 255, 255) << 4.48;
    QTest::newRow("order does not matter") << qRgb(255, 255, 255) << qRgb(0x77, 0x77, 0x77) << 4.48;
}

void TestGaleriaConferencia::razao() {
    QFETCH(QRgb, a);
    QFETCH(QRgb, b);
    QFETCH(double, razao);
    QVERIFY2(std::abs(razaoDeContraste(a, b) - razao) < 0.01,
             qPrintable(QString::number(razaoDeContraste(a, b))));
}

void TestGaleriaConferencia::achados_data() {
    QTest::addColumn<Montar>("montar");
    // Each finding expected, as a pattern; none: nothing found.
    QTest::addColumn<QStringList>("esperados");

    QTest::newRow("the dark palette's text in the light one")
        << Montar([](QWidget* r, const Cores&) {
               rotulo(r, u"Publicado"_s, Cores::escuras().texto)->move(20, 20);
           })
        << QStringList{u"^contraste: QLabel \"Publicado\": 1\\.0\\d:1 < 4\\.5:1"_s};
    QTest::newRow("the palette's text") << Montar([](QWidget* r, const Cores& c) {
        rotulo(r, u"Publicado"_s, c.texto)->move(20, 20);
    }) << QStringList{};
    QTest::newRow("faint text: the palette's own pair, apart")
        << Montar(
               [](QWidget* r, const Cores& c) { rotulo(r, u"há 2 min"_s, c.texto3)->move(20, 20); })
        << QStringList{u"^paleta: QLabel \"há 2 min\""_s};
    QTest::newRow("large text needs 3:1") << Montar([](QWidget* r, const Cores&) {
        rotulo(r, u"Grande"_s, QColor(0x90, 0x90, 0x90), 22)->move(20, 20);
        rotulo(r, u"Pequeno"_s, QColor(0x90, 0x90, 0x90), 14)->move(20, 90);
    }) << QStringList{u"^contraste: QLabel \"Pequeno\""_s};
    QTest::newRow("a disabled control is exempt") << Montar([](QWidget* r, const Cores&) {
        rotulo(r, u"Desligado"_s, QColor(0xE0, 0xE0, 0xE0))->setEnabled(false);
    }) << QStringList{};
    QTest::newRow("under a dialog's backdrop") << Montar([](QWidget* r, const Cores&) {
        rotulo(r, u"Atrás"_s, QColor(0xE0, 0xE0, 0xE0))->move(20, 20);
        auto* fundo = new QWidget(r);
        fundo->setAutoFillBackground(true);
        QPalette p = fundo->palette();
        p.setColor(QPalette::Window, QColor(0, 0, 0, 120));
        fundo->setPalette(p);
        fundo->setGeometry(r->rect());
    }) << QStringList{};

    QTest::newRow("a label narrower than its text") << Montar([](QWidget* r, const Cores& c) {
        auto* l = rotulo(r, u"Esforço: automático"_s, c.texto);
        l->setGeometry(20, 20, 60, 24);
    }) << QStringList{u"^corte: QLabel \"Esforço: automático\": clipped: \\d+ px right"_s};
    QTest::newRow("a wrapped label lower than its lines") << Montar([](QWidget* r, const Cores& c) {
        auto* l = rotulo(r, u"Uma frase longa que quebra em várias linhas aqui"_s, c.texto);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(20, 20, 120, 24);
    }) << QStringList{u"^corte: QLabel \"que quebra em\": clipped: \\d+ px below"_s};
    QTest::newRow("a button whose label is elided") << Montar([](QWidget* r, const Cores&) {
        auto* b = new Botao({.texto = u"Perguntar sempre"_s, .aoTocar = [] {}}, r);
        b->setFixedWidth(90);
        b->move(20, 20);
    }) << QStringList{u"^corte: Botao \"Perg.*…\": elided"_s};
    QTest::newRow("a view that cuts by design") << Montar([](QWidget* r, const Cores&) {
        auto* t = new TextoCortado(r);
        t->setText(u"Um projeto com um nome comprido demais para caber"_s);
        t->setGeometry(20, 20, 120, 24);
    }) << QStringList{};
    QTest::newRow("a text of the table with its own ellipsis")
        << Montar([](QWidget* r, const Cores& c) {
               rotulo(r, T::x(u"entrar_esperando"_s), c.texto)->move(20, 20);
           })
        << QStringList{};
    QTest::newRow("covered by another widget") << Montar([](QWidget* r, const Cores& c) {
        rotulo(r, u"Máquina"_s, c.texto)->move(20, 20);
        auto* cartao = new QWidget(r);
        cartao->setObjectName(u"cartao"_s);
        cartao->setAutoFillBackground(true);
        cartao->setGeometry(40, 10, 100, 40);
    }) << QStringList{u"^corte: QLabel \"Máquina\": covered by QWidget#cartao"_s};
    QTest::newRow("scrolled out of sight") << Montar([](QWidget* r, const Cores& c) {
        auto* rolagem = new QScrollArea(r);
        rolagem->setGeometry(0, 0, 300, 100);
        auto* conteudo = new QWidget;
        auto* l = new QVBoxLayout(conteudo);
        for (int i = 0; i < 12; ++i)
            l->addWidget(rotulo(nullptr, u"Linha %1"_s.arg(i), c.texto));
        rolagem->setWidget(conteudo);
        rolagem->setWidgetResizable(true);
        QCoreApplication::processEvents();
        rolagem->verticalScrollBar()->setValue(37);
    }) << QStringList{};
    QTest::newRow("a row partly scrolled out, its painter clipped to what shows")
        << Montar([](QWidget* r, const Cores&) {
               rolarAteMeioDeUmaLinha(
                   r, [](int i) { return new RecortaAoExposto(u"Linha %1"_s.arg(i)); });
           })
        << QStringList{};
    QTest::newRow("a row whose painter cuts into what shows")
        << Montar([](QWidget* r, const Cores&) {
               rolarAteMeioDeUmaLinha(r, [](int i) {
                   return new RecortaAoExposto(u"Linha %1"_s.arg(i), i == 1 ? 12 : 0);
               });
           })
        << QStringList{u"^corte: QWidget in .*\"Linha 1\": clipped: \\d+ px below"_s};
}

void TestGaleriaConferencia::achados() {
    QFETCH(Montar, montar);
    QFETCH(QStringList, esperados);
    const QStringList achados = conferir(montar);
    QVERIFY2(achados.size() == esperados.size(), qPrintable(achados.join(u'\n')));
    for (int i = 0; i < esperados.size(); ++i)
        QVERIFY2(QRegularExpression(esperados[i]).match(achados[i]).hasMatch(),
                 qPrintable(achados[i] + u" !~ "_s + esperados[i]));
}

QTEST_MAIN(TestGaleriaConferencia)
#include "test_galeria_conferencia.moc"
