// The updater's check against a scripted manifest source and against the fake service: the
// phases, the offer kept or cleared, the log lines and events, the start and its period,
// dismissing, and opening the download page.
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Addresses inside raw strings are written "https:\/\/..." (JSON reads "\/" as "/"): moc takes
// a "//" in a raw string for a comment and loses the test class.

const QUrl kBase(u"https://servico.example"_s);

// One answer of the scripted source: the "app_desktop" JSON (none: no manifest), whether the
// configuration was fetched, a throw in place of an answer, and a gate that holds the answer
// until the test opens it.
struct Resposta {
    // Text as the service would send it; responder() parses it at each call, so a malformed text
    // would turn into an empty JSON object instead of stopping the test.
    std::optional<QByteArray> manifesto;
    bool ok = true;
    bool lanca = false;
    // Each copy of a Completador refers to the same gate: the test keeps one, puts another in
    // here, and opening its own lets the waiting answer go on.
    std::optional<Completador<>> portao;
};

// Answers in order; the last one repeats.
struct Roteiro {
    // May be assigned again between checks, since the source reads it afresh at each call.
    QList<Resposta> respostas;
    // Counts calls as they begin, so a check held at its gate is already included.
    int chamadas = 0;
};

// Takes the shared pointer by value so that the coroutine's frame owns the script while it is
// suspended, even if the test's own pointer has gone by then.
QCoro::Task<ManifestoDaFonte> responder(std::shared_ptr<Roteiro> roteiro) {
    ++roteiro->chamadas;
    // The answer is picked before any wait, so overlapping checks get answers in the order they
    // were started, not the order they finish. With one answer left it is read and not removed,
    // which makes it repeat; an empty list yields a default Resposta, meaning fetched but without
    // a manifest.
    const Resposta r = roteiro->respostas.size() > 1 ? roteiro->respostas.takeFirst()
                                                     : roteiro->respostas.value(0);
    if (r.portao) {
        // r is const, so a local copy is what gets awaited.
        Completador<> portao = *r.portao;
        co_await portao;
    }
    // Comes after the gate, so a scripted failure can be held back too.
    if (r.lanca)
        throw Erro(u"rede"_s, u"conexão recusada"_s);
    ManifestoDaFonte lido;
    lido.ok = r.ok;
    if (r.manifesto)
        lido.manifesto = Manifesto::doJson(QJsonDocument::fromJson(*r.manifesto).object(), kBase);
    co_return lido;
}

Atualizador::Fonte fonteDe(std::shared_ptr<Roteiro> roteiro) {
    // The lambda is a plain function that passes its pointer on, not a coroutine itself, so
    // nothing suspended depends on the lambda object staying alive.
    return [roteiro] { return responder(roteiro); };
}

// A manifest with a Linux offer of `versao`; `extra` goes inside the offer, `topo` beside it.
QByteArray ofertaLinux(const QByteArray& versao, const QByteArray& extra = {},
                       const QByteArray& topo = R"("notas": "Novas")") {
    // The pieces are joined as text, so `extra` has to start with its own comma and `topo` must
    // not be empty. ofertaLinux("1.5.0") gives {"notas": "Novas", "linux": {"versao": "1.5.0"}}.
    return "{" + topo + R"(, "linux": {"versao": ")" + versao + '"' + extra + "}}";
}

// The updater's lines of a log text, without their times.
QStringList linhasDoAtualizador(const QString& log) {
    QStringList r;
    for (const QString& linha : log.split(u'\n', Qt::SkipEmptyParts)) {
        // Drops everything up to the first blank, which is the time; the rest of the line keeps
        // its blanks.
        const QString texto = linha.section(u' ', 1);
        if (texto.startsWith(u"atualização: "_s))
            r << texto;
    }
    return r;
}

Resposta com(const QByteArray& manifesto) {
    Resposta r;
    // Leaves the other fields at their defaults: fetched, no throw, no gate. Callers add a gate
    // afterwards when they need one.
    r.manifesto = manifesto;
    return r;
}

// The queued usage events, each as its name, a blank and its properties in compact JSON.
QStringList eventos() {
    QStringList r;
    // The queue is read from the store as a JSON array, so tests can compare its size before and
    // after a step. QJsonObject keeps its keys sorted, which makes the compact text stable: "de"
    // comes before "para" whatever order they were inserted in.
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    for (const QJsonValue& e : fila)
        r << e[u"nome"_s].toString() + u' ' +
                 QString::fromUtf8(
                     QJsonDocument(e[u"props"_s].toObject()).toJson(QJsonDocument::Compact));
    return r;
}

// The phase at every notification.
struct Ouvinte {
    // The lambda keeps this object's address and the connection belongs to the updater, so a
    // listener must stay where it was built and must outlive the last notification. The phase is
    // read during the signal, hence the list shows what a view would see at that moment.
    explicit Ouvinte(Atualizador& a) {
        QObject::connect(&a, &Atualizador::mudou, &a,
                         [this, &a] { fases << nomeDaFase(a.fase()); });
    }
    QStringList fases;
};

// Puts the state the views depend on into one string, so that a single comparison covers it and a
// failure prints all of it. Missing values appear as "-". The five values go into one arg() call,
// which substitutes them in a single pass, so a "%1" inside the notes would stay as it is.
QString descrever(const Atualizador& a) {
    return u"fase=%1 codigo=%2 oferta=%3 notas=%4 obrigatoria=%5"_s.arg(
        nomeDaFase(a.fase()), a.codigo().value_or(u"-"_s),
        a.oferta() ? a.oferta()->versao().completa() : u"-"_s, a.notas().value_or(u"-"_s),
        a.obrigatoria() ? u"sim"_s : u"nao"_s);
}

} // namespace

// Qt Test runs the private slots as tests, feeds each one from the slot of the same name ending in
// _data, and calls init() and cleanup() around every data row. Rows therefore do not share a
// store, a log or an event queue.
class TestAtualizador : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void conferir_data();
    void conferir();
    void semVersaoOuEmTrabalhoNadaAcontece();
    void conferenciasSobrepostas_data();
    void conferenciasSobrepostas();
    void iniciar_data();
    void iniciar();
    void iniciarUmaVezSo();
    void periodoContaDoFimDaPrimeira();
    void contraOServico();
    void dispensar();
    void abrirPaginaDeDownload_data();
    void abrirPaginaDeDownload();
    void baixarOfertaQueNaoBaixaAbreAPagina_data();
    void baixarOfertaQueNaoBaixaAbreAPagina();
    void falhaECancelar();

private:
    // Reads the whole file again at each call, and needs the environment that init() made. Tests
    // that care only about new lines remember the earlier length and cut there.
    QString log() const {
        return QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    }
    // An updater running 1.4.0 whose source is `roteiro` and whose opener records.
    std::unique_ptr<Atualizador> novo(std::shared_ptr<Roteiro> roteiro) {
        auto a = std::make_unique<Atualizador>();
        // The system is fixed to Linux below so that ofertaLinux() applies on whatever machine
        // runs the tests.
        a->fonte = fonteDe(std::move(roteiro));
        a->sistema = SistemaDoApp::linux;
        a->versaoAtual = Versao(1, 4, 0);
        // The opener looks at m_abridorAceita when it is called, so a test may change the flag
        // after building the updater. It captures the test object, which outlives the updaters the
        // tests create.
        a->abrirEndereco = [this](const QUrl& u) {
            m_abertos << u.toString();
            return m_abridorAceita;
        };
        return a;
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    // Addresses handed to the opener, in order, including those it then refuses.
    QStringList m_abertos;
    bool m_abridorAceita = true;
};

// The environment comes first because the store is reopened after it, and the store comes before
// the analytics, whose queue is kept there. Closing before starting discards what an earlier row
// left open.
void TestAtualizador::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_abertos.clear();
    m_abridorAceita = true;
    Guardar::fechar();
    aguardar(Guardar::iniciar());
    Analytics::fechar();
    aguardar(Analytics::iniciar());
}

// Takes things down in the opposite order. Detached tasks get up to 10 s to end before the store
// closes and the folder goes, since they could still be using either; if they do not end, QVERIFY
// fails and returns before those steps.
void TestAtualizador::cleanup() {
    Analytics::fechar();
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Guardar::fechar();
    m_amb.reset();
    restaurarConfigRemota();
}

// Two rules run through the rows. A source that could not be reached says nothing about the offer,
// so the earlier one stays; a source that answered replaces it, even with nothing. And only a
// manual check reports failure or "up to date" through its phase, while an automatic one goes back
// to parado.
void TestAtualizador::conferir_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("fonte"); // "fora", "lanca", "sem manifesto", or a manifest below
    QTest::addColumn<QByteArray>("manifesto");
    QTest::addColumn<QString>("estado");     // descrever() afterwards
    QTest::addColumn<QStringList>("linhas"); // the new lines of the log
    QTest::addColumn<QString>("evento");     // the one new event, "" for none

    // Before each row a first check has offered 1.6.0 with notes "Antes", mandatory.
    const QString mantida = u" oferta=1.6.0 notas=Antes obrigatoria=sim"_s;
    // Expected after any answer that brings no newer version: the offer goes together with its
    // notes and its mandatory mark.
    const QString limpa = u" oferta=- notas=- obrigatoria=nao"_s;
    const QStringList nenhuma;
    // Expected from manual checks only; an automatic failure queues no event.
    const QString falhouRede = uR"(atualizacao_falhou {"codigo":"atual_erro_rede"})"_s;

    QTest::newRow("fora do ar, manual")
        << true << u"fora"_s << QByteArray() << u"fase=erro codigo=atual_erro_rede"_s + mantida
        << QStringList{u"atualização: atual_erro_rede"_s} << falhouRede;
    QTest::newRow("fora do ar, automatica")
        << false << u"fora"_s << QByteArray() << u"fase=parado codigo=-"_s + mantida << nenhuma
        << QString();
    QTest::newRow("fonte lanca, manual")
        << true << u"lanca"_s << QByteArray() << u"fase=erro codigo=atual_erro_rede"_s + mantida
        << QStringList{u"atualização: conferência falhou: rede: conexão recusada"_s,
                       u"atualização: atual_erro_rede"_s}
        << falhouRede;
    // The exception is still logged for an automatic check, but without the second line carrying
    // the error code.
    QTest::newRow("fonte lanca, automatica")
        << false << u"lanca"_s << QByteArray() << u"fase=parado codigo=-"_s + mantida
        << QStringList{u"atualização: conferência falhou: rede: conexão recusada"_s} << QString();
    QTest::newRow("nada mais novo, manual")
        << true << QString() << ofertaLinux("1.4.0") << u"fase=atualizado codigo=-"_s + limpa
        << nenhuma << QString();
    QTest::newRow("nada mais novo, automatica")
        << false << QString() << ofertaLinux("1.4.0") << u"fase=parado codigo=-"_s + limpa
        << nenhuma << QString();
    // The version numbers decide before the build does: 1.3.9 with build 99 is still older than
    // 1.4.0.
    QTest::newRow("mais antiga") << true << QString() << ofertaLinux("1.3.9+99")
                                 << u"fase=atualizado codigo=-"_s + limpa << nenhuma << QString();
    // The running version has no build here, and 1.4.0+38 is not taken as newer than plain 1.4.0.
    QTest::newRow("build a mais sobre a mesma versao")
        << true << QString() << ofertaLinux("1.4.0+38") << u"fase=atualizado codigo=-"_s + limpa
        << nenhuma << QString();
    // The source was reached but had no manifest, which clears the offer, unlike the "fora" rows
    // where the fetch itself failed.
    QTest::newRow("sem manifesto") << false << u"sem manifesto"_s << QByteArray()
                                   << u"fase=parado codigo=-"_s + limpa << nenhuma << QString();
    QTest::newRow("so a oferta de outro sistema")
        << true << QString() << QByteArray(R"({"mac": {"versao": "9.0.0"}})")
        << u"fase=atualizado codigo=-"_s + limpa << nenhuma << QString();
    // The mandatory mark of 1.6.0 does not carry over: this manifest does not set it, so it ends
    // as "nao". The offered version may also be lower than the one offered before, because the
    // comparison is with the running 1.4.0.
    QTest::newRow("mais nova, automatica")
        << false << QString() << ofertaLinux("1.5.0+2")
        << u"fase=disponivel codigo=- oferta=1.5.0+2 notas=Novas obrigatoria=nao"_s
        << QStringList{u"atualização: 1.4.0 → 1.5.0+2 (zip)"_s}
        << uR"(atualizacao_vista {"de":"1.4.0","para":"1.5.0+2"})"_s;
    QTest::newRow("mais nova e obrigatoria, manual")
        << true << QString() << ofertaLinux("1.5.0", {}, R"("notas": "Novas", "obrigatoria": true)")
        << u"fase=disponivel codigo=- oferta=1.5.0 notas=Novas obrigatoria=sim"_s
        << QStringList{u"atualização: 1.4.0 → 1.5.0 (zip)"_s}
        << uR"(atualizacao_vista {"de":"1.4.0","para":"1.5.0"})"_s;
}

// Runs two checks on one updater. The first puts the 1.6.0 offer in place, and the second, which
// gets the row's answer, is the one measured.
void TestAtualizador::conferir() {
    QFETCH(bool, manual);
    QFETCH(QString, fonte);
    QFETCH(QByteArray, manifesto);
    QFETCH(QString, estado);
    QFETCH(QStringList, linhas);
    QFETCH(QString, evento);

    auto roteiro = std::make_shared<Roteiro>();
    // "sem manifesto" matches none of the branches and so keeps the default answer: fetched, with
    // no manifest.
    Resposta r;
    if (fonte == u"fora"_s)
        r.ok = false;
    else if (fonte == u"lanca"_s)
        r.lanca = true;
    else if (fonte.isEmpty())
        r.manifesto = manifesto;
    roteiro->respostas = {com(ofertaLinux("1.6.0", {}, R"("notas": "Antes", "obrigatoria": true)")),
                          r};
    auto a = novo(roteiro);
    aguardar(a->conferir());
    QCOMPARE(descrever(*a),
             u"fase=disponivel codigo=-"_s + u" oferta=1.6.0 notas=Antes obrigatoria=sim"_s);

    // Both marks are taken after the first check, whose own log line and event would otherwise be
    // counted in the row's result.
    const QString logAntes = log();
    const qsizetype eventosAntes = eventos().size();
    Ouvinte ouvinte(*a);
    aguardar(a->conferir(manual));

    QCOMPARE(descrever(*a), estado);
    QCOMPARE(roteiro->chamadas, 2);
    // Listeners hear the check start (manual only) and end, so no view stays on conferindo.
    QStringList fases;
    if (manual)
        fases << u"conferindo"_s;
    fases << nomeDaFase(a->fase());
    QCOMPARE(ouvinte.fases, fases);

    // The offset counts characters of the decoded text, not bytes of the file, so accents and the
    // arrow in earlier lines do not shift the cut.
    QCOMPARE(linhasDoAtualizador(log().mid(logAntes.size())), linhas);
    QCOMPARE(eventos().mid(eventosAntes), evento.isEmpty() ? QStringList() : QStringList{evento});
}

void TestAtualizador::semVersaoOuEmTrabalhoNadaAcontece() {
    // Shared by all the updaters below, so a call count of 0 at each step covers the earlier ones
    // too.
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {com(ofertaLinux("1.5.0"))};

    // Without the running version no check runs.
    {
        auto a = novo(roteiro);
        a->versaoAtual.reset();
        Ouvinte ouvinte(*a);
        aguardar(a->conferir(true));
        aguardar(a->conferir(false));
        QCOMPARE(roteiro->chamadas, 0);
        QCOMPARE(ouvinte.fases, QStringList());
        QCOMPARE(descrever(*a), u"fase=parado codigo=- oferta=- notas=- obrigatoria=nao"_s);
    }

    // A running download or install is left alone.
    for (FaseAtualizacao fase : {FaseAtualizacao::baixando, FaseAtualizacao::instalando}) {
        auto a = novo(roteiro);
        // Sets the phase directly and emits nothing, so the listener's empty list reflects the
        // checks alone.
        AtualizadorPorDentro(*a).entrarEm(fase);
        Ouvinte ouvinte(*a);
        aguardar(a->conferir(true));
        aguardar(a->conferir(false));
        QCOMPARE(roteiro->chamadas, 0);
        QCOMPARE(ouvinte.fases, QStringList());
        QCOMPARE(a->fase(), fase);
    }

    // One that begins while a check waits for its source keeps its phase when the answer
    // comes; listeners still hear the check end.
    Completador<> portao;
    Resposta segura = com(ofertaLinux("1.5.0"));
    segura.portao = portao;
    roteiro->respostas = {segura};
    auto a = novo(roteiro);
    Ouvinte ouvinte(*a);
    // The task runs at once up to the gate, so the phase is already conferindo on the next line
    // without the event loop turning.
    QCoro::Task<> conferencia = a->conferir(true);
    QCOMPARE(a->fase(), FaseAtualizacao::conferindo);
    AtualizadorPorDentro(*a).entrarEm(FaseAtualizacao::baixando);
    portao.concluir();
    aguardar(std::move(conferencia));
    // The 1.5.0 answer is dropped entirely: neither the offer nor its notes are stored under the
    // running download.
    QCOMPARE(descrever(*a), u"fase=baixando codigo=- oferta=- notas=- obrigatoria=nao"_s);
    // The second entry is the check's closing notification. entrarEm() sends none, so listeners
    // first learn of baixando from it.
    QCOMPARE(ouvinte.fases, (QStringList{u"conferindo"_s, u"baixando"_s}));
}

// Whichever check finishes last decides the phase, regardless of which was started first or which
// was manual.
void TestAtualizador::conferenciasSobrepostas_data() {
    QTest::addColumn<bool>("manualPorUltimo");
    QTest::addColumn<QString>("fase");
    QTest::newRow("a manual termina depois") << true << u"disponivel"_s;
    QTest::newRow("a automatica termina depois") << false << u"parado"_s;
}

void TestAtualizador::conferenciasSobrepostas() {
    QFETCH(bool, manualPorUltimo);
    QFETCH(QString, fase);
    // The manual check is offered 1.5.0, the automatic one finds nothing newer.
    Completador<> portaoManual, portaoAutomatica;
    Resposta manual = com(ofertaLinux("1.5.0"));
    manual.portao = portaoManual;
    Resposta automatica = com(ofertaLinux("1.4.0"));
    automatica.portao = portaoAutomatica;
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {manual, automatica};
    auto a = novo(roteiro);

    // The start order matters: the script gives its first answer to the manual check and the
    // second to the automatic one.
    QCoro::Task<> tManual = a->conferir(true);
    QCoro::Task<> tAutomatica = a->conferir(false);
    // Both have taken their answers and are waiting at their gates, so from here the order of
    // opening alone decides the result.
    QCOMPARE(roteiro->chamadas, 2);
    if (manualPorUltimo) {
        portaoAutomatica.concluir();
        aguardar(std::move(tAutomatica));
        portaoManual.concluir();
        aguardar(std::move(tManual));
    } else {
        portaoManual.concluir();
        aguardar(std::move(tManual));
        // The manual result shows as soon as it arrives, although the automatic check is still
        // pending. That one then finds only 1.4.0 and takes the phase back to parado.
        QCOMPARE(nomeDaFase(a->fase()), u"disponivel"_s);
        portaoAutomatica.concluir();
        aguardar(std::move(tAutomatica));
    }
    QCOMPARE(nomeDaFase(a->fase()), fase);
}

// The first check is offered 0.0.1, which reveals the version in use: anything readable here is
// newer and leaves parado, while 0.0.0 is older and gives disponivel.
void TestAtualizador::iniciar_data() {
    QTest::addColumn<QString>("versao"); // of the package
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("jaDada"); // a running version set beforehand, "" for none
    QTest::addColumn<QString>("bundleJaDado");
    QTest::addColumn<QString>("linha");
    QTest::addColumn<QString>("fase"); // after the first check, offered 0.0.1

    // The identifier this build carries, expected in the log line when no other was set
    // beforehand.
    const QString id = InfoDoPacote::daBuild().identificador;
    QTest::newRow("versao e build")
        << u"1.4.0"_s << u"37"_s << QString() << QString()
        << u"atualização: versão 1.4.0+37 bundle="_s + id + u" time=—"_s << u"parado"_s;
    QTest::newRow("sem build") << u"1.4.0"_s << QString() << QString() << QString()
                               << u"atualização: versão 1.4.0 bundle="_s + id + u" time=—"_s
                               << u"parado"_s;
    // Build 0 counts as no build, so no "+0" is written.
    QTest::newRow("build zero") << u"1.4.0"_s << u"0"_s << QString() << QString()
                                << u"atualização: versão 1.4.0 bundle="_s + id + u" time=—"_s
                                << u"parado"_s;
    // A build must be a number as a whole: "7a" is left out, not read as 7.
    QTest::newRow("build que nao e numero")
        << u"1.4.0"_s << u"7a"_s << QString() << QString()
        << u"atualização: versão 1.4.0 bundle="_s + id + u" time=—"_s << u"parado"_s;
    // An unreadable version also loses its build, so the line says 0.0.0 and not 0.0.0+5. Since
    // 0.0.1 is newer than that, the check finds an offer.
    QTest::newRow("versao ilegivel vale 0.0.0")
        << u"1.4 beta"_s << u"5"_s << QString() << QString()
        << u"atualização: versão 0.0.0 bundle="_s + id + u" time=—"_s << u"disponivel"_s;
    // Values set before the start win over the package's 1.4.0+37 and its identifier.
    QTest::newRow("dados de antes ficam")
        << u"1.4.0"_s << u"37"_s << u"2.0.0"_s << u"outro.app"_s
        << u"atualização: versão 2.0.0 bundle=outro.app time=—"_s << u"parado"_s;
}

void TestAtualizador::iniciar() {
    QFETCH(QString, versao);
    QFETCH(QString, build);
    QFETCH(QString, jaDada);
    QFETCH(QString, bundleJaDado);
    QFETCH(QString, linha);
    QFETCH(QString, fase);

    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {com(ofertaLinux("0.0.1"))};
    auto a = novo(roteiro);
    // Replaces the 1.4.0 that novo() set. An empty text gives no version, which is the state where
    // iniciar() has to take it from the package.
    a->versaoAtual = Versao::doTexto(jaDada);
    if (!bundleJaDado.isEmpty())
        a->bundleId = bundleJaDado;
    a->pacote.versao = versao;
    a->pacote.numeroDaBuild = build;
    // Until a version is known the screen shows a dash; after the start it shows the version that
    // was settled on.
    QCOMPARE(a->versaoNaTela(), jaDada.isEmpty() ? u"—"_s : jaDada);

    aguardar(a->iniciar());
    QVERIFY(a->iniciado());
    QVERIFY2(log().contains(linha + u'\n'), qPrintable(log()));
    QCOMPARE(a->versaoNaTela(), a->versaoAtual->texto());
    QVERIFY(!a->teamId);
    // The first check is awaited, and it is automatic.
    QCOMPARE(roteiro->chamadas, 1);
    // An older offer leaves parado and not atualizado, which is how the first check is seen to be
    // automatic.
    QCOMPARE(nomeDaFase(a->fase()), fase);
}

// A second start returns without checking again or writing the version line twice.
void TestAtualizador::iniciarUmaVezSo() {
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {com(ofertaLinux("1.5.0"))};
    auto a = novo(roteiro);
    aguardar(a->iniciar());
    aguardar(a->iniciar());
    QCOMPARE(roteiro->chamadas, 1);
    QCOMPARE(log().count(u"atualização: versão "_s), 1);
}

void TestAtualizador::periodoContaDoFimDaPrimeira() {
    Completador<> portao;
    Resposta primeira = com(ofertaLinux("1.5.0"));
    primeira.portao = portao;
    auto roteiro = std::make_shared<Roteiro>();
    // The second answer repeats, so every periodic check finds the same 1.5.0.
    roteiro->respostas = {primeira, com(ofertaLinux("1.5.0"))};
    auto a = novo(roteiro);
    a->periodo = 300ms;

    // Kept as a task instead of being awaited, because the start cannot finish until the gate
    // opens.
    QCoro::Task<> inicio = a->iniciar();
    // Several periods pass while the first check waits: no timer runs yet.
    QTest::qWait(1000);
    QCOMPARE(roteiro->chamadas, 1);

    // Started before the gate opens, so the time measured is at least the time since the first
    // check ended. The bound below is 95 % of the period: 300 ms × 0.95 = 285 ms.
    QElapsedTimer desdeOFim;
    desdeOFim.start();
    portao.concluir();
    aguardar(std::move(inicio));
    TV_ESPERAR(roteiro->chamadas >= 2, 20000, u"checks seen: %1"_s.arg(roteiro->chamadas));
    // The first check ended after the gate opened, so at least one period lies between.
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(desdeOFim.elapsed() >= 285, qPrintable(QString::number(desdeOFim.elapsed())));
    // A third call shows that the timer repeats and does not fire just once.
    TV_ESPERAR(roteiro->chamadas >= 3, 20000, u"checks seen: %1"_s.arg(roteiro->chamadas));
    QCOMPARE(a->fase(), FaseAtualizacao::disponivel);
}

// The updater is built directly, without novo(), so it uses its own source and goes through HTTP
// to the fake service.
void TestAtualizador::contraOServico() {
    auto servico = std::make_unique<ServicoFalso>();
    servico->imitarServico();
    servico->usarComoServico();
    // The same offer is given for both systems because this updater keeps its default system,
    // which depends on the machine running the test.
    const QJsonObject oferta{{u"versao"_s, u"1.5.0"_s},
                             {u"pacote"_s, u"/baixar/tolvendo-1.5.0.zip"_s}};
    servico->dados().config = {
        {u"app_desktop"_s, QJsonObject{{u"mac"_s, oferta}, {u"linux"_s, oferta}}}};

    Atualizador a;
    a.versaoAtual = Versao(1, 4, 0);
    aguardar(a.conferir(true));
    QCOMPARE(a.fase(), FaseAtualizacao::disponivel);
    QCOMPARE(a.oferta()->versao(), Versao(1, 5, 0));
    // The manifest's package path is relative and has to be resolved against the service's
    // address.
    QCOMPARE(a.oferta()->pacote().value_or(QUrl()),
             servico->url().resolved(QUrl(u"/baixar/tolvendo-1.5.0.zip"_s)));
    QCOMPARE(servico->pedidosPara(u"/api/app.php"_s).size(), 1);

    // Destroying the fake service makes the address unreachable. The second check must then end in
    // erro while keeping the 1.5.0 offer.
    servico.reset();
    Ouvinte ouvinte(a);
    aguardar(a.conferir(true));
    QCOMPARE(descrever(a),
             u"fase=erro codigo=atual_erro_rede oferta=1.5.0 notas=- obrigatoria=nao"_s);
    QCOMPARE(ouvinte.fases, (QStringList{u"conferindo"_s, u"erro"_s}));
}

// A dismissal is stored as the full version, build included, and compared with the current offer.
// The four answers take it through the dismissed build, a different build, the dismissed one again
// and the same one made mandatory.
void TestAtualizador::dispensar() {
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {
        com(ofertaLinux("1.5.0+2")), com(ofertaLinux("1.5.0+3")), com(ofertaLinux("1.5.0+2")),
        com(ofertaLinux("1.5.0+2", {}, R"("notas": "Novas", "obrigatoria": true)"))};
    auto a = novo(roteiro);

    // Nothing offered: nothing stored, nobody told.
    Ouvinte ouvinte(*a);
    a->dispensar();
    QVERIFY(!a->dispensada());
    QCOMPARE(ouvinte.fases, QStringList());
    QVERIFY(!Guardar::lerTextoJa(u"atualizacao_dispensada"_s));

    aguardar(a->conferir());
    QVERIFY(!a->dispensada());
    // Forgets the check's notification so that the next comparison sees only the one from
    // dispensar().
    ouvinte.fases.clear();
    a->dispensar();
    QCOMPARE(ouvinte.fases, QStringList{u"disponivel"_s});
    QCOMPARE(Guardar::lerTextoJa(u"atualizacao_dispensada"_s).value_or(u"-"_s), u"1.5.0+2"_s);
    QVERIFY(a->dispensada());

    aguardar(a->conferir()); // a later build of the same version shows again
    QVERIFY(!a->dispensada());
    aguardar(a->conferir()); // the dismissed one again
    QVERIFY(a->dispensada());
    aguardar(a->conferir()); // the same one, now mandatory
    QVERIFY(a->obrigatoria());
    QVERIFY(!a->dispensada());
    // A mandatory offer cannot be dismissed, even though 1.5.0+2 is already the stored version.
    a->dispensar();
    QVERIFY(!a->dispensada());
}

// An address has to be http or https with a host to reach the opener. Without a page in the offer,
// or without an offer, the service's own /baixar/ is used. "<base>" stands for the service
// address, which the test fills in when it runs.
void TestAtualizador::abrirPaginaDeDownload_data() {
    QTest::addColumn<QByteArray>("oferta"); // inside the offer of 1.5.0; "-" for no offer
    QTest::addColumn<QString>("abridor");   // "aceita", "recusa", "lanca"
    QTest::addColumn<QString>("aberto");    // handed to the opener; "" for nothing
    QTest::addColumn<QString>("linha");     // the log line, "" for none

    const QString pagina = u"https://servico.example/pagina"_s;
    QTest::newRow("pagina da oferta")
        << QByteArray(R"(, "url": "/pagina")") << u"aceita"_s << pagina << QString();
    QTest::newRow("oferta sem pagina")
        << QByteArray() << u"aceita"_s << u"<base>/baixar/"_s << QString();
    QTest::newRow("sem oferta") << QByteArray("-") << u"aceita"_s << u"<base>/baixar/"_s
                                << QString();
    // The address appears twice in the line: first as the page that failed, then inside the reason
    // for the refusal.
    QTest::newRow("navegador recusa")
        << QByteArray(R"(, "url": "/pagina")") << u"recusa"_s << pagina
        << u"atualização: atual_erro_pagina — "_s + pagina + u": navegador recusou abrir "_s +
               pagina;
    QTest::newRow("navegador recusa a pagina do servico")
        << QByteArray("-") << u"recusa"_s << u"<base>/baixar/"_s
        << u"atualização: atual_erro_pagina — <base>/baixar/: navegador recusou abrir "
           u"<base>/baixar/"_s;
    QTest::newRow("abridor falha")
        << QByteArray(R"(, "url": "/pagina")") << u"lanca"_s << pagina
        << u"atualização: atual_erro_pagina — "_s + pagina + u": sem portal"_s;
    // The opener would accept, yet nothing is handed to it: the scheme is rejected beforehand.
    QTest::newRow("arquivo local")
        << QByteArray(R"(, "url": "file:\/\/\/etc/passwd")") << u"aceita"_s << QString()
        << u"atualização: atual_erro_pagina — file:///etc/passwd: endereço recusado"_s;
    QTest::newRow("outro programa")
        << QByteArray(R"(, "url": "tolvendo-x:\/\/abrir?c=1")") << u"aceita"_s << QString()
        << u"atualização: atual_erro_pagina — tolvendo-x://abrir?c=1: endereço recusado"_s;
    // The scheme is right but no host follows it, which is enough for a refusal.
    QTest::newRow("http sem host")
        << QByteArray(R"(, "url": "http:pagina")") << u"aceita"_s << QString()
        << u"atualização: atual_erro_pagina — http:pagina: endereço recusado"_s;
}

void TestAtualizador::abrirPaginaDeDownload() {
    QFETCH(QByteArray, oferta);
    QFETCH(QString, abridor);
    QFETCH(QString, aberto);
    QFETCH(QString, linha);
    const QString base = ConfigRemota::atual().enderecoEfetivo();
    aberto.replace(u"<base>"_s, base);
    linha.replace(u"<base>"_s, base);

    auto roteiro = std::make_shared<Roteiro>();
    // A default answer has no manifest, so the check leaves no offer.
    roteiro->respostas = {oferta == "-" ? Resposta{} : com(ofertaLinux("1.5.0", oferta))};
    auto a = novo(roteiro);
    aguardar(a->conferir());
    const FaseAtualizacao antes = a->fase();
    m_abridorAceita = abridor == u"aceita"_s;
    if (abridor == u"lanca"_s)
        a->abrirEndereco = [this](const QUrl& u) -> bool {
            m_abertos << u.toString();
            throw std::runtime_error("sem portal");
        };

    const qsizetype eventosAntes = eventos().size();
    Ouvinte ouvinte(*a);
    aguardar(a->abrirPaginaDeDownload());
    QCOMPARE(m_abertos, aberto.isEmpty() ? QStringList() : QStringList{aberto});
    if (linha.isEmpty()) {
        // A successful opening changes nothing.
        QCOMPARE(a->fase(), antes);
        QCOMPARE(ouvinte.fases, QStringList());
        QCOMPARE(eventos().size(), eventosAntes);
        QVERIFY2(!log().contains(u"atual_erro_pagina"_s), qPrintable(log()));
    } else {
        // Compares only the first two fields, phase and code, because the offer part differs
        // between rows.
        QCOMPARE(descrever(*a).section(u' ', 0, 1), u"fase=erro codigo=atual_erro_pagina"_s);
        QCOMPARE(ouvinte.fases, QStringList{u"erro"_s});
        QCOMPARE(eventos().mid(eventosAntes),
                 QStringList{uR"(atualizacao_falhou {"codigo":"atual_erro_pagina"})"_s});
        QVERIFY2(log().contains(linha + u'\n'), qPrintable(log()));
    }
}

// A download needs the package address, its hash and its size. Each row leaves out one of the
// three and keeps the page, which is then opened instead.
void TestAtualizador::baixarOfertaQueNaoBaixaAbreAPagina_data() {
    QTest::addColumn<QByteArray>("oferta"); // inside the offer of 1.5.0
    // 64 characters is the length of a SHA-256 digest in hexadecimal, so in the rows that carry it
    // the hash is not what is missing.
    const QByteArray hash = R"("sha256": ")" + QByteArray(64, 'a') + '"';
    QTest::newRow("sem hash") << QByteArray(
        R"(, "pacote": "/p.zip", "bytes": 10, "url": "/pagina")");
    QTest::newRow("sem tamanho") << R"(, "pacote": "/p.zip", "url": "/pagina", )" + hash;
    QTest::newRow("sem pacote") << R"(, "bytes": 10, "url": "/pagina", )" + hash;
}

void TestAtualizador::baixarOfertaQueNaoBaixaAbreAPagina() {
    QFETCH(QByteArray, oferta);
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = {com(ofertaLinux("1.5.0", oferta))};
    auto a = novo(roteiro);

    // Without an offer there is nothing to download.
    aguardar(a->baixar());
    QCOMPARE(m_abertos, QStringList());

    aguardar(a->conferir());
    QVERIFY(!a->oferta()->baixavel());
    Ouvinte ouvinte(*a);
    aguardar(a->baixar());
    QCOMPARE(m_abertos, QStringList{u"https://servico.example/pagina"_s});
    // Opening the page counts as no download at all: the phase stays on the offer and listeners
    // hear nothing.
    QCOMPARE(a->fase(), FaseAtualizacao::disponivel);
    QCOMPARE(ouvinte.fases, QStringList());
}

// The detail follows the code after a colon, and the colon disappears when there is no detail.
void TestAtualizador::falhaECancelar() {
    QCOMPARE(FalhaAtualizacao(u"atual_erro_baixar"_s, u"HTTP 404"_s).texto(),
             u"FalhaAtualizacao(atual_erro_baixar: HTTP 404)"_s);
    QCOMPARE(FalhaAtualizacao(u"atual_cancelada"_s).texto(),
             u"FalhaAtualizacao(atual_cancelada)"_s);

    // Cancelling only marks a running download.
    auto a = novo(std::make_shared<Roteiro>());
    a->cancelar();
    QVERIFY(!AtualizadorPorDentro(*a).cancelado());
    AtualizadorPorDentro(*a).entrarEm(FaseAtualizacao::baixando);
    Ouvinte ouvinte(*a);
    // Sets the mark and nothing more: the phase stays baixando and no notification goes out.
    a->cancelar();
    QVERIFY(AtualizadorPorDentro(*a).cancelado());
    QCOMPARE(a->fase(), FaseAtualizacao::baixando);
    QCOMPARE(ouvinte.fases, QStringList());
}

QTEST_MAIN(TestAtualizador)
#include "test_atualizador.moc"
