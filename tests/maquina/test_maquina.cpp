// ctest-labels: maquina
#include "base/assincrono.h"
#include "base/costuras.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every test leaves the registry as it found it: no running entry, finished ones cleared.
struct RegistroLimpo {
    RegistroLimpo() { Maquina::eu().limparTerminados(); }
    ~RegistroLimpo() {
        aguardar(Processos::derrubarArvore(pidsRodando(), 0ms));
        esperarAte([] { return !Maquina::eu().ocupada(); }, 30000);
        Maquina::eu().limparTerminados();
        // The kills that matar() left running in the background end too: a task still
        // suspended when the program exits is a leaked frame.
        if (!aguardar(aguardarSoltos(60s)))
            qWarning("RegistroLimpo: %d detached task(s) still running", soltosRodando());
    }
    static QList<qint64> pidsRodando() {
        QList<qint64> r;
        for (const auto& p : Maquina::eu().rodando())
            r.append(p->pid());
        return r;
    }
};

ProcessoVivoPtr rodar(const QString& programa, const QStringList& args, const QString& pasta,
                      const QMap<QString, QString>& ambiente = {}, qint64 limite = 409600) {
    return aguardar(Maquina::eu().rodar(programa, args, pasta, u"teste"_s, ambiente, limite));
}

int esperarSaida(const ProcessoVivoPtr& p) {
    return aguardar(p->saida());
}

QString descrever(const ProcessoVivoPtr& p) {
    return u"exit=%1 linhas=[%2]"_s.arg(p->exitCode() ? QString::number(*p->exitCode()) : u"-"_s,
                                        p->linhas().join(u'|'));
}

void escreverPrograma(const QString& caminho, const QByteArray& corpo) {
    escreverArquivo(caminho, "#!/bin/sh\n" + corpo + "\n", true);
}

} // namespace

class TestMaquina : public QObject {
    Q_OBJECT
private slots:
    void init() { AutoCura::pathEfetivo.reset(); }
    void cleanup() { AutoCura::pathEfetivo.reset(); }

    void anotarSegueARegra_data();
    void anotarSegueARegra();
    void trechoQuePartiraUtf8();

    void saidaEFluxoDeUmProgramaReal();
    void programaAusenteTermina127();
    void codigoNegativoParaSinal();
    void rodarLinhaSemShellUsaBinSh();
    void pathDoAmbienteVenceOEfetivo();
    void pastaInexistenteFalhaAoIniciar();

    void matarTodosDerrubaArvore();
    void matarSoAgeEmProcessoRodando();
    void matarAntesDoInicioMataAoIniciar();
    void saidaSemFimFicaLimitada();
    void listasEDestaque();
    void matarComEsperaEsgotadaNaoDeixaTarefa_data();
    void matarComEsperaEsgotadaNaoDeixaTarefa();
    void entradasNaoSomemDeQuemAsSegura();
};

void TestMaquina::anotarSegueARegra_data() {
    QTest::addColumn<QStringList>("trechos");
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("truncado");

    QTest::newRow("duas palavras")
        << QStringList{u"abc\n"_s, u"def\n"_s} << qint64(409600)
        << QStringList{u"abc"_s, {}, u"def"_s, {}} << qint64(10) << false;
    QTest::newRow("linhas vazias depois de vazia")
        << QStringList{u"abc\n"_s, u"\n\n\n"_s} << qint64(409600) << QStringList{u"abc"_s, {}}
        << qint64(5) << false;
    QTest::newRow("vazia guardada quando nada ha")
        << QStringList{u"\n"_s} << qint64(409600) << QStringList{{}} << qint64(1) << false;
    QTest::newRow("linha em dois trechos vira duas")
        << QStringList{u"ab"_s, u"cd\n"_s} << qint64(409600) << QStringList{u"ab"_s, u"cd"_s, {}}
        << qint64(7) << false;
    QTest::newRow("espaco final e CR tirados")
        << QStringList{u"abc  \r\nx\t\n"_s} << qint64(409600) << QStringList{u"abc"_s, u"x"_s, {}}
        << qint64(7) << false;

    QString sessenta;
    QStringList ultimas;
    for (int i = 0; i < 60; ++i) {
        const QString l = u"linha%1"_s.arg(i, 5, 10, QLatin1Char('0'));
        sessenta += l + u'\n';
        if (i >= 11)
            ultimas << l;
    }
    ultimas << QString();
    QTest::newRow("orcamento guarda 50")
        << QStringList{sessenta} << qint64(100) << ultimas << qint64(540) << true;
}

void TestMaquina::anotarSegueARegra() {
    QFETCH(QStringList, trechos);
    QFETCH(qint64, limite);
    QFETCH(QStringList, linhas);
    QFETCH(qint64, bytes);
    QFETCH(bool, truncado);
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"true"_s, {}, amb.raiz(), {}, limite);
    QCOMPARE(esperarSaida(p), 0);
    QVERIFY(p->linhas().isEmpty());
    for (const QString& t : trechos)
        p->anotar(t);
    QCOMPARE(p->linhas(), linhas);
    QCOMPARE(p->bytes(), bytes);
    QCOMPARE(p->truncado(), truncado);
    QCOMPARE(p->texto(), linhas.join(u'\n'));
}

void TestMaquina::trechoQuePartiraUtf8() {
    // "é" is C3 A9: each half of it, decoded alone, is a replacement character.
    QCOMPARE(ProcessoVivo::decodificar("a\xC3"), u"a\uFFFD"_s);
    QCOMPARE(ProcessoVivo::decodificar("\xA9z"), u"\uFFFDz"_s);
    QCOMPARE(ProcessoVivo::decodificar("\xC3\xA9"), u"é"_s);
}

void TestMaquina::saidaEFluxoDeUmProgramaReal() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    QSignalSpy mudancas(&Maquina::eu(), &Maquina::mudou);
    QStringList args{u"-c"_s,
                     u"sleep 0.2; printf 'um\\n'; sleep 0.2; printf 'dois\\n' >&2; exit 3"_s};
    const auto p = rodar(u"sh"_s, args, amb.raiz());
    QVERIFY(p->id().startsWith(u'p'));
    QCOMPARE(p->rotulo(), u"teste"_s);
    QCOMPARE(p->comando(),
             u"sh -c sleep 0.2; printf 'um\\n'; sleep 0.2; printf 'dois\\n' >&2; exit 3"_s);
    QCOMPARE(p->pasta(), amb.raiz());
    QVERIFY(p->processo());
    QVERIFY(p->pid() > 0);
    QSignalSpy fluxo(p.get(), &ProcessoVivo::fluxo);
    QSignalSpy terminou(p.get(), &ProcessoVivo::terminou);

    // Two awaiters see the same single exit.
    auto a = p->saida();
    auto b = p->saida();
    QCOMPARE(aguardar(std::move(a)), 3);
    QCOMPARE(aguardar(std::move(b)), 3);
    QCOMPARE(p->exitCode(), 3);
    QCOMPARE(terminou.size(), 1);
    QVERIFY(p->fim());
    QVERIFY(p->duracaoMs() >= 350);
    QCOMPARE(p->linhas(), (QStringList{u"um"_s, {}, u"dois"_s, {}}));
    QStringList trechos;
    for (const auto& args : fluxo)
        trechos << args.at(0).toString();
    QCOMPARE(trechos.join(QString()), u"um\ndois\n"_s);
    QVERIFY(mudancas.size() >= 4); // registration, two chunks, exit
    // A later await completes at once.
    QCOMPARE(esperarSaida(p), 3);

    // An id is never reused.
    const auto q = rodar(u"true"_s, {}, amb.raiz());
    QCOMPARE(q->id().mid(1).toInt(), p->id().mid(1).toInt() + 1);
    esperarSaida(q);
}

void TestMaquina::programaAusenteTermina127() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    for (const QString& prog : {u"programa-que-nao-existe-xyz"_s, amb.raiz() + u"/nao/existe"_s}) {
        const auto p = rodar(prog, {u"a"_s}, amb.raiz());
        QCOMPARE(p->exitCode(), 127);
        QVERIFY(p->fim());
        QVERIFY(!p->processo());
        QCOMPARE(p->pid(), 0);
        QCOMPARE(p->linhas().size(), 1);
        QVERIFY2(!p->linhas().at(0).isEmpty(), qPrintable(descrever(p)));
        QCOMPARE(esperarSaida(p), 127);
        p->matar(true); // nothing to do, nothing breaks
    }
}

void TestMaquina::codigoNegativoParaSinal() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"sh"_s, {u"-c"_s, u"kill -TERM $$"_s}, amb.raiz());
    QCOMPARE(esperarSaida(p), -15);
}

void TestMaquina::rodarLinhaSemShellUsaBinSh() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    amb.remover("SHELL");
    const auto p =
        aguardar(Maquina::eu().rodarLinha(u"echo \"$0\"; echo a  b | tr ' ' _"_s, amb.raiz()));
    QCOMPARE(p->rotulo(), u"terminal"_s);
    QVERIFY(p->comando().startsWith(u"/bin/sh -lc "_s));
    QCOMPARE(esperarSaida(p), 0);
    // The two echoes may arrive as one chunk or two: compare the words.
    QStringList palavras = p->linhas();
    palavras.removeAll(QString());
    QCOMPARE(palavras, (QStringList{u"/bin/sh"_s, u"a_b"_s}));
}

void TestMaquina::pathDoAmbienteVenceOEfetivo() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const QString a = amb.raiz() + u"/a"_s;
    const QString b = amb.raiz() + u"/b"_s;
    escreverPrograma(a + u"/ferramenta-tv"_s, "echo A; echo \"$PATH\"");
    escreverPrograma(b + u"/ferramenta-tv"_s, "echo B");
    // Only on the effective PATH, never on ours: still found and started.
    AutoCura::pathEfetivo = a + u":/usr/bin:/bin"_s;
    auto p = rodar(u"ferramenta-tv"_s, {}, amb.raiz());
    QCOMPARE(esperarSaida(p), 0);
    QStringList linhas = p->linhas();
    linhas.removeAll(QString());
    QCOMPARE(linhas, (QStringList{u"A"_s, *AutoCura::pathEfetivo}));
    // A PATH given by the caller wins.
    p = rodar(u"ferramenta-tv"_s, {}, amb.raiz(), {{u"PATH"_s, b}});
    QCOMPARE(esperarSaida(p), 0);
    QCOMPARE(p->linhas().value(0), u"B"_s);
    // And on a PATH without it, it is missing even though another folder has it.
    p = rodar(u"ferramenta-tv"_s, {}, amb.raiz(), {{u"PATH"_s, u"/usr/bin:/bin"_s}});
    QCOMPARE(esperarSaida(p), 127);
}

void TestMaquina::pastaInexistenteFalhaAoIniciar() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"true"_s, {}, amb.raiz() + u"/nao-ha"_s);
    QCOMPARE(esperarSaida(p), 127);
    QCOMPARE(p->linhas().size(), 1);
    QVERIFY(!p->processo());
}

void TestMaquina::matarTodosDerrubaArvore() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    // Its sleep may take SIGTERM first; the shell then waits on its open input, so it still
    // ends by the signal and not by an exit of its own.
    const auto p = rodar(u"sh"_s, {u"-c"_s, u"sleep 300 & wait; read x"_s}, amb.raiz());
    const auto q = rodar(u"sleep"_s, {u"300"_s}, amb.raiz());
    QList<qint64> arvore;
    TV_ESPERAR((arvore = descendentesDe(p->pid()), !arvore.isEmpty()), 15000, u"no sleep"_s);
    arvore << p->pid() << q->pid();
    aguardar(Maquina::eu().matarTodos());
    TV_ESPERAR(!Maquina::eu().ocupada(), 15000, estadoDe(arvore));
    TV_ESPERAR(std::none_of(arvore.cbegin(), arvore.cend(), processoVivo), 10000, estadoDe(arvore));
    QCOMPARE(*p->exitCode(), -15);
    QCOMPARE(*q->exitCode(), -15);
    // Entries stay listed until cleared.
    QVERIFY(Maquina::eu().todos().contains(p));
}

void TestMaquina::matarSoAgeEmProcessoRodando() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"sh"_s, {u"-c"_s, u"trap '' TERM; sleep 300 & wait"_s}, amb.raiz());
    QList<qint64> arvore;
    TV_ESPERAR((arvore = descendentesDe(p->pid()), !arvore.isEmpty()), 15000, u"no sleep"_s);
    arvore << p->pid();
    // Forced: no waiting for a TERM that is ignored.
    Maquina::eu().matar(p->id(), true);
    esperarSaida(p);
    TV_ESPERAR(std::none_of(arvore.cbegin(), arvore.cend(), processoVivo), 10000, estadoDe(arvore));
    p->matar(); // finished: nothing happens
    Maquina::eu().matar(u"p-que-nao-ha"_s);
}

// A stop asked while the start is still under way (the terminal's stop pressed at once) is
// carried out as soon as the process has started, never dropped.
void TestMaquina::matarAntesDoInicioMataAoIniciar() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    auto tarefa = Maquina::eu().rodar(u"sleep"_s, {u"300"_s}, amb.raiz(), u"teste"_s);
    const QList<ProcessoVivoPtr> registrados = Maquina::eu().rodando();
    QCOMPARE(registrados.size(), 1);
    const ProcessoVivoPtr p = registrados.constFirst();
    QCOMPARE(p->pid(), 0);
    p->matar();
    QCOMPARE(aguardar(std::move(tarefa)), p);
    QVERIFY(p->exitCode() || p->pid() > 0);
    esperarSaida(p);
    QVERIFY(p->exitCode());
}

void TestMaquina::saidaSemFimFicaLimitada() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"yes"_s, {u"0123456789"_s}, amb.raiz(), {}, 2000);
    qint64 trechos = 0;
    connect(p.get(), &ProcessoVivo::fluxo, this, [&] { ++trechos; });
    TV_ESPERAR(p->truncado() && trechos > 20, 10000, descrever(p).left(200));
    QTest::qWait(300);
    // Each chunk splits into lines on its own, so the kept part is at most the budget or
    // 50 lines, each no longer than one chunk.
    QVERIFY(p->linhas().size() >= 50);
    QVERIFY2(p->bytes() <= 2000 || p->linhas().size() == 50,
             qPrintable(QString::number(p->bytes())));
    QVERIFY(p->bytes() < 50 * 70000);
    p->matar(true);
    QVERIFY(esperarSaida(p) < 0);
}

void TestMaquina::listasEDestaque() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    QVERIFY(!Maquina::eu().ocupada());
    QVERIFY(!Maquina::eu().emDestaque());
    const auto a = rodar(u"sleep"_s, {u"300"_s}, amb.raiz());
    const auto b = rodar(u"sleep"_s, {u"300"_s}, amb.raiz());
    const auto c = rodar(u"true"_s, {}, amb.raiz());
    esperarSaida(c);
    QCOMPARE(Maquina::eu().todos(), (QList<ProcessoVivoPtr>{c, b, a}));
    QCOMPARE(Maquina::eu().rodando(), (QList<ProcessoVivoPtr>{a, b}));
    QCOMPARE(Maquina::eu().emDestaque(), b);
    QVERIFY(Maquina::eu().ocupada());
    b->matar();
    esperarSaida(b);
    QCOMPARE(Maquina::eu().emDestaque(), a);
    QSignalSpy mudou(&Maquina::eu(), &Maquina::mudou);
    Maquina::eu().limparTerminados();
    QCOMPARE(mudou.size(), 1);
    QCOMPARE(Maquina::eu().todos(), QList<ProcessoVivoPtr>{a});
    a->matar();
    esperarSaida(a);
    QVERIFY(!Maquina::eu().ocupada());
    QVERIFY(!Maquina::eu().emDestaque());
}

void TestMaquina::matarComEsperaEsgotadaNaoDeixaTarefa_data() {
    QTest::addColumn<QByteArray>("ps"); // empty: the system's
    QTest::newRow("paciencia esgotada") << QByteArray();
    QTest::newRow("ps travado") << QByteArray("exec /bin/sleep 1000");
}

void TestMaquina::matarComEsperaEsgotadaNaoDeixaTarefa() {
    // The kill of listasEDestaque with its wait run out: the patience (SIGTERM is ignored), or
    // the process table's ps (hung). Either way the kill ends with SIGKILL, and its detached
    // work ends too: a coroutine frame left suspended would fail the run as a leak at exit.
    QFETCH(QByteArray, ps);
    AmbienteTeste amb;
    RegistroLimpo limpo;
    costuras().pacienciaDoMatar = 200ms;
    costuras().limiteDoPs = 1s;
    // The ignored SIGTERM carries over the exec: one process, no child left behind.
    const QStringList teimoso{u"-c"_s, u"trap '' TERM; exec sleep 300"_s};
    const auto a = rodar(u"sh"_s, teimoso, amb.raiz());
    const auto b = rodar(u"sh"_s, teimoso, amb.raiz());
    QCOMPARE(Maquina::eu().emDestaque(), b);
    if (!ps.isEmpty()) {
        const QString bin = amb.raiz() + u"/bin"_s;
        escreverPrograma(bin + u"/ps"_s, ps);
        amb.definir("PATH", bin + u':' + qEnvironmentVariable("PATH"));
    }
    b->matar();
    QCOMPARE(esperarSaida(b), -SIGKILL);
    QCOMPARE(Maquina::eu().emDestaque(), a);
    a->matar();
    QCOMPARE(esperarSaida(a), -SIGKILL);
    QVERIFY(!Maquina::eu().ocupada());
    QVERIFY2(aguardar(aguardarSoltos(60s)),
             qPrintable(u"%1 detached task(s) still running"_s.arg(soltosRodando())));
}

void TestMaquina::entradasNaoSomemDeQuemAsSegura() {
    AmbienteTeste amb;
    RegistroLimpo limpo;
    const auto p = rodar(u"sh"_s, {u"-c"_s, u"echo fim"_s}, amb.raiz());
    std::weak_ptr<ProcessoVivo> fraco = p;
    QCOMPARE(esperarSaida(p), 0);
    Maquina::eu().limparTerminados();
    QTest::qWait(50);
    QVERIFY(!Maquina::eu().todos().contains(p));
    QCOMPARE(p->texto(), u"fim\n"_s);
    QCOMPARE(esperarSaida(p), 0);

    // A waiter keeps the entry alive on its own; let go of by everyone, it goes.
    ProcessoVivoPtr solto = rodar(u"sleep"_s, {u"0.2"_s}, amb.raiz());
    std::weak_ptr<ProcessoVivo> fracoSolto = solto;
    auto espera = solto->saida();
    solto.reset();
    QCOMPARE(aguardar(std::move(espera)), 0);
    Maquina::eu().limparTerminados();
    TV_ESPERAR(fracoSolto.expired(), 10000, u"entry still held"_s);
    QVERIFY(!fraco.expired());
}

QTEST_GUILESS_MAIN(TestMaquina)
#include "test_maquina.moc"
