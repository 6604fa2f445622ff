// ctest-labels: base
#include "base/assincrono.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoroTimer>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Exercises the coroutine helpers: a completion that is set once, waiting for a process with a
// time limit, a race between several sources, and the count of tasks left running on their own.
// aguardar bridges the plain slots and the coroutines: it runs a task to its end and hands back
// its result or exception. The tests use real timers and processes, with expected winners far
// ahead of the losers. Tasks that lose a race go on into later tests, so a test that counts them
// first waits for those to end.
class TestAssincrono : public QObject {
    Q_OBJECT
private slots:
    void completadorRetomaPelaFilaENuncaDentroDeQuemConclui();
    void completadorPassaAFalhaEIgnoraOSegundoFim();
    void esperarProcesso_data();
    void esperarProcesso();
    void esperarProcessoApagadoNoMeio();
    void primeiroDe_data();
    void primeiroDe();
    void tarefaQuePerdeContinuaESeContaComoSolta();
    void aguardarSoltosDaLimite();
};

void TestAssincrono::completadorRetomaPelaFilaENuncaDentroDeQuemConclui() {
    Completador<int> c;
    bool dentro = false;
    std::optional<int> visto;
    bool vistoDentro = false;
    auto esperar = [&]() -> QCoro::Task<> {
        visto = co_await c;
        vistoDentro = dentro;
    };
    auto t = esperar();
    QVERIFY(!visto);
    // True just while concluir runs. The coroutine copies it on waking, so vistoDentro would show
    // a resumption made from inside that call.
    dentro = true;
    c.concluir(7);
    dentro = false;
    QVERIFY2(!visto, "resumed inside concluir");
    TV_ESPERAR(visto.has_value(), 5000, u"never resumed"_s);
    QCOMPARE(*visto, 7);
    QVERIFY(!vistoDentro);

    // Completed before anyone waits: no suspension at all.
    Completador<int> ja;
    ja.concluir(3);
    QCOMPARE(aguardar([](Completador<int> c) -> QCoro::Task<int> { co_return co_await c; }(ja)), 3);
}

void TestAssincrono::completadorPassaAFalhaEIgnoraOSegundoFim() {
    Completador<> c;
    c.falhar(std::make_exception_ptr(std::runtime_error("quebrou")));
    c.concluir(); // ignored: the failure came first
    // The stored failure comes out of co_await and through aguardar. Had the later concluir won,
    // nothing would be thrown.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             aguardar([](Completador<> c) -> QCoro::Task<> { co_await c; }(c)));
}

void TestAssincrono::esperarProcesso_data() {
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<int>("fase");
    QTest::addColumn<int>("limiteMs");
    QTest::addColumn<bool>("aTempo");
    QTest::addColumn<int>("estadoDepois");
    QTest::newRow("start") << u"sleep"_s << QStringList{u"30"_s} << int(FaseDoProcesso::inicio)
                           << 30000 << true << int(QProcess::Running);
    // The result says that the wait ended in time, not that the program ran: a failed start gives
    // true at once, with the process not running.
    QTest::newRow("failed start") << u"/nonexistent/program"_s << QStringList{}
                                  << int(FaseDoProcesso::inicio) << 30000 << true
                                  << int(QProcess::NotRunning);
    QTest::newRow("end") << u"true"_s << QStringList{} << int(FaseDoProcesso::fim) << 30000 << true
                         << int(QProcess::NotRunning);
    // Running out of time gives false and leaves the process alone, so it must still be running
    // afterwards.
    QTest::newRow("end out of time")
        << u"sleep"_s << QStringList{u"30"_s} << int(FaseDoProcesso::fim) << 100 << false
        << int(QProcess::Running);
}

void TestAssincrono::esperarProcesso() {
    QFETCH(QString, programa);
    QFETCH(QStringList, argumentos);
    QFETCH(int, fase);
    QFETCH(int, limiteMs);
    QFETCH(bool, aTempo);
    QFETCH(int, estadoDepois);
    QProcess p;
    p.start(programa, argumentos);
    const bool r = aguardar([](QProcess* p, int fase, int limiteMs) -> QCoro::Task<bool> {
        // Waits for the start first, so that the row's limit, 100 ms in one case, measures the
        // wait for the end and not the launch.
        if (fase == int(FaseDoProcesso::fim))
            co_await ::esperarProcesso(p, FaseDoProcesso::inicio, 30s);
        // The leading colons pick the free function; without them the name would find the test
        // slot.
        co_return co_await ::esperarProcesso(p, FaseDoProcesso(fase),
                                             std::chrono::milliseconds(limiteMs));
    }(&p, fase, limiteMs));
    QCOMPARE(r, aTempo);
    QCOMPARE(int(p.state()), estadoDepois);
    // Two of the rows leave a 30 second sleep running; it is ended here, before p goes out of
    // scope.
    p.kill();
    p.waitForFinished();
}

void TestAssincrono::esperarProcessoApagadoNoMeio() {
    auto* p = new QProcess;
    p->start(u"sleep"_s, {u"30"_s});
    QVERIFY(p->waitForStarted());
    // Fires from the event loop while the wait below is suspended, so the process ends and its
    // object is deleted under the waiter. The wait must still give true, and p is not to be used
    // after it.
    QTimer::singleShot(50, [p] {
        p->kill();
        p->waitForFinished();
        delete p;
    });
    QVERIFY(aguardar(::esperarProcesso(p, FaseDoProcesso::fim, 30s)));
}

void TestAssincrono::primeiroDe_data() {
    QTest::addColumn<int>("tarefaMs");  // the task's own length
    QTest::addColumn<int>("prazoMs");   // the race's time limit
    QTest::addColumn<int>("sinalMs");   // when the timer's signal fires (-1: never)
    QTest::addColumn<int>("cancelaMs"); // when the cancel comes (-1: never)
    QTest::addColumn<int>("vencedor");
    // Sources: 0 task, 1 time limit, 2 signal, 3 cancel.
    QTest::newRow("task first") << 10 << 3000 << -1 << -1 << 0;
    QTest::newRow("time limit first") << 3000 << 20 << -1 << -1 << 1;
    QTest::newRow("signal first") << 3000 << 3000 << 20 << -1 << 2;
    QTest::newRow("cancel first") << 3000 << 3000 << -1 << 20 << 3;
}

void TestAssincrono::primeiroDe() {
    QFETCH(int, tarefaMs);
    QFETCH(int, prazoMs);
    QFETCH(int, sinalMs);
    QFETCH(int, cancelaMs);
    QFETCH(int, vencedor);
    QTimer sinal;
    sinal.setSingleShot(true);
    auto corrida = [&]() -> QCoro::Task<std::pair<int, std::optional<int>>> {
        PrimeiroDe p;
        // The duration is a parameter, not a capture: the lambda is a temporary that dies with
        // this statement, while the task goes on and reads its own copy.
        auto desfecho = p.tarefa(0, [](int ms) -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
            co_return 42;
        }(tarefaMs));
        p.prazo(1, std::chrono::milliseconds(prazoMs));
        p.sinal(2, &sinal, &QTimer::timeout);
        if (sinalMs >= 0)
            sinal.start(sinalMs);
        // The timer refers to p inside the coroutine's frame. That frame is still suspended after
        // 20 ms, since the other sources in this row need 3000 ms.
        if (cancelaMs >= 0)
            QTimer::singleShot(cancelaMs, [&p] { p.disparar(3); });
        const int n = co_await p;
        p.disparar(3); // decided: ignored
        co_return std::pair{n, desfecho->valor};
    };
    const auto [n, valor] = aguardar(corrida());
    QCOMPARE(n, vencedor);
    // Only a task that won has a value by now; when another source wins, the task is still asleep.
    QCOMPARE(valor.has_value(), vencedor == 0);
    if (valor)
        QCOMPARE(*valor, 42);
}

void TestAssincrono::tarefaQuePerdeContinuaESeContaComoSolta() {
    AmbienteTeste amb;
    // Tasks that lost in primeiroDe sleep for 3 seconds and may still be running. Waiting for them
    // makes the count below start from zero.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    // Held outside the coroutine, so the outcome can still be read after the race object is gone.
    std::shared_ptr<PrimeiroDe::Desfecho<int>> desfecho;
    const int n = aguardar([&]() -> QCoro::Task<int> {
        PrimeiroDe p;
        desfecho = p.tarefa(0, []() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(200ms);
            throw std::runtime_error("tarde");
        }());
        p.prazo(1, 10ms);
        co_return co_await p;
    }());
    QCOMPARE(n, 1);
    // The time limit won after 10 ms and the task needs 200. Losing does not cancel it: it is
    // unfinished and counted as loose.
    QVERIFY(!desfecho->acabou);
    QVERIFY(soltosRodando() > 0);
    QVERIFY(aguardar(aguardarSoltos(30s)));
    QVERIFY(desfecho->acabou);
    // The exception thrown after the race was decided is kept in the outcome instead of reaching
    // whoever waited for the race.
    QVERIFY(desfecho->falha);
    QCOMPARE(soltosRodando(), 0);
}

void TestAssincrono::aguardarSoltosDaLimite() {
    AmbienteTeste amb;
    rodarSolto([]() -> QCoro::Task<> { co_await QCoro::sleepFor(2s); }(), u"teste"_s);
    // 20 ms is too short for a 2 second task, so this gives false without stopping it; the next
    // wait sees it end.
    QVERIFY(!aguardar(aguardarSoltos(20ms)));
    QVERIFY(aguardar(aguardarSoltos(30s)));
}

QTEST_GUILESS_MAIN(TestAssincrono)
#include "test_assincrono.moc"
