// ctest-labels: plataforma
// The window channel with its handler where the active window cannot be known (offscreen):
// the arguments' defaults, the raise only on an explicit false, and the client's reading of
// every kind of answer.
#include "plataforma/canal_da_janela.h"
#include "plataforma/janela.h"
#include "support/esperar.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <memory>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

// Makes the type known to Qt's meta-type system, as trazerParaFrente_data uses it as a column and
// QFETCH reads it back.
Q_DECLARE_METATYPE(RespostaDoCanal)

namespace {

// Turns an answer into one text so that a single string column can cover every kind. No handler at
// all and a handler's empty answer give different texts, and an error keeps its message.
QString descrever(const std::optional<RespostaDoCanal>& r) {
    if (!r)
        return u"sem manipulador"_s;
    switch (r->tipo) {
    case RespostaDoCanal::Tipo::valor:
        return r->valor ? u"true"_s : u"false"_s;
    case RespostaDoCanal::Tipo::vazia:
        return u"vazia"_s;
    case RespostaDoCanal::Tipo::naoImplementada:
        return u"nao implementada"_s;
    case RespostaDoCanal::Tipo::erro:
        return u"erro "_s + r->erro;
    }
    return {};
}

} // namespace

// The two ends of the channel are tested apart. The manipulador tests install the real handler
// with Janela::servir and call CanalDaJanela::invocar directly, while the trazerParaFrente tests
// register a fake handler and look at what the client makes of its answer. The registered handler
// is state shared by all tests, so it is cleared after each one.
class TestJanela : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void manipulador_data();
    void manipulador();
    void janelaQueSeFoiAindaRespondeTrue();
    void trazerParaFrente_data();
    void trazerParaFrente();
    void falhaDoManipuladorChegaAQuemChamou();
};

// Runs after each data row too. Otherwise the "sem lançador" row could find an earlier handler,
// and the lambda in trazerParaFrente would stay registered while holding references to locals that
// are gone.
void TestJanela::cleanup() {
    CanalDaJanela::registrar({});
}

void TestJanela::manipulador_data() {
    QTest::addColumn<QString>("metodo");
    QTest::addColumn<QVariant>("argumentos");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<bool>("trouxe"); // the minimised window came back and is active

    const QVariant semNavegador = QVariantMap{{u"soSeNavegador"_s, true}};
    QTest::newRow("so com navegador") << u"frente"_s << semNavegador << u"false"_s << false;
    QTest::newRow("sempre") << u"frente"_s << QVariant(QVariantMap{{u"soSeNavegador"_s, false}})
                            << u"true"_s << true;
    QTest::newRow("hash com false")
        << u"frente"_s << QVariant(QVariantHash{{u"soSeNavegador"_s, false}}) << u"true"_s << true;
    QTest::newRow("sem argumentos") << u"frente"_s << QVariant() << u"false"_s << false;
    QTest::newRow("mapa vazio") << u"frente"_s << QVariant(QVariantMap{}) << u"false"_s << false;
    // QVariant would convert both the text "false" and the number 0 of the next row to false. The
    // expected answer shows that such values are not taken as an explicit false: only a real bool
    // is.
    QTest::newRow("flag em texto")
        << u"frente"_s << QVariant(QVariantMap{{u"soSeNavegador"_s, u"false"_s}}) << u"false"_s
        << false;
    QTest::newRow("flag em numero")
        << u"frente"_s << QVariant(QVariantMap{{u"soSeNavegador"_s, 0}}) << u"false"_s << false;
    QTest::newRow("argumento que nao e mapa")
        << u"frente"_s << QVariant(QVariantList{false}) << u"false"_s << false;
    QTest::newRow("navegadorNaFrente")
        << u"navegadorNaFrente"_s << QVariant() << u"false"_s << false;
    QTest::newRow("fechar") << u"fechar"_s << semNavegador << u"nao implementada"_s << false;
    // The arguments are those that raise the window under "frente", so only the capital letter can
    // be the cause of the different answer.
    QTest::newRow("caixa diferente")
        << u"Frente"_s << QVariant(QVariantMap{{u"soSeNavegador"_s, false}})
        << u"nao implementada"_s << false;
}

void TestJanela::manipulador() {
    QFETCH(QString, metodo);
    QFETCH(QVariant, argumentos);
    QFETCH(QString, resposta);
    QFETCH(bool, trouxe);

    // A second window holds the focus, which makes a raise visible as the focus moving from outra
    // to janela.
    QWindow outra;
    outra.resize(200, 100);
    outra.show();
    QWindow janela;
    janela.resize(400, 300);
    janela.show();
    janela.showMinimized();
    outra.requestActivate();
    // Both starting states are awaited before the call. If janela still had the focus or were not
    // yet minimised, the checks further down would say nothing about the handler.
    TV_ESPERAR(QGuiApplication::focusWindow() == &outra, 5000, u"the other window is not active"_s);
    TV_ESPERAR(janela.windowStates() & Qt::WindowMinimized, 5000, u"not minimised"_s);

    Janela::servir(&janela);
    QCOMPARE(descrever(CanalDaJanela::invocar(metodo, argumentos)), resposta);
    if (trouxe) {
        // The answer may arrive before the window system has acted, so the focus is awaited here
        // rather than compared at once.
        TV_ESPERAR(QGuiApplication::focusWindow() == &janela, 5000,
                   u"active: %1"_s.arg(QGuiApplication::focusWindow()
                                           ? QGuiApplication::focusWindow()->objectName()
                                           : u"none"_s));
        QVERIFY(!(janela.windowStates() & Qt::WindowMinimized));
    } else {
        // Whatever the handler posted has been delivered by now.
        QTest::qWait(100);
        QCOMPARE(QGuiApplication::focusWindow(), &outra);
        QVERIFY(janela.windowStates() & Qt::WindowMinimized);
    }
}

// The window is destroyed after servir has received its pointer, so the handler must cope with a
// window that is gone. Its true therefore does not prove that a window was raised.
void TestJanela::janelaQueSeFoiAindaRespondeTrue() {
    auto janela = std::make_unique<QWindow>();
    Janela::servir(janela.get());
    janela.reset();
    QCOMPARE(
        descrever(CanalDaJanela::invocar(u"frente"_s, QVariantMap{{u"soSeNavegador"_s, false}})),
        u"true"_s);
}

void TestJanela::trazerParaFrente_data() {
    QTest::addColumn<bool>("temManipulador");
    QTest::addColumn<RespostaDoCanal>("resposta");
    QTest::addColumn<bool>("esperado");
    // The answer column is not used in this row, since no handler is registered to return it.
    QTest::newRow("sem lançador") << false << RespostaDoCanal{} << false;
    QTest::newRow("true") << true << RespostaDoCanal::de(true) << true;
    QTest::newRow("false") << true << RespostaDoCanal::de(false) << false;
    QTest::newRow("vazia") << true << RespostaDoCanal{} << false;
    QTest::newRow("erro") << true << RespostaDoCanal::falha(u"quebrou"_s) << false;
    QTest::newRow("nao implementada") << true << RespostaDoCanal::naoImplementada() << false;
}

void TestJanela::trazerParaFrente() {
    QFETCH(bool, temManipulador);
    QFETCH(RespostaDoCanal, resposta);
    QFETCH(bool, esperado);
    QStringList chamadas;
    if (temManipulador) {
        CanalDaJanela::registrar([&](const QString& metodo, const QVariant& argumentos) {
            // Records the method and the flag as text. A bool true gives "frente true", while a
            // missing flag would give "frente " and fail the comparison below.
            chamadas << metodo + u' ' + argumentos.toMap().value(u"soSeNavegador"_s).toString();
            return resposta;
        });
    }
    QCOMPARE(aguardar(Janela::trazerParaFrente()), esperado);
    QCOMPARE(chamadas, temManipulador ? QStringList{u"frente true"_s} : QStringList{});
}

// An exception thrown by the handler differs from an answer made with falha: the latter becomes
// false in the table above, while this one must come out of the awaited task with its type kept.
void TestJanela::falhaDoManipuladorChegaAQuemChamou() {
    CanalDaJanela::registrar(
        [](const QString&, const QVariant&) -> RespostaDoCanal { throw std::runtime_error("x"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, aguardar(Janela::trazerParaFrente()));
}

QTEST_MAIN(TestJanela)
#include "test_janela.moc"
