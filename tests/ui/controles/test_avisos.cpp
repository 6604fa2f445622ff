// ctest-labels: ui
// Notices, confirmation and copying: one notice at a time with its own full time, an error
// notice twice as long, nothing without a notice host, the copy notice only while its caller
// lives, and the answers of the confirmation drawn inside the window.
#include "base/costuras.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/fontes.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A window with a notice host (or none) and a view inside it that calls the helpers.
struct Janela {
    AmbienteTeste amb;
    std::unique_ptr<Tema> janela = std::make_unique<Tema>(Cores::claras());
    HospedeDeAvisos* hospede = nullptr;
    QWidget* vista = new QWidget(janela.get());

    explicit Janela(bool comHospede = true) {
        janela->resize(640, 420);
        vista->setGeometry(200, 150, 100, 60);
        if (comHospede)
            hospede = new HospedeDeAvisos(janela.get());
        janela->show();
    }
    ~Janela() { janela.reset(); }

    QList<Botao*> botoes() const { return janela->findChildren<Botao*>(); }
    Botao* botao(const QString& texto) const {
        for (Botao* b : botoes())
            if (b->text() == texto)
                return b;
        return nullptr;
    }
};

QString estadoDe(const HospedeDeAvisos* h) {
    return h->avisoAtual() ? u"showing \"%1\", %2 ms left"_s.arg(h->avisoAtual()->text())
                                 .arg(h->restante().count())
                           : u"no notice"_s;
}

} // namespace

class TestAvisos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void avisoNaJanela();
    void segundoTiraOPrimeiro();
    void duracoes_data();
    void duracoes();
    void someSozinho();
    void semHospedeNada();
    void achadoDeUmaJanelaPorCima();
    void copiar();
    void copiarDepoisQueOChamadorSaiu();
    void confirmar_data();
    void confirmar();
    void confirmarComAJanelaFechada();
    void textoDeForaESimples();
    void pendentesUmDeCadaVez();
};

void TestAvisos::avisoNaJanela() {
    Janela j;
    Avisos::mostrar(j.vista, u"Projeto salvo"_s);
    QLabel* aviso = j.hospede->avisoAtual();
    QVERIFY(aviso);
    QCOMPARE(aviso->text(), u"Projeto salvo"_s);
    QVERIFY(aviso->isVisible());
    // At the bottom of the window, centred.
    const QRect onde = aviso->geometry();
    QVERIFY2(onde.bottom() > j.janela->height() - 60 && onde.bottom() < j.janela->height(),
             qPrintable(u"%1..%2"_s.arg(onde.top()).arg(onde.bottom())));
    QVERIFY(std::abs(onde.center().x() - j.janela->width() / 2) <= 2);
    // It lets the mouse through to the window.
    QVERIFY(j.hospede->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestAvisos::segundoTiraOPrimeiro() {
    Janela j;
    costuras().duracaoDoAviso = 2s;
    Avisos::mostrar(j.vista, u"primeiro"_s);
    QPointer<QLabel> primeiro = j.hospede->avisoAtual();
    // More than half the first one's time goes by.
    QTest::qWait(1100);
    Avisos::mostrar(j.vista, u"segundo"_s);
    QVERIFY(!primeiro);
    QCOMPARE(j.hospede->findChildren<QLabel*>().size(), 1);
    QCOMPARE(j.hospede->avisoAtual()->text(), u"segundo"_s);
    // Its own time, not what was left of the first one's.
    QVERIFY2(j.hospede->restante() > 1s, qPrintable(estadoDe(j.hospede)));
}

void TestAvisos::duracoes_data() {
    QTest::addColumn<bool>("erro");
    QTest::addColumn<int>("duracao"); // ms
    QTest::newRow("comum") << false << 3000;
    QTest::newRow("erro") << true << 6000;
}

// The real times, read as soon as the notice shows. A coarse timer may end up to 5 % early or
// late, and the time spent showing it is allowed for: a loaded machine does not fail it, a
// wrong duration does.
void TestAvisos::duracoes() {
    QFETCH(bool, erro);
    QFETCH(int, duracao);
    Janela j;
    QElapsedTimer relogio;
    relogio.start();
    Avisos::mostrar(j.vista, u"aviso"_s, erro);
    const qint64 resta = j.hospede->restante().count();
    const qint64 passou = relogio.elapsed();
    const qint64 minimo = duracao * 95 / 100 - passou - 1;
    const qint64 maximo = duracao * 105 / 100 + 1;
    QVERIFY2(resta >= minimo && resta <= maximo,
             qPrintable(u"%1 ms after showing it: %2, expected %3..%4 ms left"_s.arg(passou)
                            .arg(estadoDe(j.hospede))
                            .arg(minimo)
                            .arg(maximo)));
}

void TestAvisos::someSozinho() {
    Janela j;
    costuras().duracaoDoAviso = 100ms;
    Avisos::mostrar(j.vista, u"logo some"_s);
    QVERIFY(j.hospede->avisoAtual());
    TV_ESPERAR(!j.hospede->avisoAtual(), 10000, estadoDe(j.hospede));
    TV_ESPERAR(j.hospede->findChildren<QLabel*>().isEmpty(), 10000, u"a label is left"_s);
}

void TestAvisos::semHospedeNada() {
    Janela j(/*comHospede=*/false);
    const int antes = j.janela->findChildren<QWidget*>().size();
    Avisos::mostrar(j.vista, u"ninguém vê"_s, true);
    Avisos::mostrar(nullptr, u"nem este"_s);
    aguardar(::copiar(j.vista, u"copiado sem aviso"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"copiado sem aviso"_s);
    QCoreApplication::processEvents();
    QCOMPARE(j.janela->findChildren<QWidget*>().size(), antes);
}

// A view in a popup window (a menu) reaches the host of the window beneath it.
void TestAvisos::achadoDeUmaJanelaPorCima() {
    Janela j;
    auto* seletor = new SeletorMenu(
        {.valor = u"a"_s, .itens = {{u"a"_s, u"A"_s, u"a"_s, {}}}, .aoMudar = [](auto) {}},
        j.janela.get());
    seletor->show();
    QWidget* menu = seletor->abrir();
    QVERIFY(menu->isWindow());
    QCOMPARE(HospedeDeAvisos::de(menu), j.hospede);
    menu->close();
}

void TestAvisos::copiar() {
    Janela j;
    aguardar(::copiar(j.vista, u"https://exemplo.com/app"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"https://exemplo.com/app"_s);
    QVERIFY(j.hospede->avisoAtual());
    QCOMPARE(j.hospede->avisoAtual()->text(), T::x(u"copiado"_s));
    // Not as an error.
    QVERIFY2(j.hospede->restante() <= costuras().duracaoDoAviso + 200ms,
             qPrintable(estadoDe(j.hospede)));
}

void TestAvisos::copiarDepoisQueOChamadorSaiu() {
    Janela j;
    QGuiApplication::clipboard()->clear();
    QCoro::Task<> tarefa = ::copiar(j.vista, u"segredo nenhum"_s);
    delete j.vista;
    aguardar(std::move(tarefa));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"segredo nenhum"_s);
    QVERIFY2(!j.hospede->avisoAtual(), qPrintable(estadoDe(j.hospede)));
}

void TestAvisos::confirmar_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("perigo");
    QTest::addColumn<bool>("esperado");
    QTest::newRow("ação") << u"acao"_s << false << true;
    QTest::newRow("ação, perigo") << u"acao"_s << true << true;
    QTest::newRow("cancelar") << u"cancelar"_s << false << false;
    QTest::newRow("cancelar, perigo") << u"cancelar"_s << true << false;
    QTest::newRow("Escape") << u"escape"_s << false << false;
    QTest::newRow("clique fora") << u"fora"_s << true << false;
    QTest::newRow("clique no diálogo") << u"dentro"_s << false << true;
}

void TestAvisos::confirmar() {
    QFETCH(QString, como);
    QFETCH(bool, perigo);
    QFETCH(bool, esperado);
    Janela j(false);
    QVERIFY(QTest::qWaitForWindowExposed(j.janela.get()));
    QCoro::Task<bool> tarefa =
        ::confirmar(j.vista, u"Apagar"_s, u"Some para sempre."_s, u"Apagar?"_s, perigo);
    QCOMPARE(j.botoes().size(), 2);
    Botao* acao = j.botao(u"Apagar"_s);
    Botao* cancelar = j.botao(T::x(u"cancelar"_s));
    QVERIFY(acao && cancelar);
    QCOMPARE(acao->tipo(), perigo ? TipoBotao::perigo : TipoBotao::primario);
    QCOMPARE(cancelar->tipo(), TipoBotao::fantasma);
    // The backdrop covers the window: the corner is its own.
    QWidget* fundo = j.janela->childAt(3, 3);
    QVERIFY(fundo);
    QCOMPARE(fundo->geometry(), j.janela->rect());

    if (como == u"acao"_s) {
        QTest::mouseClick(acao, Qt::LeftButton, {}, acao->rect().center());
    } else if (como == u"cancelar"_s) {
        QTest::mouseClick(cancelar, Qt::LeftButton, {}, cancelar->rect().center());
    } else if (como == u"escape"_s) {
        QTest::keyClick(fundo, Qt::Key_Escape);
    } else if (como == u"fora"_s) {
        QTest::mouseClick(fundo, Qt::LeftButton, {}, QPoint(3, 3));
    } else {
        // A click on the dialog's panel changes nothing; then the action answers.
        QWidget* painel = acao->parentWidget();
        QTest::mouseClick(painel, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!tarefa.isReady());
        QTest::mouseClick(acao, Qt::LeftButton, {}, acao->rect().center());
    }
    QCOMPARE(aguardar(std::move(tarefa)), esperado);
    TV_ESPERAR(j.botoes().isEmpty(), 5000, u"the dialog stays"_s);
}

void TestAvisos::confirmarComAJanelaFechada() {
    Janela j(false);
    QCoro::Task<bool> tarefa = ::confirmar(j.vista, u"Sair"_s, u"Tem certeza?"_s, u"Sair"_s);
    j.janela.reset();
    QCOMPARE(aguardar(std::move(tarefa)), false);
}

void TestAvisos::textoDeForaESimples() {
    const QString s = u"<b>x</b><img src=y>"_s;
    Janela j;
    Avisos::mostrar(j.vista, s);
    QCOMPARE(j.hospede->avisoAtual()->text(), s);
    QCOMPARE(j.hospede->avisoAtual()->textFormat(), Qt::PlainText);

    QCoro::Task<bool> tarefa = ::confirmar(j.vista, s, s + u"1"_s, s + u"2"_s);
    QVERIFY(j.botao(s));
    int rotulos = 0;
    for (QLabel* l : j.janela->findChildren<QLabel*>()) {
        if (l->text() == s + u"1"_s || l->text() == s + u"2"_s) {
            QCOMPARE(l->textFormat(), Qt::PlainText);
            ++rotulos;
        }
    }
    QCOMPARE(rotulos, 2);
    QTest::keyClick(j.janela->childAt(3, 3), Qt::Key_Escape);
    QCOMPARE(aguardar(std::move(tarefa)), false);
}

// Notices raised below the views show in the root's window one after another, each for its
// whole time, never over another view's notice, and only while the root is visible.
void TestAvisos::pendentesUmDeCadaVez() {
    Janela j;
    costuras().duracaoDoAviso = 300ms;
    costuras().duracaoDoAvisoDeErro = 300ms;
    AvisosPendentes& fila = AvisosPendentes::eu();
    fila.esvaziar();
    fila.publicar({.chave = u"copiado"_s});
    fila.publicar({.chave = u"aviso_preferencias_danificadas"_s,
                   .valores = {{u"copia"_s, u"/tmp/preferencias.ini.ilegivel-1"_s}},
                   .erro = true});
    seguirAvisosPendentes(j.janela.get());
    seguirAvisosPendentes(j.janela.get());
    const auto texto = [&] {
        return j.hospede->avisoAtual() ? j.hospede->avisoAtual()->text() : QString();
    };
    TV_ESPERAR(texto() == T::x(u"copiado"_s), 10000, estadoDe(j.hospede));
    QCOMPARE(fila.fila().size(), 1);

    // Another view's notice takes the place; the queued one waits for it to go.
    costuras().duracaoDoAviso = 1500ms;
    Avisos::mostrar(j.vista, u"de outra tela"_s);
    QTest::qWait(50);
    QCOMPARE(texto(), u"de outra tela"_s);
    QCOMPARE(fila.fila().size(), 1);
    const QString danificado = T::x(u"aviso_preferencias_danificadas"_s,
                                    {{u"copia"_s, u"/tmp/preferencias.ini.ilegivel-1"_s}});
    QVERIFY(danificado.contains(u"/tmp/preferencias.ini.ilegivel-1"_s));
    TV_ESPERAR(texto() == danificado, 10000, estadoDe(j.hospede));
    QVERIFY(fila.fila().isEmpty());
    TV_ESPERAR(!j.hospede->avisoAtual(), 10000, estadoDe(j.hospede));

    // Raised while the root is hidden: shown when it shows again.
    j.janela->hide();
    fila.publicar({.chave = u"copiado"_s});
    QTest::qWait(50);
    QCOMPARE(fila.fila().size(), 1);
    QVERIFY(!j.hospede->avisoAtual());
    j.janela->show();
    TV_ESPERAR(texto() == T::x(u"copiado"_s), 10000, estadoDe(j.hospede));
    QVERIFY(fila.fila().isEmpty());
}

QTEST_MAIN(TestAvisos)
#include "test_avisos.moc"
