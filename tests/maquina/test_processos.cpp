// ctest-labels: maquina
#include "base/costuras.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A tree that ignores SIGTERM at every level: only SIGKILL ends it.
const QString kTeimosa = u"trap \"\" TERM; sleep 300 & sleep 300"_s;

// The root and every descendant, once the shell has started its children (the shell may
// exec into its last command, so the count is not fixed).
QList<qint64> arvoreDe(qint64 pid) {
    esperarAte([&] { return !descendentesDe(pid).isEmpty(); }, 15000);
    QTest::qWait(300);
    return QList<qint64>{pid} + descendentesDe(pid);
}

bool nenhumVivo(const QList<qint64>& pids) {
    return std::none_of(pids.cbegin(), pids.cend(), processoVivo);
}

QString lstartDe(qint64 pid) {
    const TabelaDeProcessos t = aguardar(Processos::tabela());
    return t.value(pid).inicio;
}

} // namespace

class TestProcessos : public QObject {
    Q_OBJECT
private slots:
    void tabelaLidaDoPs();
    void descendentesSoAbaixoDasRaizes();
    void descendentesDoTesteSoDePidValido_data();
    void descendentesDoTesteSoDePidValido();
    void gruposLidosDoArquivo_data();
    void gruposLidosDoArquivo();

    void arvoreTeimosaCaiDepoisDaPaciencia();
    void arvoreForcadaCaiLogo();
    void arvoreSemPidsValidosNaoFazNada();
    void proprioPidNuncaSinalizadoMasFilhosSim();
    void zumbiContaComoMorto();
    void semTabelaSoOsPidsDadosLevamSigkill_data();
    void semTabelaSoOsPidsDadosLevamSigkill();

    void grupoComOutroInicioNaoEMorto();
    void grupoSemLiderTemMembrosMortos();
    void proprioGrupoEPgidBaixoIgnorados();
    void anotadosDerrubadosEArquivoApagado();

    void varrerSobrasMataGruposDeDonoMorto();
    void varrerSemPastaDevolveZero();
    void cabecalhoENovoArquivo();
    void anotarOAppSoQuandoLideraOGrupo();

    void marcaDaExecucao();
    void varrerMarcadosSoDeExecucoesQueAcabaram_data();
    void varrerMarcadosSoDeExecucoesQueAcabaram();
    void derrubarMarcadosAlcancaODaemon();

    void shellReal_data();
    void shellReal();
    void involucroEscritoUmaVez();
    void involucroAnotaSoQuandoLideraOGrupo();
};

void TestProcessos::tabelaLidaDoPs() {
    const QByteArray saida = "    1     0     1 Wed Dec 16 06:36:45 2026\n"
                             "  200     1   200 Thu Jan  1 00:00:00 2026\n"
                             "  x 1 2 Thu Jan 1\n"
                             "  300     1\n";
    const TabelaDeProcessos t = Processos::lerTabela(saida);
    QCOMPARE(t.size(), 2);
    QCOMPARE(t.value(200).ppid, 1);
    QCOMPARE(t.value(200).pgid, 200);
    QCOMPARE(t.value(200).inicio, u"Thu Jan 1 00:00:00 2026"_s);

    // The live table holds ourselves with our own group.
    const TabelaDeProcessos viva = aguardar(Processos::tabela());
    QVERIFY(viva.contains(::getpid()));
    const Identidade eu = Processos::identidade(viva);
    QCOMPARE(eu.pgid, static_cast<qint64>(::getpgrp()));
    QVERIFY(eu.intocaveis.contains(0) && eu.intocaveis.contains(1) &&
            eu.intocaveis.contains(::getpid()));
}

void TestProcessos::descendentesSoAbaixoDasRaizes() {
    TabelaDeProcessos t;
    auto linha = [&](qint64 pid, qint64 ppid) { t.insert(pid, {pid, ppid, pid, {}}); };
    linha(10, 1);
    linha(11, 10);
    linha(12, 11);
    linha(13, 12);
    linha(20, 1);
    linha(21, 20);
    QCOMPARE(Processos::descendentes({10}, t), (QSet<qint64>{11, 12, 13}));
    // A root below another root is in the result; an unrelated tree is not.
    QCOMPARE(Processos::descendentes({10, 12}, t), (QSet<qint64>{11, 12, 13}));
    QCOMPARE(Processos::descendentes({99}, t), QSet<qint64>{});
}

void TestProcessos::descendentesDoTesteSoDePidValido_data() {
    QTest::addColumn<qint64>("pid"); // -2: the child's pid
    QTest::addColumn<bool>("vazio");
    QTest::newRow("pid 0, de um processo que acabou") << qint64(0) << true;
    QTest::newRow("negativo") << qint64(-1) << true;
    QTest::newRow("nosso grupo, negativo") << -static_cast<qint64>(::getpgrp()) << true;
    QTest::newRow("filho vivo") << qint64(-2) << false;
}

// The tests' own reading of a tree from /proc: pid 0 (what an ended QProcess reports) has init
// and kthreadd for children, and would name every process on the machine.
void TestProcessos::descendentesDoTesteSoDePidValido() {
    QFETCH(qint64, pid);
    QFETCH(bool, vazio);
    FilhoSozinho pai(u"/bin/sh"_s, {u"-c"_s, u"sleep 300 & wait"_s});
    QVERIFY(pai.pid() > 1);
    if (pid == -2) {
        pid = pai.pid();
        TV_ESPERAR(descendentesDe(pid).size() == 1, 15000, estadoDe(descendentesDe(pid)));
    }
    const QList<qint64> r = descendentesDe(pid);
    QVERIFY2(r.isEmpty() == vazio, qPrintable(estadoDe(r)));
    QVERIFY(!r.contains(1));
}

void TestProcessos::gruposLidosDoArquivo_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QList<GrupoAnotado>>("grupos");
    QTest::newRow("cabecalho e linhas")
        << u"# dono 5 Wed Dec 16 06:36:45 2026\n700 Wed Dec 16 06:36:45 2026\n"_s
        << QList<GrupoAnotado>{{700, u"Wed Dec 16 06:36:45 2026"_s}};
    QTest::newRow("brancos colapsados, pgid sozinho")
        << u"\n  701   Thu  Jan  1 00:00:00 2026  \n702\n"_s
        << QList<GrupoAnotado>{{701, u"Thu Jan 1 00:00:00 2026"_s}, {702, {}}};
    QTest::newRow("lixo ignorado") << u"abc 1 2\n# 703 x\n\n"_s << QList<GrupoAnotado>{};
}

void TestProcessos::gruposLidosDoArquivo() {
    QFETCH(QString, texto);
    QFETCH(QList<GrupoAnotado>, grupos);
    QCOMPARE(Processos::lerGrupos(texto), grupos);
}

void TestProcessos::arvoreTeimosaCaiDepoisDaPaciencia() {
    FilhoSozinho raiz(u"/bin/sh"_s, {u"-c"_s, kTeimosa});
    QVERIFY(raiz.pid() > 0);
    const QList<qint64> todos = arvoreDe(raiz.pid());
    QVERIFY2(todos.size() >= 2, qPrintable(estadoDe(todos)));
    QElapsedTimer relogio;
    relogio.start();
    aguardar(Processos::derrubarArvore({raiz.pid()}));
    // SIGTERM was ignored, so only SIGKILL ends them; it is sent when the call returns, and
    // the kernel needs a moment to finish them.
    TV_ESPERAR(nenhumVivo(todos), 10000, estadoDe(todos));
    // Not before the 3 s of patience: a lower bound only, as load makes it later, never
    // sooner (less 5 %, the early margin of a coarse timer).
    QVERIFY2(relogio.elapsed() >= 2800, qPrintable(QString::number(relogio.elapsed())));
}

void TestProcessos::arvoreForcadaCaiLogo() {
    // Two stubborn trees: one under a patience far longer than the test, one forced.
    FilhoSozinho paciente(u"/bin/sh"_s, {u"-c"_s, kTeimosa});
    FilhoSozinho forcada(u"/bin/sh"_s, {u"-c"_s, kTeimosa});
    const QList<qint64> esperando = arvoreDe(paciente.pid());
    const QList<qint64> todos = arvoreDe(forcada.pid());
    QVERIFY2(todos.size() >= 2 && esperando.size() >= 2,
             qPrintable(estadoDe(todos) + u" / "_s + estadoDe(esperando)));
    auto semPressa = Processos::derrubarArvore({paciente.pid()}, std::chrono::minutes(10));
    aguardar(Processos::derrubarArvore({forcada.pid()}, 0ms));
    TV_ESPERAR(nenhumVivo(todos), 10000, estadoDe(todos));
    // The forced tree is gone while the other call still waits out its patience.
    QVERIFY(!semPressa.isReady());
    QVERIFY2(std::all_of(esperando.cbegin(), esperando.cend(), processoVivo),
             qPrintable(estadoDe(esperando)));
    // Ended from outside, the patient call sees the exits and returns without its SIGKILL.
    ::kill(static_cast<pid_t>(-paciente.pid()), SIGKILL);
    aguardar(std::move(semPressa));
    TV_ESPERAR(nenhumVivo(esperando), 10000, estadoDe(esperando));
}

void TestProcessos::arvoreSemPidsValidosNaoFazNada() {
    FilhoSozinho vizinho(u"sleep"_s, {u"300"_s});
    aguardar(Processos::derrubarArvore({}));
    aguardar(Processos::derrubarArvore({0, 1, -5}));
    // pid 1 and its tree were left alone: our own child, under pid 1 only through us, lives.
    QVERIFY(processoVivo(vizinho.pid()));
}

void TestProcessos::proprioPidNuncaSinalizadoMasFilhosSim() {
    // Our descendants are only the children this test starts, each in its own group.
    FilhoSozinho filho(u"sleep"_s, {u"300"_s});
    QVERIFY(processoVivo(filho.pid()));
    aguardar(Processos::derrubarArvore({static_cast<qint64>(::getpid())}, 0ms));
    TV_ESPERAR(!processoVivo(filho.pid()), 10000, estadoDe({filho.pid()}));
    QVERIFY(processoVivo(::getpid()));
}

void TestProcessos::zumbiContaComoMorto() {
    // "sleep 0" exits at once, but its parent execs into a sleep that never waits for it.
    FilhoSozinho pai(u"/bin/sh"_s, {u"-c"_s, u"sleep 0 & exec sleep 300"_s});
    QList<qint64> filhos;
    TV_ESPERAR((filhos = descendentesDe(pai.pid()), filhos.size() == 1 && !processoVivo(filhos[0])),
               15000, estadoDe(filhos));
    const qint64 zumbi = filhos[0];
    QCOMPARE(aguardar(Processos::aindaVivos({zumbi, pai.pid()})), QSet<qint64>{pai.pid()});
    // A zombie must not hold the wait: with a patience far past aguardar's own limit, the call
    // returns only because the zombie counts as gone.
    aguardar(Processos::encerrar({zumbi}, std::chrono::minutes(10)));
}

void TestProcessos::semTabelaSoOsPidsDadosLevamSigkill_data() {
    QTest::addColumn<QByteArray>("ps");
    QTest::newRow("ps falha") << QByteArray("echo 'ps: /proc ilegivel' >&2; exit 1");
    QTest::newRow("ps trava") << QByteArray("exec /bin/sleep 1000");
}

void TestProcessos::semTabelaSoOsPidsDadosLevamSigkill() {
    QFETCH(QByteArray, ps);
    AmbienteTeste amb;
    FilhoSozinho teimoso(u"/bin/sh"_s, {u"-c"_s, kTeimosa});
    QVERIFY(teimoso.pid() > 0);
    // A sibling in our own process group, named nowhere: a kill of our group would take it.
    QProcess mesmoGrupo;
    mesmoGrupo.start(u"sleep"_s, {u"300"_s});
    QVERIFY(mesmoGrupo.waitForStarted());
    // Read now: had the sibling been killed, processId() would say 0 by the time it is checked.
    const qint64 irmao = mesmoGrupo.processId();

    // Every look at the process table finds this ps first.
    const QString bin = amb.raiz() + u"/bin"_s;
    escreverArquivo(bin + u"/ps"_s, "#!/bin/sh\n" + ps + "\n", true);
    amb.definir("PATH", bin + u':' + qEnvironmentVariable("PATH"));
    costuras().limiteDoPs = 1s;
    QVERIFY_THROWS_EXCEPTION(ErroProcesso, aguardar(Processos::tabela()));

    // Our own pid, pids 0 and 1 and our group as a negative pid ride along with the stubborn
    // root: only the root may be signalled, and SIGTERM alone would never end it.
    aguardar(Processos::derrubarArvore(
        {teimoso.pid(), ::getpid(), 0, 1, -static_cast<qint64>(::getpgrp())}));
    TV_ESPERAR(!processoVivo(teimoso.pid()), 10000, estadoDe({teimoso.pid()}));
    // Still here (a SIGKILL to us or to our group would have ended this test), and so is the
    // sibling.
    QVERIFY2(processoVivo(irmao), qPrintable(estadoDe({irmao})));
    mesmoGrupo.kill();
    mesmoGrupo.waitForFinished();
}

void TestProcessos::grupoComOutroInicioNaoEMorto() {
    FilhoSozinho lider(u"sleep"_s, {u"300"_s});
    aguardar(Processos::derrubarGrupos({{lider.pid(), u"Mon Jan 1 00:00:00 2001"_s}}));
    QVERIFY(processoVivo(lider.pid()));
    // With its real start time (blanks as the wrapper writes them) it goes.
    aguardar(Processos::derrubarGrupos({{lider.pid(), lstartDe(lider.pid())}}));
    TV_ESPERAR(!processoVivo(lider.pid()), 10000, estadoDe({lider.pid()}));
}

void TestProcessos::grupoSemLiderTemMembrosMortos() {
    AmbienteTeste amb;
    // Members that ignore SIGTERM: they go by the SIGKILL that follows the group's patience.
    costuras().pacienciaDosGrupos = 200ms;
    FilhoSozinho lider(u"/bin/sh"_s, {u"-c"_s, u"trap '' TERM; sleep 300 & sleep 300 & exit 0"_s});
    const qint64 pgid = lider.pid();
    QVERIFY(lider.processo().waitForFinished(30000));
    QList<qint64> membros;
    TV_ESPERAR(([&] {
                   membros.clear();
                   const TabelaDeProcessos t = aguardar(Processos::tabela());
                   for (const LinhaDeProcesso& l : t)
                       if (l.pgid == pgid)
                           membros.append(l.pid);
                   return membros.size() == 2;
               }()),
               15000, estadoDe(membros));
    aguardar(Processos::derrubarGrupos({{pgid, u"Mon Jan 1 00:00:00 2001"_s}}));
    TV_ESPERAR(nenhumVivo(membros), 10000, estadoDe(membros));
}

void TestProcessos::proprioGrupoEPgidBaixoIgnorados() {
    // A child that stays in our own process group.
    QProcess mesmoGrupo;
    mesmoGrupo.start(u"sleep"_s, {u"300"_s});
    QVERIFY(mesmoGrupo.waitForStarted());
    // Read now: had the sibling been killed, processId() would say 0 by the time it is checked.
    const qint64 irmao = mesmoGrupo.processId();
    const qint64 nosso = ::getpgrp();
    aguardar(
        Processos::derrubarGrupos({{nosso, lstartDe(nosso)}, {0, {}}, {1, lstartDe(1)}, {-3, {}}}));
    QVERIFY2(processoVivo(irmao), qPrintable(estadoDe({irmao})));
    mesmoGrupo.kill();
    mesmoGrupo.waitForFinished();
}

void TestProcessos::anotadosDerrubadosEArquivoApagado() {
    AmbienteTeste amb;
    FilhoSozinho lider(u"sleep"_s, {u"300"_s});
    const QString arquivo = amb.raiz() + u"/grupos.txt"_s;
    escreverArquivo(arquivo,
                    u"# dono 1 x\n%1 %2\n"_s.arg(lider.pid()).arg(lstartDe(lider.pid())).toUtf8());
    aguardar(Processos::derrubarAnotados(arquivo));
    TV_ESPERAR(!processoVivo(lider.pid()), 10000, estadoDe({lider.pid()}));
    QVERIFY(!QFile::exists(arquivo));
    // A missing file is no failure.
    aguardar(Processos::derrubarAnotados(arquivo));
}

void TestProcessos::varrerSobrasMataGruposDeDonoMorto() {
    AmbienteTeste amb;
    const QString grupos = amb.suporte() + u"/grupos"_s;
    // A pid that surely exited: a child we ran to the end.
    QProcess morto;
    morto.start(u"true"_s, QStringList{});
    QVERIFY(morto.waitForStarted());
    const qint64 pidMorto = morto.processId();
    QVERIFY(morto.waitForFinished());

    // What `setsid sleep 300` gives: a sleep leading a group of its own.
    FilhoSozinho sobra(u"sleep"_s, {u"300"_s});
    FilhoSozinho nossoGrupo(u"sleep"_s, {u"300"_s});
    const QString velho = grupos + u"/projeto-1.txt"_s;
    escreverArquivo(velho, u"# dono %1 Mon Jan 1 00:00:00 2001\n%2 %3\n"_s.arg(pidMorto)
                               .arg(sobra.pid())
                               .arg(lstartDe(sobra.pid()))
                               .toUtf8());
    // A file of a run that is still alive (ours) stays, and so does its group.
    const QString vivo = aguardar(Processos::novoArquivoDeGrupos(amb.suporte(), u"vivo"_s));
    QFile f(vivo);
    QVERIFY(f.open(QIODevice::Append));
    f.write(u"%1 %2\n"_s.arg(nossoGrupo.pid()).arg(lstartDe(nossoGrupo.pid())).toUtf8());
    f.close();

    QCOMPARE(aguardar(Processos::varrerSobras(amb.suporte())), 1);
    TV_ESPERAR(!processoVivo(sobra.pid()), 10000, estadoDe({sobra.pid()}));
    QVERIFY(!QFile::exists(velho));
    QVERIFY(QFile::exists(vivo));
    QVERIFY(processoVivo(nossoGrupo.pid()));

    // No owner header, or an empty start time: swept, also when nothing of it still runs.
    escreverArquivo(grupos + u"/sem-dono.txt"_s, "123456789 x\n");
    escreverArquivo(grupos + u"/vazio.txt"_s, u"# dono %1 \n"_s.arg(::getpid()).toUtf8());
    QCOMPARE(aguardar(Processos::varrerSobras(amb.suporte())), 1);
    QCOMPARE(QDir(grupos).entryList(QDir::Files), QStringList{QFileInfo(vivo).fileName()});
}

void TestProcessos::varrerSemPastaDevolveZero() {
    AmbienteTeste amb;
    QCOMPARE(aguardar(Processos::varrerSobras(amb.suporte())), 0);
}

void TestProcessos::cabecalhoENovoArquivo() {
    AmbienteTeste amb;
    const QString eu = u"# dono %1 %2\n"_s.arg(::getpid()).arg(lstartDe(::getpid()));
    QCOMPARE(aguardar(Processos::cabecalho()), eu);
    const QString arquivo = aguardar(Processos::novoArquivoDeGrupos(amb.suporte(), u"proj_1-a"_s));
    QVERIFY2(QRegularExpression(u"/grupos/proj_1-a-\\d{13}\\.txt$"_s).match(arquivo).hasMatch(),
             qPrintable(arquivo));
    QCOMPARE(QString::fromUtf8(lerArquivo(arquivo)), eu);
    // A name can never lead out of the folder.
    const QString fora = aguardar(Processos::novoArquivoDeGrupos(amb.suporte(), u"../x/y"_s));
    QCOMPARE(QFileInfo(fora).absolutePath(), amb.suporte() + u"/grupos"_s);
}

void TestProcessos::anotarOAppSoQuandoLideraOGrupo() {
    AmbienteTeste amb;
    const auto arquivo = aguardar(Processos::anotarOApp(amb.suporte()));
    const qint64 pid = ::getpid();
    if (::getpgrp() != pid) {
        QVERIFY(!arquivo);
        QVERIFY(!QFileInfo::exists(amb.suporte() + u"/grupos"_s));
        return;
    }
    QVERIFY(arquivo);
    const QString inicio = lstartDe(pid);
    QCOMPARE(QString::fromUtf8(lerArquivo(*arquivo)),
             u"# dono %1 %2\n%1 %2\n"_s.arg(pid).arg(inicio));
}

void TestProcessos::marcaDaExecucao() {
    // This process's pid and start: the pair names this run and no later process.
    const QString marca = Processos::marcaDaExecucao();
    QCOMPARE(marca, u"%1-%2"_s.arg(::getpid()).arg(inicioDe(::getpid())));
    // Not in our own environment (the browser the app opens takes that one), but in every
    // child's that is started for the agent or the registry.
    QVERIFY(qEnvironmentVariableIsEmpty(Processos::variavelDaMarca));
    AmbienteTeste amb;
    const ProcessoVivoPtr p = aguardar(Maquina::eu().rodar(
        u"sh"_s, {u"-c"_s, u"echo \"[$TOLVENDO_EXECUCAO]\""_s}, amb.raiz(), u"teste"_s,
        {{QString::fromLatin1(Processos::variavelDaMarca), u"trocada"_s}}));
    QCOMPARE(aguardar(p->saida()), 0);
    QCOMPARE(p->linhas().value(0), u"["_s + marca + u']');
    const SaidaCurta curta =
        aguardar(Processos::rodarCurto(u"sh"_s, {u"-c"_s, u"echo \"[$TOLVENDO_EXECUCAO]\""_s},
                                       QProcessEnvironment::systemEnvironment(), 30s));
    QCOMPARE(curta.saida.trimmed(), (u"["_s + marca + u']').toUtf8());
}

void TestProcessos::varrerMarcadosSoDeExecucoesQueAcabaram_data() {
    QTest::addColumn<QString>("marca"); // @pid and @inicio: those of a run that still runs
    QTest::addColumn<bool>("derrubado");
    // Beyond the kernel's largest pid (2^22): that run has surely ended.
    QTest::newRow("execução que acabou") << u"4194399-1"_s << true;
    QTest::newRow("pid que agora é de outro programa") << u"@pid-1"_s << true;
    QTest::newRow("execução que ainda roda") << u"@pid-@inicio"_s << false;
    QTest::newRow("esta execução") << u"@eu"_s << false;
    QTest::newRow("marca que não é nossa") << u"outra-coisa"_s << false;
}

void TestProcessos::varrerMarcadosSoDeExecucoesQueAcabaram() {
    QFETCH(QString, marca);
    QFETCH(bool, derrubado);
    FilhoSozinho dono(u"sleep"_s, {u"300"_s});
    QVERIFY(dono.pid() > 0);
    marca.replace(u"@eu"_s, Processos::marcaDaExecucao())
        .replace(u"@pid"_s, QString::number(dono.pid()))
        .replace(u"@inicio"_s, QString::number(inicioDe(dono.pid())));
    // A marked program, and below it one that dropped the mark: it goes with its parent.
    FilhoSozinho marcado(u"env"_s,
                         {QString::fromLatin1(Processos::variavelDaMarca) + u'=' + marca, u"sh"_s,
                          u"-c"_s, u"env -u TOLVENDO_EXECUCAO sleep 300 & exec sleep 300"_s});
    QVERIFY(marcado.pid() > 0);
    // The shell forks its child in its own time.
    QList<qint64> arvore;
    TV_ESPERAR((arvore = arvoreDe(marcado.pid())).size() == 2, 15000, estadoDe(arvore));
    TV_ESPERAR(Processos::marcados().value(marcado.pid()) == marca, 15000,
               Processos::marcados().value(marcado.pid()));

    const int n = aguardar(Processos::varrerMarcados());
    if (derrubado) {
        QVERIFY(n >= 1);
        TV_ESPERAR(nenhumVivo(arvore), 15000, estadoDe(arvore));
    } else {
        QVERIFY2(std::all_of(arvore.cbegin(), arvore.cend(), processoVivo),
                 qPrintable(estadoDe(arvore)));
    }
    QVERIFY(processoVivo(dono.pid()));
}

void TestProcessos::derrubarMarcadosAlcancaODaemon() {
    AmbienteTeste amb;
    const QString arquivo = amb.raiz() + u"/daemon.pid"_s;
    FilhoSozinho semMarca(u"sleep"_s, {u"300"_s});
    const ProcessoVivoPtr p = aguardar(Maquina::eu().rodar(
        u"sh"_s, {scriptQueDemoniza(amb.raiz()), arquivo}, amb.raiz(), u"teste"_s));
    QCOMPARE(aguardar(p->saida()), 0);
    qint64 daemon = 0;
    TV_ESPERAR((daemon = lerArquivo(arquivo).trimmed().toLongLong()) > 1, 15000,
               QString::fromUtf8(lerArquivo(arquivo)));
    // Out of every tree and group that leads to it from here.
    QVERIFY(processoVivo(daemon));
    QVERIFY(!descendentesDe(::getpid()).contains(daemon));
    QVERIFY(::getsid(pid_t(daemon)) != ::getsid(0));

    QVERIFY(aguardar(Processos::derrubarMarcados()) >= 1);
    TV_ESPERAR(!processoVivo(daemon), 15000, estadoDe({daemon}));
    // Only what carries this run's mark.
    QVERIFY(processoVivo(semMarca.pid()));
}

void TestProcessos::shellReal_data() {
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("aceito");
    QTest::newRow("bash existente") << u"/bin/bash"_s << true;
    QTest::newRow("sh existente") << u"/bin/sh"_s << true;
    QTest::newRow("fish") << u"/usr/bin/fish"_s << false;
    QTest::newRow("relativo") << u"bash"_s << false;
    QTest::newRow("inexistente") << u"/nao/existe/bash"_s << false;
    QTest::newRow("vazio") << QString() << false;
}

void TestProcessos::shellReal() {
    QFETCH(QString, shell);
    QFETCH(bool, aceito);
    AmbienteTeste amb;
    if (shell.isNull())
        amb.remover("SHELL");
    else
        amb.definir("SHELL", shell);
    const QString padrao = QFileInfo::exists(u"/bin/bash"_s) ? u"/bin/bash"_s : u"/bin/sh"_s;
    QCOMPARE(Processos::shellPadrao(), padrao);
    QCOMPARE(Processos::shellReal(), aceito ? shell : padrao);
}

void TestProcessos::involucroEscritoUmaVez() {
    AmbienteTeste amb;
    amb.definir("SHELL", u"/bin/sh"_s);
    const QString caminho = aguardar(Processos::involucro(amb.suporte()));
    QCOMPARE(caminho, amb.suporte() + u"/shell/sh"_s);
    const QByteArray primeiro = lerArquivo(caminho);
    QVERIFY(primeiro.startsWith("#!/bin/sh\n# Tolvendo: anota o grupo"));
    QVERIFY(primeiro.endsWith("exec \"$real\" \"$@\"\n"));
    QVERIFY(primeiro.contains(
        u"real=\"${TOLVENDO_SHELL_REAL:-%1}\"\n"_s.arg(Processos::shellPadrao()).toUtf8()));
    QCOMPARE(primeiro.count('\n'), 17);

    // Damaged content and mode are put right on the next call.
    escreverArquivo(caminho, "estragado");
    QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(aguardar(Processos::involucro(amb.suporte())), caminho);
    QCOMPARE(lerArquivo(caminho), primeiro);
    QCOMPARE(aguardar(Processos::involucro(amb.suporte())), caminho);
    QCOMPARE(lerArquivo(caminho), primeiro);
    QCOMPARE(QFileInfo(caminho).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                 QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                 QFile::ReadOther | QFile::ExeOther);
    QCOMPARE(QDir(amb.suporte() + u"/shell"_s).entryList(QDir::Files), QStringList{u"sh"_s});
}

void TestProcessos::involucroAnotaSoQuandoLideraOGrupo() {
    AmbienteTeste amb;
    amb.definir("SHELL", u"/bin/sh"_s);
    const QString involucro = aguardar(Processos::involucro(amb.suporte()));
    const QString anotados = amb.raiz() + u"/grupos.txt"_s;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TOLVENDO_GRUPOS"_s, anotados);
    env.insert(u"TOLVENDO_SHELL_REAL"_s, u"/bin/sh"_s);
    const QStringList args{u"-c"_s, u"echo \"$SHELL|$TOLVENDO_GRUPOS|$TOLVENDO_SHELL_REAL\""_s};

    // In a group of its own (as the agent runs each command): one line, "pgid lstart".
    QProcess lider;
    lider.setChildProcessModifier([] { ::setsid(); });
    lider.setProcessEnvironment(env);
    lider.start(involucro, args);
    QVERIFY(lider.waitForStarted(10000));
    const qint64 pidLider = lider.processId();
    QVERIFY(lider.waitForFinished(10000));
    QCOMPARE(lider.readAllStandardOutput(), QByteArray("/bin/sh||\n"));
    const QString texto = QString::fromUtf8(lerArquivo(anotados));
    QVERIFY2(QRegularExpression(
                 u"^%1 \\w{3} \\w{3} \\d{1,2} \\d\\d:\\d\\d:\\d\\d \\d{4}\\n$"_s.arg(pidLider))
                 .match(texto)
                 .hasMatch(),
             qPrintable(texto));

    // Inheriting our group: nothing written.
    QProcess seguidor;
    seguidor.setProcessEnvironment(env);
    seguidor.start(involucro, args);
    QVERIFY(seguidor.waitForFinished(10000));
    QCOMPARE(seguidor.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(lerArquivo(anotados)), texto);
}

QTEST_GUILESS_MAIN(TestProcessos)
#include "test_processos.moc"
