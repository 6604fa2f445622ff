// ctest-labels: motor
// The watchdog of one prompt attempt on its own: its configuration, the signs of life it is fed,
// and the periodic check with the judge, the rule, the call ceiling and the pause. The clock is
// fixed and moved by hand; checks are run directly.
#include "agente/motor/prompt_vigiado.h"
#include "agente/vigia.h"
#include "base/relogio.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Drives the watchdog through silence, call-ceiling and pause scenarios on a hand-moved clock, and
// checks the configuration reader and the fallback-model chooser that go with it. Agent updates
// enter through PromptVigiado::sinalDeVida, which turns them into signs of life and open tools; a
// direct conferir() then compares the elapsed time with the limits and, on too long a silence,
// consults the judge or the rule. Results are read back from the collected log lines, the reports
// given to the judge and the travou signal. A watchdog must be switched on with ligar() before its
// checks act. The metatype declarations let optionals travel through the data tables.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QJsonObject>)

namespace {

// Text that does not parse gives an empty array, so the result is an undefined value and
// toObject() on it is an empty object.
QJsonValue json(const QString& texto) {
    // Wrapped in an array so that scalars parse too.
    return QJsonDocument::fromJson(("[" + texto + "]").toUtf8()).array().at(0);
}

QJsonObject update(const QString& tipo, const QJsonObject& resto = {}) {
    QJsonObject u = resto;
    // Inserted after the copy, so the type given here wins over a sessionUpdate already present in
    // the rest.
    u.insert(u"sessionUpdate"_s, tipo);
    return u;
}

// A watchdog whose judge answers from a script and whose log is collected.
struct Banco {
    // The callbacks given to the watchdog capture this object's address, so it must stay where it
    // was built. The watchdog is declared last and therefore destroyed first, while the members
    // its callbacks use still exist.
    QStringList linhas;
    QList<QJsonObject> relatorios;
    std::optional<QJsonObject> resposta;
    bool falhar = false;
    bool pausado = false;
    std::unique_ptr<Vigia> vigia;

    explicit Banco(milliseconds silencio = 60s, std::optional<milliseconds> teto = std::nullopt,
                   bool comJuiz = true) {
        // Left empty when comJuiz is false, so the watchdog has only its own rule to decide with.
        Vigia::Juiz juiz;
        if (comJuiz)
            juiz = [this](QJsonObject r) { return julgar(this, std::move(r)); };
        // The last argument is the period of the watchdog's own timer. An hour keeps it from
        // firing during a test, so each check comes from conferir() below.
        vigia = std::make_unique<Vigia>(
            silencio, teto, juiz, [this] { return pausado; },
            [this](const QString& l) { linhas << l; }, 1h);
    }

    // A static coroutine with the object as a parameter: parameters are kept in the coroutine's
    // own frame, while a lambda's captures would stay in the lambda object, which may not live as
    // long.
    static QCoro::Task<std::optional<QJsonObject>> julgar(Banco* b, QJsonObject r) {
        // Recorded before the failure branch, so a judge that throws still counts as having been
        // asked.
        b->relatorios << r;
        if (b->falhar)
            throw std::runtime_error("fora do ar");
        co_return b->resposta;
    }

    // Waits for the whole check, the judge's answer included, so assertions may follow at once.
    void conferir() { aguardar(vigia->conferir()); }
};

} // namespace

class TestVigia : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so every row starts at the same instant and no time
    // advanced by an earlier row carries over.
    void init() {
        Guardar::fechar();
        Relogio::fixar(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    }
    void cleanup() {
        Relogio::soltar();
        Guardar::fechar();
    }

    void configDoJson_data();
    void configDoJson();
    void semSecaoNaoHaVigia();
    void proximoModelo_data();
    void proximoModelo();
    void sinaisDasAtualizacoes_data();
    void sinaisDasAtualizacoes();
    void sinaisGuardamOsOitoUltimosSemRepetir();
    void silencioJulgado_data();
    void silencioJulgado();
    void silencioCurtoNaoPerguntaNada();
    void tetoDaChamada_data();
    void tetoDaChamada();
    void pausadoNuncaTrava();
    void respostaAtrasadaDepoisDeDesligarNaoAge();
    void umaConsultaPorVez();
    void oTimerConfereSozinho();
};

// Values are given in seconds and read into milliseconds. The rows fix the defaults (180 s of
// silence, no ceiling), the floors (60 s and 120 s) and the upper limit.
void TestVigia::configDoJson_data() {
    QTest::addColumn<QString>("secao");
    QTest::addColumn<qint64>("silencio");
    QTest::addColumn<std::optional<qint64>>("chamada");
    QTest::addColumn<QStringList>("reserva");

    const std::optional<qint64> nada;
    QTest::newRow("vazia") << u"{}"_s << qint64(180000) << nada << QStringList();
    QTest::newRow("abaixo do piso") << u"{\"silencio_s\":30,\"chamada_s\":60}"_s << qint64(60000)
                                    << std::optional<qint64>(120000) << QStringList();
    // Rounding is to the nearest millisecond: 200.4996 s is 200499.6 ms and becomes 200500, while
    // 300.0004 s is 300000.4 ms and becomes 300000.
    QTest::newRow("arredonda") << u"{\"silencio_s\":200.4996,\"chamada_s\":300.0004}"_s
                               << qint64(200500) << std::optional<qint64>(300000) << QStringList();
    // A negative number is still a number, so it is raised to the floor of 60 s; only a value of
    // another type falls back to the default.
    QTest::newRow("negativo") << u"{\"silencio_s\":-5}"_s << qint64(60000) << nada << QStringList();
    QTest::newRow("texto não é número") << u"{\"silencio_s\":\"300\",\"chamada_s\":\"300\"}"_s
                                        << qint64(180000) << nada << QStringList();
    QTest::newRow("nulo") << u"{\"silencio_s\":null,\"chamada_s\":null}"_s << qint64(180000) << nada
                          << QStringList();
    // Capped at 10^15 ms, since converting 1e300 to a 64-bit integer directly would be out of
    // range.
    QTest::newRow("enorme") << u"{\"silencio_s\":1e300}"_s << qint64(1'000'000'000'000'000) << nada
                            << QStringList();
    // Entries that are not strings are kept in their JSON text form instead of being dropped, so
    // the list keeps its length and order.
    QTest::newRow("reserva em forma de texto")
        << u"{\"reserva\":[\"equilibrado\",3,true,null,{\"a\":1}]}"_s << qint64(180000) << nada
        << QStringList{u"equilibrado"_s, u"3"_s, u"true"_s, u"null"_s, u"{\"a\":1}"_s};
    QTest::newRow("reserva não é lista")
        << u"{\"reserva\":\"equilibrado\"}"_s << qint64(180000) << nada << QStringList();
}

void TestVigia::configDoJson() {
    QFETCH(QString, secao);
    QFETCH(qint64, silencio);
    QFETCH(std::optional<qint64>, chamada);
    QFETCH(QStringList, reserva);

    const ConfigVigia c = ConfigVigia::doJson(json(secao).toObject());
    QCOMPARE(c.silencio.count(), silencio);
    // Presence is compared first. QCOMPARE leaves the function on a mismatch, so the dereference
    // below is reached only when both sides hold a value.
    QCOMPARE(c.chamada.has_value(), chamada.has_value());
    if (chamada)
        QCOMPARE(c.chamada->count(), *chamada);
    QCOMPARE(c.reserva, reserva);
}

// An absent section and one of the wrong type both mean no watchdog. This differs from an empty
// object, which configDoJson accepts and fills with defaults.
void TestVigia::semSecaoNaoHaVigia() {
    AmbienteTeste amb;
    aguardar(ConfigRemota::gravar(ConfigRemota()));
    QVERIFY(!ConfigVigia::atual());
    // A section that is not an object is no section at all.
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson({{u"vigia"_s, QJsonArray{1}}})));
    QVERIFY(!ConfigVigia::atual());
    aguardar(ConfigRemota::gravar(
        ConfigRemota::doJson({{u"vigia"_s, QJsonObject{{u"silencio_s"_s, 90}}}})));
    QVERIFY(ConfigVigia::atual());
    QCOMPARE(ConfigVigia::atual()->silencio, milliseconds(90000));
    // Puts back a configuration without the section, so the 90 s value does not stay current after
    // this test.
    aguardar(ConfigRemota::gravar(ConfigRemota()));
}

void TestVigia::proximoModelo_data() {
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QString>("proximo"); // empty: none

    // The list passed by the test holds only "equilibrado" and "qualquer". The level is matched
    // without its effort suffix, so "equilibrado-fundo" finds "equilibrado" and the suffix is kept
    // in the result.
    QTest::newRow("nível com reserva") << u"equilibrado"_s << u"equilibrado.reserva"_s;
    QTest::newRow("com esforço") << u"equilibrado-fundo"_s << u"equilibrado-fundo.reserva"_s;
    QTest::newRow("volta da reserva") << u"equilibrado-fundo.reserva"_s << u"equilibrado-fundo"_s;
    // Going back only removes ".reserva", so it works for "maximo" even though that level is not
    // in the list.
    QTest::newRow("volta mesmo sem a lista") << u"maximo.reserva"_s << u"maximo"_s;
    QTest::newRow("nível sem reserva") << u"rapido-curto"_s << QString();
    // Beginning with a listed level is not enough: "equilibradoX" is neither the level itself nor
    // the level followed by an effort suffix.
    QTest::newRow("só o começo do nível") << u"equilibradoX"_s << QString();
}

void TestVigia::proximoModelo() {
    QFETCH(QString, modelo);
    QFETCH(QString, proximo);
    // The absence of a next model is folded into an empty string so that one text column can
    // express both outcomes.
    const auto r = PromptVigiado::proximoModelo(modelo, {u"equilibrado"_s, u"qualquer"_s});
    QCOMPARE(r.value_or(QString()), proximo);
}

// Each row gives a sequence of updates and the state they must leave: the recent texts, the tools
// still open and whether the model's own call is considered running. That last one is true exactly
// when no tool is open.
void TestVigia::sinaisDasAtualizacoes_data() {
    QTest::addColumn<QJsonArray>("updates");
    QTest::addColumn<QStringList>("ultimos");
    QTest::addColumn<QString>("abertas"); // "id=title" joined by ","
    QTest::addColumn<bool>("chamadaAberta");

    auto chamada = [](const QString& tipo, const QString& id, const QJsonObject& resto) {
        QJsonObject o = resto;
        o.insert(u"toolCallId"_s, id);
        return update(tipo, o);
    };
    const QString longo = QString(200, u'x');

    // The usage update counts as a sign of life but adds no text, so three updates leave two
    // entries.
    QTest::newRow("texto e pensamento")
        << QJsonArray{update(u"agent_message_chunk"_s), update(u"agent_thought_chunk"_s),
                      update(u"usage_update"_s)}
        << QStringList{u"escrevendo a resposta"_s, u"pensando"_s} << QString() << true;
    // The title is trimmed and remembered under the call's id. The in_progress update repeats
    // nothing, and the completed one, which carries no title, still ends as "terminou read".
    QTest::newRow("ferramenta começa e termina")
        << QJsonArray{chamada(u"tool_call"_s, u"c1"_s,
                              {{u"title"_s, u" read "_s}, {u"status"_s, u"pending"_s}}),
                      chamada(u"tool_call_update"_s, u"c1"_s, {{u"status"_s, u"in_progress"_s}}),
                      chamada(u"tool_call_update"_s, u"c1"_s, {{u"status"_s, u"completed"_s}})}
        << QStringList{u"começou read"_s, u"terminou read"_s} << QString() << true;
    // The command arrives only in the second update. It changes the title from "bash" to "bash:
    // npm test", so the start is announced again and the open entry is replaced, not duplicated.
    QTest::newRow("comando aparece depois")
        << QJsonArray{chamada(u"tool_call"_s, u"c1"_s, {{u"title"_s, u"bash"_s}}),
                      chamada(u"tool_call_update"_s, u"c1"_s,
                              {{u"title"_s, u"bash"_s},
                               {u"status"_s, u"in_progress"_s},
                               {u"rawInput"_s, QJsonObject{{u"command"_s, u"npm test"_s}}}})}
        << QStringList{u"começou bash"_s, u"começou bash: npm test"_s} << u"c1=bash: npm test"_s
        << false;
    // The end of c1 is reported under the name taken from its kind, while c2 stays open and keeps
    // the model's call closed.
    QTest::newRow("sem título: kind, senão ferramenta")
        << QJsonArray{chamada(u"tool_call"_s, u"c1"_s, {{u"kind"_s, u"edit"_s}}),
                      chamada(u"tool_call"_s, u"c2"_s, {}),
                      chamada(u"tool_call_update"_s, u"c1"_s, {{u"status"_s, u"failed"_s}})}
        << QStringList{u"começou edit"_s, u"começou ferramenta"_s, u"terminou edit"_s}
        << u"c2=ferramenta"_s << false;
    // A command without a title is shown as bash. The cut applies to the command alone: 160
    // characters remain after the "bash: " prefix.
    QTest::newRow("comando sem título, cortado em 160")
        << QJsonArray{chamada(u"tool_call"_s, u"c1"_s,
                              {{u"rawInput"_s, QJsonObject{{u"command"_s, longo}}}})}
        << QStringList{u"começou bash: "_s + longo.left(160)} << u"c1=bash: "_s + longo.left(160)
        << false;
    QTest::newRow("estado desconhecido é só sinal de vida")
        << QJsonArray{chamada(u"tool_call"_s, u"c1"_s, {{u"title"_s, u"ls"_s}}),
                      chamada(u"tool_call_update"_s, u"c1"_s, {{u"status"_s, u"estranho"_s}}),
                      chamada(u"tool_call_update"_s, u"c1"_s, {})}
        << QStringList{u"começou ls"_s} << u"c1=ls"_s << false;
    // A tool_call that already arrives as completed ends the tool just as a tool_call_update
    // would. With b still running, the model's call has not started again.
    QTest::newRow("duas ferramentas, uma termina")
        << QJsonArray{chamada(u"tool_call"_s, u"a"_s, {{u"title"_s, u"ls"_s}}),
                      chamada(u"tool_call"_s, u"b"_s, {{u"title"_s, u"cat"_s}}),
                      chamada(u"tool_call"_s, u"a"_s,
                              {{u"title"_s, u"ls"_s}, {u"status"_s, u"completed"_s}})}
        << QStringList{u"começou ls"_s, u"começou cat"_s, u"terminou ls"_s} << u"b=cat"_s << false;
    // An end for an id that was never opened is still noted, under the fallback name, and leaves
    // nothing open.
    QTest::newRow("fim de chamada desconhecida")
        << QJsonArray{chamada(u"tool_call_update"_s, u"z"_s, {{u"status"_s, u"completed"_s}})}
        << QStringList{u"terminou ferramenta"_s} << QString() << true;
}

void TestVigia::sinaisDasAtualizacoes() {
    QFETCH(QJsonArray, updates);
    QFETCH(QStringList, ultimos);
    QFETCH(QString, abertas);
    QFETCH(bool, chamadaAberta);

    Banco b;
    b.vigia->ligar();
    for (const QJsonValue& u : updates) {
        // Time moves before each update; otherwise an update that failed to renew the last sign of
        // life would go unnoticed.
        Relogio::avancar(1000);
        PromptVigiado::sinalDeVida(*b.vigia, u.toObject());
        QCOMPARE(b.vigia->ultimoSinal(), Relogio::epochMs()); // every update is a sign of life
    }
    QCOMPARE(b.vigia->ultimos(), ultimos);
    QStringList lista;
    for (const auto& [id, titulo] : b.vigia->abertas())
        lista << id + u'=' + titulo;
    QCOMPARE(lista.join(u','), abertas);
    QCOMPARE(b.vigia->inicioDaChamada().has_value(), chamadaAberta);
}

// A text equal to the latest one is not added again, and a signal without text neither adds an
// entry nor breaks the run. After "a", ten numbers make eleven entries, of which the oldest three
// ("a", "0" and "1") are dropped.
void TestVigia::sinaisGuardamOsOitoUltimosSemRepetir() {
    Banco b;
    b.vigia->sinal(u"a"_s);
    b.vigia->sinal(u"a"_s);
    b.vigia->sinal();
    b.vigia->sinal(u"a"_s);
    QCOMPARE(b.vigia->ultimos(), QStringList{u"a"_s});
    for (int i = 0; i < 10; ++i)
        b.vigia->sinal(QString::number(i));
    QCOMPARE(b.vigia->ultimos(),
             (QStringList{u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s}));
    QCOMPARE(b.vigia->info().value(u"ultimos"_s).toArray().size(), 8);
}

// The judge's verdict wins when it is exactly "travado" or "andando". With no answer, a failure or
// another state, the rule decides: stuck without a tool running, going with one. The source in
// brackets is the judge's own, shown as text (7) or as "?" when missing, and "regra" when the rule
// decided.
void TestVigia::silencioJulgado_data() {
    QTest::addColumn<bool>("ferramentaRodando");
    QTest::addColumn<QString>("resposta"); // JSON; "falha": the judge throws; "": none
    QTest::addColumn<bool>("travou");
    QTest::addColumn<QString>("fimDaLinha");

    QTest::newRow("juiz diz travado") << false << u"{\"estado\":\"travado\",\"fonte\":\"ia\"}"_s
                                      << true << u"sem ferramenta rodando → travado (ia)"_s;
    QTest::newRow("juiz diz andando apesar da regra")
        << false << u"{\"estado\":\"andando\",\"fonte\":7}"_s << false
        << u"sem ferramenta rodando → andando (7)"_s;
    QTest::newRow("juiz sem fonte") << true << u"{\"estado\":\"travado\"}"_s << true
                                    << u"com \"bash: npm run build\" rodando → travado (?)"_s;
    QTest::newRow("juiz fora do ar, sem ferramenta")
        << false << QString() << true << u"sem ferramenta rodando → travado (regra)"_s;
    QTest::newRow("juiz fora do ar, com ferramenta")
        << true << QString() << false << u"com \"bash: npm run build\" rodando → andando (regra)"_s;
    QTest::newRow("juiz falha") << true << u"falha"_s << false
                                << u"com \"bash: npm run build\" rodando → andando (regra)"_s;
    // The state is compared with its case, so "TRAVADO" is not a verdict and the rule answers in
    // its place.
    QTest::newRow("estado desconhecido") << false << u"{\"estado\":\"TRAVADO\",\"fonte\":\"x\"}"_s
                                         << true << u"sem ferramenta rodando → travado (regra)"_s;
}

void TestVigia::silencioJulgado() {
    QFETCH(bool, ferramentaRodando);
    QFETCH(QString, resposta);
    QFETCH(bool, travou);
    QFETCH(QString, fimDaLinha);

    Banco b(60s);
    // The word "falha" is not JSON but a marker of this table. An empty text leaves the judge
    // answering with no value, which is the case of the judge being unavailable.
    if (resposta == u"falha"_s)
        b.falhar = true;
    else if (!resposta.isEmpty())
        b.resposta = json(resposta).toObject();
    int travadas = 0;
    connect(b.vigia.get(), &Vigia::travou, b.vigia.get(), [&travadas] { ++travadas; });
    b.vigia->ligar();
    b.vigia->sinal(u"pensando"_s);
    if (ferramentaRodando) {
        PromptVigiado::sinalDeVida(
            *b.vigia, update(u"tool_call"_s,
                             {{u"toolCallId"_s, u"c1"_s},
                              {u"title"_s, u"bash"_s},
                              {u"rawInput"_s, QJsonObject{{u"command"_s, u"npm run build"_s}}}}));
    }
    // Fractions of a second are cut, not rounded: 75,900 ms is reported and logged as 75 s, and it
    // is past the 60 s limit.
    Relogio::avancar(75'900);
    b.conferir();

    QCOMPARE(b.relatorios.size(), 1);
    const QJsonObject r = b.relatorios[0];
    QCOMPARE(r.value(u"segundos"_s).toInteger(), 75);
    QCOMPARE(r.value(u"ferramenta"_s).toString(),
             ferramentaRodando ? u"bash: npm run build"_s : QString());
    // The list runs from oldest to newest, so the thought given before the tool started comes
    // first in both cases.
    QCOMPARE(r.value(u"ultimos"_s).toArray().first().toString(), u"pensando"_s);
    QCOMPARE(b.linhas.size(), 1);
    QCOMPARE(b.linhas[0], u"calado há 75 s "_s + fimDaLinha);
    QCOMPARE(b.vigia->travado(), travou);
    // Declaring the attempt stuck also switches the watchdog off, which is why the signal is
    // counted at most once.
    QCOMPARE(b.vigia->desligado(), travou);
    QCOMPARE(travadas, travou ? 1 : 0);
    QCOMPARE(b.vigia->consultas(), 1);
    QVERIFY(!b.vigia->consultando());
    if (!travou) {
        // Going: the silence starts over.
        QCOMPARE(b.vigia->ultimoSinal(), Relogio::epochMs());
        // No time has passed since the silence was restarted, so a second check must not ask the
        // judge again.
        b.conferir();
        QCOMPARE(b.relatorios.size(), 1);
    } else {
        // Switched off: nothing more, however long.
        Relogio::avancar(3'600'000);
        b.conferir();
        QCOMPARE(b.relatorios.size(), 1);
        QCOMPARE(travadas, 1);
    }
}

// The limit is inclusive: nothing is asked at 59,999 ms, and the judge is asked at exactly 60,000
// ms.
void TestVigia::silencioCurtoNaoPerguntaNada() {
    Banco b(60s);
    b.resposta = QJsonObject{{u"estado"_s, u"travado"_s}};
    b.vigia->ligar();
    Relogio::avancar(59'999);
    b.conferir();
    QVERIFY(b.relatorios.isEmpty());
    QVERIFY(b.linhas.isEmpty());
    Relogio::avancar(1);
    b.conferir();
    QCOMPARE(b.relatorios.size(), 1);
    QVERIFY(b.vigia->travado());
}

void TestVigia::tetoDaChamada_data() {
    QTest::addColumn<bool>("ferramentaRodando");
    QTest::addColumn<bool>("comTeto");
    QTest::addColumn<bool>("travou");

    QTest::newRow("chamada longa sem ferramenta") << false << true << true;
    QTest::newRow("ferramenta rodando") << true << true << false;
    // Without a ceiling, a call that keeps sending signs of life may go on indefinitely.
    QTest::newRow("sem teto") << false << false << false;
}

void TestVigia::tetoDaChamada() {
    QFETCH(bool, ferramentaRodando);
    QFETCH(bool, comTeto);
    QFETCH(bool, travou);

    // The silence is long, so only the ceiling can act; the judge would say "going".
    Banco b(10h, comTeto ? std::optional<milliseconds>(150s) : std::nullopt);
    // Were the judge asked, the attempt would survive. A stuck result can therefore come only from
    // the ceiling, which acts without consulting anyone, as the empty report list below confirms.
    b.resposta = QJsonObject{{u"estado"_s, u"andando"_s}};
    b.vigia->ligar();
    if (ferramentaRodando)
        b.vigia->ferramenta(u"c1"_s, u"bash"_s, true);
    // The model keeps streaming, so it is not silent, but its call never ends.
    for (int i = 0; i < 4; ++i) {
        // Four steps of 40 s: the third check sees 120 s, under the ceiling of 150 s, and the
        // fourth sees 160 s. The log line names the ceiling, not the elapsed 160 s.
        Relogio::avancar(40'000);
        b.vigia->sinal(u"escrevendo a resposta"_s);
        b.conferir();
    }
    QCOMPARE(b.vigia->travado(), travou);
    QVERIFY(b.relatorios.isEmpty());
    QCOMPARE(b.linhas, travou
                           ? QStringList{u"uma chamada à IA passou de 150 s sem terminar → travado "
                                         "(teto da chamada)"_s}
                           : QStringList());

    if (ferramentaRodando) {
        // The tool ends: the model's call starts now and the ceiling counts from here.
        b.vigia->ferramenta(u"c1"_s, QString(), false);
        QCOMPARE(b.vigia->inicioDaChamada(), std::optional<qint64>(Relogio::epochMs()));
        // The 160 s spent in the tool do not count. At 149 s the call is still allowed, and one
        // more second reaches the ceiling, which is inclusive.
        Relogio::avancar(149'000);
        b.vigia->sinal(u"x"_s);
        b.conferir();
        QVERIFY(!b.vigia->travado());
        Relogio::avancar(1'000);
        b.conferir();
        QVERIFY(b.vigia->travado());
    }
}

// While paused, each check moves the start of the silence and of the call to the present. The
// 12,000 s that pass here would otherwise exceed both the 60 s silence and the 120 s ceiling.
void TestVigia::pausadoNuncaTrava() {
    Banco b(60s, 120s);
    b.resposta = QJsonObject{{u"estado"_s, u"travado"_s}};
    b.vigia->ligar();
    b.pausado = true;
    for (int i = 0; i < 20; ++i) {
        Relogio::avancar(600'000);
        b.conferir();
    }
    QVERIFY(!b.vigia->travado());
    QVERIFY(b.relatorios.isEmpty());
    QVERIFY(b.linhas.isEmpty());
    // The answer came: the silence and the call count from the last check.
    b.pausado = false;
    // The clock has not moved since the last paused check, so both starts equal the present
    // instant.
    QCOMPARE(b.vigia->ultimoSinal(), Relogio::epochMs());
    QCOMPARE(b.vigia->inicioDaChamada(), std::optional<qint64>(Relogio::epochMs()));
    // 59 s after the pause is under both limits. Had the paused time been counted, this check
    // would have declared the attempt stuck.
    Relogio::avancar(59'000);
    b.conferir();
    QVERIFY(!b.vigia->travado());
}

void TestVigia::respostaAtrasadaDepoisDeDesligarNaoAge() {
    // A judge that answers only when told to.
    struct Porta : QObject {
        bool aberta = false;
    } porta;
    QStringList linhas;
    int relatorios = 0;
    // Polls the flag through the event loop, so the check stays suspended here while the test goes
    // on. Its eventual answer is "travado", the one that would act if it were not discarded.
    auto julgar = [&](QJsonObject) -> QCoro::Task<std::optional<QJsonObject>> {
        ++relatorios;
        while (!porta.aberta)
            co_await QCoro::sleepFor(5ms);
        co_return QJsonObject{{u"estado"_s, u"travado"_s}};
    };
    // The lambda lives until the end of the test, past the judge's coroutine.
    Vigia vigia(
        60s, std::nullopt, julgar, nullptr, [&](const QString& l) { linhas << l; }, 1h);
    int travadas = 0;
    connect(&vigia, &Vigia::travou, &vigia, [&] { ++travadas; });
    vigia.ligar();
    Relogio::avancar(61'000);
    // The check runs up to the judge's first wait before returning, so the consultation is already
    // open on the next line. The task is kept so that it can be awaited later.
    auto consulta = vigia.conferir();
    QVERIFY(vigia.consultando());
    // Checks meanwhile ask nothing more.
    aguardar(vigia.conferir());
    QCOMPARE(relatorios, 1);
    // The order matters: the watchdog is switched off while the answer is pending and only then is
    // the judge released. The late verdict must raise no signal, set no state and write no log
    // line.
    vigia.desligar();
    porta.aberta = true;
    aguardar(std::move(consulta));
    QCOMPARE(travadas, 0);
    QVERIFY(!vigia.travado());
    QVERIFY(linhas.isEmpty());
}

void TestVigia::umaConsultaPorVez() {
    // Without a judge, the rule answers at once and the count still grows.
    Banco b(60s, std::nullopt, false);
    b.vigia->ligar();
    // A tool is open, so the rule says going. That verdict restarts the silence, and another full
    // 60 s are needed before the second check decides anything.
    b.vigia->ferramenta(u"c"_s, u"npm"_s, true);
    Relogio::avancar(60'000);
    b.conferir();
    Relogio::avancar(60'000);
    b.conferir();
    QCOMPARE(b.vigia->consultas(), 2);
    QCOMPARE(b.linhas, (QStringList{u"calado há 60 s com \"npm\" rodando → andando (regra)"_s,
                                    u"calado há 60 s com \"npm\" rodando → andando (regra)"_s}));
    QVERIFY(!b.vigia->travado());
}

// Here the watchdog's own timer, set to 10 ms, does the checking. QTest::qWait lets real time pass
// for the timer while the fixed clock stands still, so silence grows only through
// Relogio::avancar.
void TestVigia::oTimerConfereSozinho() {
    QStringList linhas;
    Vigia vigia(
        60s, std::nullopt, nullptr, nullptr, [&](const QString& l) { linhas << l; }, 10ms);
    bool travou = false;
    connect(&vigia, &Vigia::travou, &vigia, [&] { travou = true; });
    // Off until switched on.
    Relogio::avancar(61'000);
    // 61 s of silence have passed and several timer periods elapse, yet nothing happens because
    // ligar() has not been called.
    QTest::qWait(50);
    QVERIFY(!travou);
    vigia.ligar();
    QTest::qWait(50);
    QVERIFY(!travou); // ligar() started the silence anew
    Relogio::avancar(61'000);
    TV_ESPERAR(travou, 5000, linhas.join(u'\n'));
    // Exactly one line, although the timer period is so short: the stuck verdict switches the
    // watchdog off, so later ticks add nothing.
    QCOMPARE(linhas, QStringList{u"calado há 61 s sem ferramenta rodando → travado (regra)"_s});
}

// Provides a core application without a graphical interface; its event loop is what the timers and
// the suspended coroutines need to advance.
QTEST_GUILESS_MAIN(TestVigia)
#include "test_vigia.moc"
