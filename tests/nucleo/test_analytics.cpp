// ctest-labels: nucleo
// Usage events against the fake web service: what passes into the queue, the bounds, when a
// batch goes out and what it carries, the queue across a restart, and the switch.
#include "base/assincrono.h"
#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Checks usage events end to end, from the call that reports one, through the stored queue, to the
// request body the fake service receives. Most cases number their events in "ms" and compare lists
// of those numbers, so that one comparison shows loss, repetition and wrong order. Analytics,
// Guardar, the clock and the seams are shared by the whole process, so init builds a fresh
// environment and restarts them, and cleanup closes them in a fixed order. Sends need a session,
// which a case gets from entrar.
Q_DECLARE_METATYPE(Analytics::Propriedades)

namespace {

// Reads through Guardar, so it also sees changes not yet written to the file. Text that does not
// parse, or is not a list, gives an empty array, just as no queue does.
QJsonArray filaGuardada() {
    return QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
}

// The "ms" of every event of the queue that the settings file itself holds.
QList<int> msNoArquivo() {
    // Opening the file apart from Guardar shows only what was really written: after 30 events this
    // path gives 1..20 while msNaFila gives 1..30.
    QSettings arquivo(Guardar::caminho(), QSettings::IniFormat);
    QList<int> ms;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(arquivo.value(u"analytics_fila"_s).toString().toUtf8()).array())
        ms << v[u"props"_s][u"ms"_s].toInt();
    return ms;
}

// The "ms" property of every queued event, in queue order.
QList<int> msNaFila() {
    QList<int> ms;
    for (const QJsonValue& v : filaGuardada())
        ms << v[u"props"_s][u"ms"_s].toInt();
    return ms;
}

// Both ends count: deAte(1, 3) is 1, 2, 3, and a start above the end gives an empty list.
QList<int> deAte(int de, int ate) {
    QList<int> l;
    for (int i = de; i <= ate; ++i)
        l << i;
    return l;
}

// The loop does not wait between events, so a send that one of them starts is still open while the
// rest are queued.
void enfileirar(int de, int ate) {
    for (int i = de; i <= ate; ++i)
        Analytics::evento(u"turno_ok"_s, {{u"ms"_s, i}});
}

} // namespace

class TestAnalytics : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void evento_data();
    void evento();
    void filaGuardadaNaOrdemDasChaves();
    void ate200EventosSemTokenNadaSai();
    void vigesimoEventoEnviaOLote();
    void loteDe60EDepoisORestante();
    void envioQueFalhaGuardaOsEventos();
    void chegadasDuranteOEnvioNaoSePerdem();
    void envioPeriodico();
    void filaEInstanciaSobrevivemAoReinicio();
    void muitosEventosPoucasGravacoes_data();
    void muitosEventosPoucasGravacoes();
    void saidaGravaOsEventosQueFaltam();
    void gravacaoPeriodica();
    void filaGuardadaIlegivel_data();
    void filaGuardadaIlegivel();
    void desligarEsvaziaAFila();
    void descreverSistema_data();
    void descreverSistema();

private:
    // The batches the service received, as sent.
    QList<QByteArray> lotes() const {
        QList<QByteArray> r;
        // Other actions share this address, so only the "evento" requests count. The bodies stay
        // as raw bytes because a parsed QJsonObject would lose the order of the members.
        for (const PedidoRecebido& p : m_servico->pedidosPara(u"/api/app.php"_s))
            if (p.json().value(u"acao"_s) == u"evento"_s)
                r << p.corpo;
        return r;
    }
    static QList<int> msDoLote(const QByteArray& corpo) {
        QList<int> ms;
        for (const QJsonValue& v : QJsonDocument::fromJson(corpo)[u"eventos"_s].toArray())
            ms << v[u"props"_s][u"ms"_s].toInt();
        return ms;
    }
    // Does not wait for deferred writes. A case whose queued events must survive goes through
    // sairEVoltar instead.
    void reiniciar() {
        Analytics::fechar();
        Guardar::fechar();
        aguardar(Analytics::iniciar());
    }
    // The application's exit, as far as the settings go, then a new start.
    void sairEVoltar() {
        // Has to finish before the store is closed: with 30 events queued, the file may hold only
        // the first 20 until this runs.
        aguardar(Guardar::gravarAdiados());
        reiniciar();
    }
    // Without a session enviarAgora sends nothing and leaves the queue as it was, so cases choose
    // when to call this.
    void entrar() { aguardar(Api::guardarSessao(u"sessao-falsa"_s)); }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
};

// The environment comes first because the settings belong to it, and reiniciar comes last so that
// Analytics starts with the seams, the service and the empty vault already in place.
void TestAnalytics::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    // The seams outlive a case: give each its own. The periodic send stays out of the way
    // (a slow machine would otherwise see it add a batch) unless a case asks for it.
    costuras().limiteDaAnalytics = 20s;
    costuras().intervaloDaAnalytics = 1h;
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->imitarServico();
    m_servico->usarComoServico();
    aguardar(Cofre::apagar(u"sessao"_s));
    // esquecerSessao leaves the stored service key alone, so that key is erased on its own.
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    aguardar(Api::esquecerSessao());
    reiniciar();
}

void TestAnalytics::cleanup() {
    Analytics::fechar();
    // Detached work may still use the settings, the service or the environment, so it has to end
    // before they are torn down. Ten seconds without an end fails the case.
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Guardar::fechar();
    // Undoes the fixed time that some cases set, which would otherwise carry over to the next one.
    Relogio::soltar();
    m_servico.reset();
    m_amb.reset();
}

void TestAnalytics::evento_data() {
    QTest::addColumn<bool>("ligado");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<Analytics::Propriedades>("props");
    QTest::addColumn<QString>("esperado"); // the queued "props", or "" for nothing queued

    const QString cem(100, u'a');
    // A property outside the event's list is dropped alone; the event still goes in with the
    // others.
    QTest::newRow("so o permitido")
        << true << u"login"_s << Analytics::Propriedades{{u"meio"_s, u"chave"_s}, {u"x"_s, 1}}
        << uR"({"meio":"chave"})"_s;
    QTest::newRow("nome fora da lista")
        << true << u"clicou"_s << Analytics::Propriedades{} << QString();
    QTest::newRow("desligado") << false << u"login"_s
                               << Analytics::Propriedades{{u"meio"_s, u"chave"_s}} << QString();
    QTest::newRow("texto cortado em 64")
        << true << u"erro"_s << Analytics::Propriedades{{u"codigo"_s, cem}}
        << uR"({"codigo":")"_s + cem.left(64) + uR"("})"_s;
    // Both "modelo" and "ms" pass in the next row, so here it is the value that removes them. The
    // event itself stays, with empty props.
    QTest::newRow("brancos, lista e nulo caem")
        << true << u"turno_ok"_s
        << Analytics::Propriedades{{u"modelo"_s, u"  \t "_s},
                                   {u"ms"_s, QJsonArray{1}},
                                   {u"tokens"_s, QJsonValue(QJsonValue::Null)},
                                   {u"ferramentas"_s, QJsonObject{{u"a"_s, 1}}}}
        << u"{}"_s;
    // The kind of value is not tied to the key: a boolean passes for "modelo", and 12.5 keeps its
    // fraction.
    QTest::newRow("booleano e numero passam")
        << true << u"turno_ok"_s << Analytics::Propriedades{{u"modelo"_s, true}, {u"ms"_s, 12.5}}
        << uR"({"modelo":true,"ms":12.5})"_s;
    // "etapa" comes before "codigo" as given; a QJsonObject would have sorted them the other way
    // round.
    QTest::newRow("texto aparado, na ordem dada")
        << true << u"turno_erro"_s
        << Analytics::Propriedades{{u"etapa"_s, u"  prompt "_s}, {u"codigo"_s, u"ia"_s}}
        << uR"({"etapa":"prompt","codigo":"ia"})"_s;
    QTest::newRow("evento sem propriedades")
        << true << u"extensao_desligada"_s
        << Analytics::Propriedades{{u"versao_extensao"_s, u"1"_s}} << u"{}"_s;
}

// Compares the stored text itself rather than parsed JSON, so the order of the members and the
// form of the numbers count too.
void TestAnalytics::evento() {
    QFETCH(bool, ligado);
    QFETCH(QString, nome);
    QFETCH(Analytics::Propriedades, props);
    QFETCH(QString, esperado);
    if (!ligado)
        aguardar(Analytics::definirLigado(false));
    // The odd 123 ms show that "em" keeps milliseconds and is not rounded to the second.
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    Analytics::evento(nome, props);
    const QString guardada = Guardar::texto(u"analytics_fila"_s);
    // An empty expectation means that nothing was queued, unlike "{}", which is a queued event
    // without properties.
    if (esperado.isEmpty()) {
        QCOMPARE(guardada, QString());
        return;
    }
    QCOMPARE(guardada, uR"([{"nome":")"_s + nome + uR"(","props":)"_s + esperado +
                           uR"(,"em":1700000000123}])"_s);
}

void TestAnalytics::filaGuardadaNaOrdemDasChaves() {
    Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    Analytics::evento(u"login"_s, {{u"meio"_s, u"email"_s}});
    Relogio::avancar(1500);
    Analytics::evento(u"turno_ok"_s, {{u"tokens"_s, 7}, {u"modelo"_s, u"rapido"_s}});
    QCOMPARE(
        Guardar::texto(u"analytics_fila"_s),
        uR"([{"nome":"login","props":{"meio":"email"},"em":1700000000000},)"
        uR"({"nome":"turno_ok","props":{"tokens":7,"modelo":"rapido"},"em":1700000001500}])"_s);
}

void TestAnalytics::ate200EventosSemTokenNadaSai() {
    enfileirar(1, 201);
    // The cap is 200 and the oldest event gives way: of 201, number 1 is gone. Passing 20 events
    // sent nothing, as there is no session.
    QCOMPARE(msNaFila(), deAte(2, 201));
    aguardar(Analytics::enviarAgora());
    QCOMPARE(lotes().size(), 0);
    QCOMPARE(msNaFila(), deAte(2, 201));
}

void TestAnalytics::vigesimoEventoEnviaOLote() {
    entrar();
    enfileirar(1, 19);
    // Gives a send that started too early the time to reach the fake before the count is checked.
    QTest::qWait(200);
    QCOMPARE(lotes().size(), 0);

    enfileirar(20, 20);
    // Events leave the queue once the service has accepted them, so an empty queue means that the
    // whole exchange is over.
    TV_ESPERAR(filaGuardada().isEmpty(), 10000,
               u"queue %1, batches %2"_s.arg(filaGuardada().size()).arg(lotes().size()));
    QCOMPARE(lotes().size(), 1);
    const QByteArray corpo = lotes().first();
    QCOMPARE(msDoLote(corpo), deAte(1, 20));
    // The members in the service's order; the queue's time stays home.
    static const QRegularExpression forma(
        uR"re(^\{"acao":"evento","versao":"\d+\.\d+\.\d+(\+\w+)?","sistema":"linux[^"]*","instancia":"([0-9a-f]{32})","eventos":\[\{"nome":"turno_ok","props":\{"ms":1\}\},)re"_s);
    const auto m = forma.match(QString::fromUtf8(corpo));
    QVERIFY2(m.hasMatch(), corpo.left(300).constData());
    // Group 1 is the optional "+" suffix of the version, so the installation's id is group 2.
    QCOMPARE(m.captured(2), Guardar::texto(u"analytics_instancia"_s));
    QVERIFY(!corpo.contains("\"em\""));
}

void TestAnalytics::loteDe60EDepoisORestante() {
    // Queued before the session exists, so the 20th event sends nothing and all 75 are left for
    // the explicit sends.
    enfileirar(1, 75);
    entrar();
    aguardar(Analytics::enviarAgora());
    QCOMPARE(lotes().size(), 1);
    QCOMPARE(msDoLote(lotes().at(0)), deAte(1, 60));
    // One call sends one batch of at most 60: 75 events leave 15 for the second call.
    QCOMPARE(msNaFila(), deAte(61, 75));
    aguardar(Analytics::enviarAgora());
    QCOMPARE(lotes().size(), 2);
    QCOMPARE(msDoLote(lotes().at(1)), deAte(61, 75));
    QCOMPARE(filaGuardada(), QJsonArray());
}

void TestAnalytics::envioQueFalhaGuardaOsEventos() {
    m_servico->rota("POST", u"/api/app.php"_s, RespostaFalsa::json({{u"ok"_s, false}}, 500));
    enfileirar(1, 5);
    entrar();
    aguardar(Analytics::enviarAgora());
    // A single request: the failed send is not retried at once. Nor does it throw, since aguardar
    // would pass the exception on and end the case.
    QCOMPARE(m_servico->pedidosPara(u"/api/app.php"_s).size(), 1);
    QCOMPARE(msNaFila(), deAte(1, 5));

    // Nor does a service that never answers lose them, once the batch's time limit passes.
    costuras().limiteDaAnalytics = 300ms;
    m_servico->rota("POST", u"/api/app.php"_s, [](const PedidoRecebido&) {
        RespostaFalsa r;
        r.nuncaResponde = true;
        return r;
    });
    aguardar(Analytics::enviarAgora());
    QCOMPARE(msNaFila(), deAte(1, 5));
}

void TestAnalytics::chegadasDuranteOEnvioNaoSePerdem() {
    enfileirar(1, 100);
    entrar();
    // The batch (1..60) is on its way while 150 more arrive: the cap of 200 drops 1..50
    // meanwhile, and every event gathered then asks for a send of its own.
    auto envio = Analytics::enviarAgora();
    enfileirar(101, 250);
    // A QCoro task can only be moved, not copied.
    aguardar(std::move(envio));
    // The later events passed several multiples of 20, yet no second batch opened beside the one
    // on its way.
    QCOMPARE(lotes().size(), 1);
    QCOMPARE(msDoLote(lotes().first()), deAte(1, 60));
    // When the reply comes the queue holds 51..250, so only 51..60 of the batch are left to
    // remove. Taking the first 60 by count would wrongly drop 51..110.
    QCOMPARE(msNaFila(), deAte(61, 250));
}

void TestAnalytics::envioPeriodico() {
    costuras().intervaloDaAnalytics = 100ms;
    // The timer that init started runs at one hour; the restart makes one with the interval just
    // set.
    reiniciar();
    entrar();
    // Three events are far below the 20 that trigger a send, so only the timer can send them.
    enfileirar(1, 3);
    TV_ESPERAR(lotes().size() == 1, 10000, u"batches: %1"_s.arg(lotes().size()));
    QCOMPARE(msDoLote(lotes().first()), deAte(1, 3));

    // Off stops the timer; on starts it again.
    aguardar(Analytics::definirLigado(false));
    aguardar(Analytics::definirLigado(true));
    enfileirar(4, 4);
    TV_ESPERAR(lotes().size() == 2, 10000, u"batches: %1"_s.arg(lotes().size()));
}

void TestAnalytics::filaEInstanciaSobrevivemAoReinicio() {
    const QString instancia = Guardar::texto(u"analytics_instancia"_s);
    QVERIFY2(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(instancia).hasMatch(),
             qPrintable(instancia));
    enfileirar(1, 3);

    sairEVoltar();
    QCOMPARE(Guardar::texto(u"analytics_instancia"_s), instancia);
    QCOMPARE(msNaFila(), deAte(1, 3));
    enfileirar(4, 4);
    entrar();
    aguardar(Analytics::enviarAgora());
    // The restored events go ahead of the new one, in the same batch.
    QCOMPARE(msDoLote(lotes().first()), deAte(1, 4));
    QVERIFY(lotes().first().contains("\"instancia\":\"" + instancia.toLatin1() + '"'));

    // Another installation draws another id.
    m_amb.reset();
    m_amb = std::make_unique<AmbienteTeste>();
    m_servico->usarComoServico();
    reiniciar();
    const QString outra = Guardar::texto(u"analytics_instancia"_s);
    QCOMPARE(outra.size(), 32);
    QVERIFY(outra != instancia);
}

void TestAnalytics::muitosEventosPoucasGravacoes_data() {
    QTest::addColumn<bool>("comSessao");
    QTest::newRow("ninguem entrou") << false;
    QTest::newRow("lotes enviados") << true;
}

void TestAnalytics::muitosEventosPoucasGravacoes() {
    QFETCH(bool, comSessao);
    if (comSessao)
        entrar();
    // Counted after entrar, so that only the writes caused by the events are measured.
    const quint64 antes = Guardar::gravacoes();
    enfileirar(1, 200);
    // The 20th event sends the 20 queued then; the others wait for a later send.
    if (comSessao)
        TV_ESPERAR(lotes().size() == 1 && msNaFila() == deAte(21, 200), 10000,
                   u"batches %1, queue %2"_s.arg(lotes().size()).arg(msNaFila().size()));
    // At most one write per 20 events, and one per batch the service took.
    const quint64 gravacoes = Guardar::gravacoes() - antes;
    // The bound is 10 writes with nobody signed in, and 11 when one batch was taken.
    QVERIFY2(gravacoes <= quint64(200 / 20 + lotes().size()),
             qPrintable(u"%1 writes for 200 events"_s.arg(gravacoes)));
    QCOMPARE(msNaFila(), comSessao ? deAte(21, 200) : deAte(1, 200));
}

void TestAnalytics::saidaGravaOsEventosQueFaltam() {
    enfileirar(1, 30);
    // The 20th event wrote the queue; the ten after it wait for the next write.
    QCOMPARE(msNoArquivo(), deAte(1, 20));
    QCOMPARE(msNaFila(), deAte(1, 30));
    aguardar(Guardar::gravarAdiados());
    QCOMPARE(msNoArquivo(), deAte(1, 30));
    sairEVoltar();
    QCOMPARE(msNaFila(), deAte(1, 30));
}

void TestAnalytics::gravacaoPeriodica() {
    costuras().intervaloDaAnalytics = 100ms;
    reiniciar();
    // Too few to cause a write by count, and with no session there is nothing to send, so the
    // write seen below comes from the interval.
    enfileirar(1, 3);
    QCOMPARE(msNoArquivo(), QList<int>());
    TV_ESPERAR(msNoArquivo() == deAte(1, 3), 10000,
               u"file holds %1 events"_s.arg(msNoArquivo().size()));
}

void TestAnalytics::filaGuardadaIlegivel_data() {
    QTest::addColumn<QString>("guardada");
    QTest::addColumn<QList<int>>("restaurados");
    QTest::newRow("nao e json") << u"[{\"nome\":"_s << QList<int>{};
    QTest::newRow("nao e lista") << uR"({"nome":"turno_ok"})"_s << QList<int>{};
    // The number, the text and the null are skipped, and the two objects around them are kept in
    // order.
    QTest::newRow("so os objetos")
        << uR"([1,{"nome":"turno_ok","props":{"ms":7},"em":5},"x",null,{"nome":"turno_ok","props":{"ms":8},"em":6}])"_s
        << QList<int>{7, 8};
}

void TestAnalytics::filaGuardadaIlegivel() {
    QFETCH(QString, guardada);
    QFETCH(QList<int>, restaurados);
    // Closed so that the stored text can be replaced before the next start reads it.
    Analytics::fechar();
    // An event given before the start stays ahead of the restored ones.
    enfileirar(1, 1);
    aguardar(Guardar::definirTexto(u"analytics_fila"_s, guardada));
    aguardar(Analytics::iniciar());
    enfileirar(2, 2);
    // For the mixed list this is 1, 7, 8, 2; for the two unreadable texts it is 1, 2. Event 1
    // survives although the stored text was overwritten after it.
    QCOMPARE(msNaFila(), QList<int>{1} + restaurados + QList<int>{2});
}

void TestAnalytics::desligarEsvaziaAFila() {
    enfileirar(1, 3);
    aguardar(Analytics::definirLigado(false));
    QVERIFY(!Analytics::ligado());
    // The value has to be present and empty; a missing one would be nullopt and fail the
    // comparison.
    QCOMPARE(Guardar::lerTextoJa(u"analytics_fila"_s), std::optional(QString()));
    // The default passed is true, so false can only come from a stored value.
    QCOMPARE(Guardar::booleano(u"analytics_ligado"_s, true), false);
    enfileirar(4, 4);
    QCOMPARE(Guardar::texto(u"analytics_fila"_s), QString());

    // Off across a restart too; on again brings nothing back.
    reiniciar();
    QVERIFY(!Analytics::ligado());
    aguardar(Analytics::definirLigado(true));
    entrar();
    aguardar(Analytics::enviarAgora());
    QCOMPARE(lotes().size(), 0);
    enfileirar(5, 5);
    QCOMPARE(msNaFila(), QList<int>{5});
}

void TestAnalytics::descreverSistema_data() {
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<QString>("esperado");
    const QString cinquenta = u"Debian GNU/Linux 12 (bookworm) com nome comprido!!"_s;
    // The next rows rely on this length, so a changed text fails here instead of weakening them.
    QCOMPARE(cinquenta.size(), 50);
    QTest::newRow("curta") << u"Debian GNU/Linux 12 (bookworm)"_s
                           << u"linux Debian GNU/Linux 12 (bookworm)"_s;
    // The whole text is limited to 40 characters: "linux " takes 6, which leaves 34 for the
    // description.
    QTest::newRow("50 caracteres") << cinquenta << u"linux "_s + cinquenta.left(34);
    QTest::newRow("espacos espremidos")
        << u"  Fedora \t Linux\n40 "_s << u"linux Fedora Linux 40"_s;
    // Squeezed, this is 33 x's, a blank and "y". The cut at 34 would end on the blank, which is
    // dropped, so 33 remain.
    QTest::newRow("corte num branco")
        << QString(33, u'x') + u"   y"_s << u"linux "_s + QString(33, u'x');
    // With nothing to describe, no blank is left after "linux".
    QTest::newRow("sem descricao") << QString() << u"linux"_s;
}

void TestAnalytics::descreverSistema() {
    QFETCH(QString, descricao);
    QFETCH(QString, esperado);
    QCOMPARE(Analytics::descreverSistema(descricao), esperado);
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "test_analytics.moc"
