// The typing effect with the clock fixed and moved by hand: how much a run types and for how
// long, what it shares with the old text, reduced motion, repaints per change, characters
// outside the basic plane, and pictures of a run and of a text cut after two lines.
#include "base/relogio.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/tema.h"
#include "ui/conversa/texto_digitando.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

class TestTextoDigitando : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void baseDe_data();
    void baseDe();
    void corrida_data();
    void corrida();
    void semCorrida_data();
    void semCorrida();
    void animar_data();
    void animar();
    void repintaSoQuandoOVisivelMuda();
    void paraForaDeVista();
    void emojiNuncaPelaMetade();
    void figuraNoMeioDaCorrida();
    void cortaComReticenciasNaSegundaLinha();
};

namespace {
const QString kEmoji = u"\U0001F600"_s; // 😀, two UTF-16 units

// A palette holder following a reader of its own, with the view inside, shown offscreen.
struct Cena {
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    TextoDigitando* v = nullptr;

    Cena(const QString& texto, bool animar = false, bool reduzido = false,
         QSize tamanho = {300, 60}) {
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
        tema->resize(tamanho + QSize(20, 20));
        v = new TextoDigitando(texto, animar, tema.get());
        v->setGeometry(QRect(QPoint(10, 10), tamanho));
        tema->show();
    }
    ~Cena() { tema.reset(); }
};

QString estadoDe(const TextoDigitando& v) {
    return u"base=%1 digitados=%2 total=%3 duracao=%4 pronto=%5 visivel=\"%6\" quadros=%7"_s
        .arg(v.base())
        .arg(v.digitados())
        .arg(v.total())
        .arg(v.duracaoMs())
        .arg(v.pronto())
        .arg(v.visivel())
        .arg(v.quadros());
}

// Puts the fixed clock `ms` after `inicio` and waits until the ticker has read it (a stopped
// ticker has nothing to read).
bool irPara(const TextoDigitando& v, qint64 inicio, qint64 ms) {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(inicio + ms));
    const int antes = v.quadros();
    return esperarAte([&] { return v.pronto() || v.quadros() > antes; }, 20000);
}

// Pictures of the view are written where this variable points, for a person to look at.
void guardar(const QImage& imagem, const QString& nome) {
    const QString pasta = qEnvironmentVariable("TOLVENDO_IMAGENS_DOS_TESTES");
    if (!pasta.isEmpty())
        imagem.save(pasta + u'/' + nome + u".png"_s);
}

bool vermelho(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90;
}

// Far enough from the background to be ink.
bool tinta(QRgb p, QRgb fundo) {
    return qAbs(qGray(p) - qGray(fundo)) > 60;
}
} // namespace

void TestTextoDigitando::init() {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
}

void TestTextoDigitando::cleanup() {
    Relogio::soltar();
}

void TestTextoDigitando::baseDe_data() {
    QTest::addColumn<QString>("anterior");
    QTest::addColumn<QString>("novo");
    QTest::addColumn<int>("base");
    const QString longa = u"Lendo o arquivo src/componentes/Cabecalho.tsx para ver o menu"_s;
    QTest::newRow("antes vazio") << QString() << u"abc"_s << 0;
    QTest::newRow("cresce no fim") << u"Lendo"_s << u"Lendo arquivos"_s << 5;
    QTest::newRow("nada em comum") << u"Pensando"_s << u"Escrevendo"_s << 0;
    QTest::newRow("reticencias e cauda")
        << u"…"_s + longa.right(40) << longa + u" principal"_s << int(longa.size());
    QTest::newRow("so reticencias") << u"…"_s << u"…mais"_s << 0;
    QTest::newRow("cauda repetida: a ultima vez") << u"ab"_s << u"ab ab ab!"_s << 8;
    QTest::newRow("cauda de 40 apenas")
        << u"XXXX"_s + longa.right(40) << u"YY"_s + longa << int(longa.size() + 2);
}

void TestTextoDigitando::baseDe() {
    QFETCH(QString, anterior);
    QFETCH(QString, novo);
    QFETCH(int, base);
    QCOMPARE(TextoDigitando::baseDe(anterior, novo), base);
}

void TestTextoDigitando::corrida_data() {
    QTest::addColumn<QString>("anterior");
    QTest::addColumn<QString>("novo");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("duracaoMs");

    const QString passo = u"Escrevendo src/App.tsx"_s;
    const QString cem = QString(100, u'x');
    QTest::newRow("10 novos em 300 ms (o minimo)")
        << passo << passo + u"0123456789"_s << int(passo.size()) << 10 << 300;
    QTest::newRow("50 novos em 1400 ms")
        << passo << passo + QString(50, u'y') << int(passo.size()) << 50 << 1400;
    QTest::newRow("100 novos em 1800 ms (o maximo), nao 2800")
        << passo << passo + cem << int(passo.size()) << 100 << 1800;
    QTest::newRow("nada em comum: tudo")
        << u"Pensando"_s << passo << 0 << int(passo.size()) << int(passo.size()) * 28;
    const QString linha = u"npm run build > vite v5.0.0 building for production..."_s;
    QTest::newRow("reticencias e cauda: so o que segue")
        << u"…"_s + linha.right(40) << linha + u" done"_s << int(linha.size()) << 5 << 300;
}

void TestTextoDigitando::corrida() {
    QFETCH(QString, anterior);
    QFETCH(QString, novo);
    QFETCH(int, base);
    QFETCH(int, total);
    QFETCH(int, duracaoMs);
    Cena cena(anterior);
    TextoDigitando& v = *cena.v;
    QVERIFY(v.pronto());
    QCOMPARE(v.visivel(), anterior);

    const qint64 inicio = Relogio::epochMs();
    v.definirTexto(novo);
    QCOMPARE(v.base(), base);
    QCOMPARE(v.total(), total);
    QCOMPARE(v.duracaoMs(), duracaoMs);
    QVERIFY(!v.pronto());
    QCOMPARE(v.visivel(), novo.left(base));

    // Half the time: half the new characters, rounded up.
    QVERIFY2(irPara(v, inicio, duracaoMs / 2), qPrintable(estadoDe(v)));
    QCOMPARE(v.digitados(), (total + 1) / 2);
    QCOMPARE(v.visivel(), novo.left(base + (total + 1) / 2));
    // The last character waits for the run's last share of time.
    QVERIFY2(irPara(v, inicio, (total - 1) * duracaoMs / total), qPrintable(estadoDe(v)));
    QVERIFY2(!v.pronto() && v.digitados() == total - 1, qPrintable(estadoDe(v)));
    QVERIFY2(irPara(v, inicio, duracaoMs), qPrintable(estadoDe(v)));
    QVERIFY2(v.pronto(), qPrintable(estadoDe(v)));
    QCOMPARE(v.digitados(), total);
    QCOMPARE(v.visivel(), novo);
}

void TestTextoDigitando::semCorrida_data() {
    QTest::addColumn<QString>("anterior");
    QTest::addColumn<QString>("novo");
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("movimento reduzido") << u"Lendo"_s << u"Lendo o arquivo todo"_s << true;
    QTest::newRow("texto vazio") << u"Lendo"_s << QString() << false;
    QTest::newRow("o novo acaba na cauda do antigo") << u"ab"_s << u"abab"_s << false;
}

void TestTextoDigitando::semCorrida() {
    QFETCH(QString, anterior);
    QFETCH(QString, novo);
    QFETCH(bool, reduzido);
    Cena cena(anterior, false, reduzido);
    TextoDigitando& v = *cena.v;
    const int repinturas = v.repinturas();
    v.definirTexto(novo);
    QVERIFY2(v.pronto(), qPrintable(estadoDe(v)));
    QCOMPARE(v.visivel(), novo);
    QCOMPARE(v.repinturas(), repinturas + 1);
    // No ticker runs: time passing changes nothing.
    QCOMPARE(v.quadros(), 0);
    Relogio::avancar(5000);
    QTest::qWait(50);
    QCOMPARE(v.quadros(), 0);
}

void TestTextoDigitando::animar_data() {
    QTest::addColumn<bool>("animar");
    QTest::addColumn<bool>("reduzido");
    QTest::addColumn<bool>("digitaOPrimeiro");
    QTest::newRow("sem animar") << false << false << false;
    QTest::newRow("animar") << true << false << true;
    QTest::newRow("animar com movimento reduzido") << true << true << false;
}

void TestTextoDigitando::animar() {
    QFETCH(bool, animar);
    QFETCH(bool, reduzido);
    QFETCH(bool, digitaOPrimeiro);
    const QString primeiro = u"Pensando no pedido"_s;
    const qint64 inicio = Relogio::epochMs();
    Cena cena(primeiro, animar, reduzido);
    TextoDigitando& v = *cena.v;
    QVERIFY(QTest::qWaitForWindowExposed(cena.tema.get()));
    if (digitaOPrimeiro) {
        // The first frame shows the caret alone; the run starts after it.
        TV_ESPERAR(v.quadros() > 0, 20000, estadoDe(v));
        QCOMPARE(v.base(), 0);
        QCOMPARE(v.total(), int(primeiro.size()));
        QCOMPARE(v.visivel(), QString());
        QVERIFY2(irPara(v, inicio, v.duracaoMs()), qPrintable(estadoDe(v)));
    }
    QVERIFY2(v.pronto(), qPrintable(estadoDe(v)));
    QCOMPARE(v.visivel(), primeiro);

    // A later change is typed unless motion is reduced.
    const qint64 depois = Relogio::epochMs();
    v.definirTexto(primeiro + u" e no arquivo"_s);
    QCOMPARE(v.pronto(), reduzido);
    if (!reduzido) {
        QCOMPARE(v.visivel(), primeiro);
        QVERIFY2(irPara(v, depois, v.duracaoMs()), qPrintable(estadoDe(v)));
        QVERIFY(v.pronto());
    }
    QCOMPARE(v.visivel(), primeiro + u" e no arquivo"_s);
}

void TestTextoDigitando::repintaSoQuandoOVisivelMuda() {
    Cena cena(u"Rodando"_s);
    TextoDigitando& v = *cena.v;
    const qint64 inicio = Relogio::epochMs();
    v.definirTexto(u"Rodando npm test"_s); // 9 new characters in 300 ms
    const int aoComecar = v.repinturas();
    int mudancas = 0;
    int ultimo = int(v.visivel().size());
    for (int ms = 0; ms <= 300; ms += 7) {
        QVERIFY2(irPara(v, inicio, ms), qPrintable(estadoDe(v)));
        // Another tick at the same moment draws nothing new.
        const int repinturas = v.repinturas();
        QVERIFY2(irPara(v, inicio, ms), qPrintable(estadoDe(v)));
        QCOMPARE(v.repinturas(), repinturas);
        if (int(v.visivel().size()) != ultimo) {
            ++mudancas;
            ultimo = int(v.visivel().size());
        }
    }
    QVERIFY2(irPara(v, inicio, 300), qPrintable(estadoDe(v)));
    QVERIFY(v.pronto());
    // Every count was seen (each lasts 33 ms), and each cost one repaint; the caret leaves
    // with the last character.
    QCOMPARE(mudancas, 9);
    QCOMPARE(v.repinturas() - aoComecar, 9);
}

void TestTextoDigitando::emojiNuncaPelaMetade() {
    Cena cena{QString()};
    TextoDigitando& v = *cena.v;
    const QString texto = u"ab"_s + kEmoji + u"cd"_s + kEmoji + kEmoji; // 10 units, 300 ms
    const qint64 inicio = Relogio::epochMs();
    v.definirTexto(texto);
    QCOMPARE(v.total(), 10);
    int repinturas = v.repinturas();
    int ultimo = 0;
    bool cortariaNoMeio = false;
    for (int ms = 0; ms <= 300; ms += 5) {
        QVERIFY2(irPara(v, inicio, ms), qPrintable(estadoDe(v)));
        const QString visivel = v.visivel();
        QVERIFY2(visivel.isEmpty() || !visivel.back().isHighSurrogate(), qPrintable(estadoDe(v)));
        QVERIFY(texto.startsWith(visivel));
        cortariaNoMeio |= v.base() + v.digitados() != visivel.size();
        // Only a change of what is drawn repaints.
        if (int(visivel.size()) != ultimo || v.pronto())
            repinturas = v.repinturas();
        QCOMPARE(v.repinturas(), repinturas);
        ultimo = int(visivel.size());
    }
    QVERIFY(cortariaNoMeio); // some tick did land inside a pair
    QVERIFY(v.pronto());
    QCOMPARE(v.visivel(), texto);
}

void TestTextoDigitando::figuraNoMeioDaCorrida() {
    Cena cena(QString(), false, false, {360, 40});
    TextoDigitando& v = *cena.v;
    v.definirCorCursor(QColor(255, 0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(cena.tema.get()));
    const qint64 inicio = Relogio::epochMs();
    v.definirTexto(u"Escrevendo o arquivo principal"_s);
    QVERIFY2(irPara(v, inicio, v.duracaoMs() / 2), qPrintable(estadoDe(v)));
    QVERIFY(!v.pronto());
    // Through the holder, which paints the background the view is drawn on.
    const QImage meio = cena.tema->grab(v.geometry()).toImage();
    guardar(meio, u"texto_digitando_meio"_s);
    QVERIFY2(irPara(v, inicio, v.duracaoMs()), qPrintable(estadoDe(v)));
    const QImage fim = cena.tema->grab(v.geometry()).toImage();
    guardar(fim, u"texto_digitando_fim"_s);

    const QRgb fundo = cena.tema->palette().color(QPalette::Window).rgb();
    auto colunas = [&](const QImage& img, auto&& teste) {
        int menor = img.width(), maior = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (teste(img.pixel(x, y))) {
                    menor = std::min(menor, x);
                    maior = std::max(maior, x);
                }
        return std::pair{menor, maior};
    };
    const auto [cursorDe, cursorAte] = colunas(meio, vermelho);
    const auto [textoDe, textoAte] =
        colunas(meio, [&](QRgb p) { return tinta(p, fundo) && !vermelho(p); });
    const int textoInteiroAte = colunas(fim, [&](QRgb p) { return tinta(p, fundo); }).second;
    const QString visto = u"caret %1..%2, typed text %3..%4, whole text to %5"_s.arg(cursorDe)
                              .arg(cursorAte)
                              .arg(textoDe)
                              .arg(textoAte)
                              .arg(textoInteiroAte);
    // The typed half, then the caret right after it; the whole text reaches further, and
    // has no caret.
    QVERIFY2(textoAte >= 0 && cursorAte >= 0, qPrintable(visto));
    QVERIFY2(textoAte < cursorDe && cursorDe - textoAte < 12, qPrintable(visto));
    QVERIFY2(textoInteiroAte > cursorAte + 20, qPrintable(visto));
    QCOMPARE(colunas(fim, vermelho).second, -1);
}

void TestTextoDigitando::cortaComReticenciasNaSegundaLinha() {
    // Tall enough for four lines; only two may be used.
    Cena cena(QStringList(12, u"WHMW"_s).join(u' '), false, false, {220, 120});
    TextoDigitando& v = *cena.v;
    v.definirMaxLinhas(2);
    QVERIFY(v.pronto());
    QVERIFY(QTest::qWaitForWindowExposed(cena.tema.get()));
    const QImage img = cena.tema->grab(v.geometry()).toImage();
    guardar(img, u"texto_digitando_duas_linhas"_s);

    const QFontMetrics metricas(v.font());
    const int alturaDaLinha = metricas.height();
    const int altura = v.heightForWidth(220);
    QVERIFY2(qAbs(altura - 2 * alturaDaLinha) <= 1,
             qPrintable(u"%1 high, lines of %2"_s.arg(altura).arg(alturaDaLinha)));
    const QRgb fundo = cena.tema->palette().color(QPalette::Window).rgb();
    auto temTinta = [&](int x0, int x1, int y0, int y1) {
        for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
            for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
                if (tinta(img.pixel(x, y), fundo))
                    return true;
        return false;
    };
    QVERIFY(temTinta(0, img.width(), 0, alturaDaLinha));
    QVERIFY(temTinta(0, img.width(), alturaDaLinha, 2 * alturaDaLinha));
    QVERIFY2(!temTinta(0, img.width(), 2 * alturaDaLinha + 1, img.height()), "a third line");

    // The second line ends with "…": three dots on the baseline, where a letter W, H or M
    // would reach up to the cap height.
    int direita = -1;
    for (int x = img.width() - 1; x >= 0 && direita < 0; --x)
        if (temTinta(x, x + 1, alturaDaLinha, 2 * alturaDaLinha))
            direita = x;
    const int larguraDasReticencias = metricas.horizontalAdvance(QChar(0x2026));
    const int meioDaLinha = alturaDaLinha + metricas.ascent() / 2;
    const QString visto =
        u"ink ends at x=%1, \"…\" is %2 wide, line 2 spans y %3..%4"_s.arg(direita)
            .arg(larguraDasReticencias)
            .arg(alturaDaLinha)
            .arg(2 * alturaDaLinha);
    QVERIFY2(direita > 0, qPrintable(visto));
    QVERIFY2(
        !temTinta(direita - larguraDasReticencias * 2 / 3, direita + 1, alturaDaLinha, meioDaLinha),
        qPrintable(visto));
    QVERIFY2(temTinta(direita - larguraDasReticencias * 2 / 3, direita + 1, meioDaLinha,
                      2 * alturaDaLinha),
             qPrintable(visto));
}

// Out of sight (moved outside its window, as a step scrolled away is) the ticker stops at its
// next tick; the run is timed from its start, so once painted again it shows where it would be.
void TestTextoDigitando::paraForaDeVista() {
    Cena cena(u"Lendo"_s);
    TextoDigitando& v = *cena.v;
    QVERIFY(QTest::qWaitForWindowExposed(cena.tema.get()));
    const qint64 inicio = Relogio::epochMs();
    v.definirTexto(u"Lendo o arquivo principal"_s);
    QVERIFY2(irPara(v, inicio, 30), qPrintable(estadoDe(v)));
    QVERIFY(!v.pronto());

    v.move(1000, 10);
    QTest::qWait(100); // the tick that sees it out of sight stops the ticker
    const int parado = v.quadros();
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(inicio + 60));
    QTest::qWait(100);
    QCOMPARE(v.quadros(), parado);
    QVERIFY(!v.pronto());

    v.move(10, 10);
    QVERIFY2(irPara(v, inicio, v.duracaoMs()), qPrintable(estadoDe(v)));
    QVERIFY(v.pronto());
    QCOMPARE(v.visivel(), u"Lendo o arquivo principal"_s);
}

QTEST_MAIN(TestTextoDigitando)
#include "test_texto_digitando.moc"
