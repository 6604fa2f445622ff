// ctest-labels: agente motor
// How a project job keeps its conversation on disk: the request at once and the live reply at
// most once per interval while a turn runs, marked as interrupted until the turn's end writes
// over it; a save that fails is told once, kept in memory and written by the next change or at
// exit, the old file left whole; and a run killed mid-turn leaves the request and the partial
// reply for the next start, which goes on without repeating anything.
#include "agente/trabalhos/trabalhos.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "nucleo/avisos_pendentes.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/processos_teste.h"
#include "support/roteiro_do_agente.h"
#include "support/trabalhos_teste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using namespace trabalhos_teste;
using roteiro::ateAbrir;
using roteiro::pedaco;

QString arquivoDaConversa(const ProjetoLocalPtr& projeto) {
    return Projetos::pastaDosDados(projeto->id) + u"/conversa.json"_s;
}

QList<Mensagem> guardada(const ProjetoLocalPtr& projeto) {
    return conversaDoJson(QJsonDocument::fromJson(lerArquivo(arquivoDaConversa(projeto))).array());
}

QJsonArray turnoAteCancelar(const QJsonArray& durante) {
    return turno(mais(durante, {F::espera({{"method"_L1, u"session/cancel"_s}})}), u"cancelled"_s);
}

} // namespace

class TestTrabalhosGravacao : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Guardar::fechar();
        AvisosPendentes::eu().esvaziar();
    }
    void cleanup() {
        Guardar::fechar();
        AvisosPendentes::eu().esvaziar();
    }

    void turnoGuardadoAosPoucos();
    void falhaAoGuardarAvisadaETentadaDeNovo_data();
    void falhaAoGuardarAvisadaETentadaDeNovo();
    void mortoNoMeioDoTurnoNadaSePerde();
};

void TestTrabalhosGravacao::turnoGuardadoAosPoucos() {
    Bancada b;
    costuras().intervaloDaGravacaoDoTurno = 300ms;
    // A reply in many pieces, with a tool step in the middle, held until cancelled.
    QJsonArray pedacos;
    QString tudo;
    for (int i = 0; i < 80; ++i) {
        const QString parte = (i ? u" "_s : QString()) + u"parte %1."_s.arg(i);
        pedacos << pedaco(parte);
        tudo += parte;
        if (i == 40)
            pedacos << F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"tool_call"_s},
                                                {"toolCallId"_L1, u"call_1"_s},
                                                {"title"_L1, u"ler"_s},
                                                {"kind"_L1, u"read"_s},
                                                {"status"_L1, u"pending"_s}});
    }
    b.agente(mais(ateAbrir(), turnoAteCancelar(pedacos)));
    const ProjetoLocalPtr projeto = b.projeto(u"aos_poucos"_s);
    const QString arquivo = arquivoDaConversa(projeto);
    int gravacoes = 0;
    costuras().aoGravar = [&](const QString& caminho) -> std::optional<QString> {
        if (caminho == arquivo)
            ++gravacoes;
        return std::nullopt;
    };
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    QElapsedTimer relogio;
    relogio.start();
    auto emCurso = t->enviar(u"Faça o app de receitas"_s, u"auto"_s, u"auto"_s);

    // The request is on disk before the agent has answered anything, its reply still empty.
    QCOMPARE(gravacoes, 1);
    QList<Mensagem> g = guardada(projeto);
    QVERIFY2(g.size() == 2, qPrintable(descrever(g)));
    QCOMPARE(g[0].papel, u"usuario"_s);
    QCOMPARE(g[0].texto, u"Faça o app de receitas"_s);
    QCOMPARE(g[1].papel, u"ia"_s);
    QCOMPARE(g[1].texto, QString());
    QCOMPARE(g[1].erro, std::optional(u"interrompido"_s));

    // The whole reply so far reaches the disk while the turn still runs, marked interrupted.
    TV_ESPERAR(t->motor().respostaAtual() == tudo, 20000, b.estado(t));
    TV_ESPERAR((g = guardada(projeto), g.size() == 2 && g[1].texto == tudo), 20000, descrever(g));
    const qint64 passou = relogio.elapsed();
    QVERIFY(t->emTurno());
    QCOMPARE(g[1].erro, std::optional(u"interrompido"_s));
    QCOMPARE(g[1].passos.size(), t->emCurso()->passos.size());
    // Bounded: after the request, never two writes within one interval.
    QVERIFY2(gravacoes <= 2 + passou / 300,
             qPrintable(u"%1 writes in %2 ms"_s.arg(gravacoes).arg(passou)));

    // The turn's end writes over the mark, and nothing of the turn is written after it.
    aguardar(t->cancelar());
    aguardar(std::move(emCurso));
    QTest::qWait(700);
    g = guardada(projeto);
    QCOMPARE(descrever(g), descrever(projeto->mensagens));
    for (const Mensagem& m : g)
        QVERIFY2(m.erro != u"interrompido"_s, qPrintable(descrever(g)));
}

void TestTrabalhosGravacao::falhaAoGuardarAvisadaETentadaDeNovo_data() {
    QTest::addColumn<QString>("depois"); // what writes it once the disk takes writes again
    QTest::newRow("o pedido seguinte") << u"pedido"_s;
    QTest::newRow("uma mudança fora de turno") << u"mudanca"_s;
    QTest::newRow("a saída") << u"saida"_s;
}

void TestTrabalhosGravacao::falhaAoGuardarAvisadaETentadaDeNovo() {
    QFETCH(QString, depois);
    Bancada b;
    costuras().intervaloDaGravacaoDoTurno = 200ms;
    b.agente(
        mais(mais(ateAbrir(), turno({pedaco(u"Resposta um."_s)})),
             mais(turno({pedaco(u"Resposta dois."_s)}), turnoAteCancelar({pedaco(u"Três"_s)}))));
    const ProjetoLocalPtr projeto = b.projeto(u"disco_cheio"_s);
    const QString arquivo = arquivoDaConversa(projeto);
    // Held as a screen holds it, so that one engine (one run of the script) serves every turn.
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    aguardar(t->enviar(u"Primeiro"_s, u"auto"_s, u"auto"_s));
    const QByteArray antes = lerArquivo(arquivo);
    QCOMPARE(papeis(conversaDoJson(QJsonDocument::fromJson(antes).array()), u"ia"_s),
             QStringList{u"Resposta um."_s});

    bool recusar = true;
    costuras().aoGravar = [&](const QString& caminho) -> std::optional<QString> {
        if (recusar && caminho == arquivo)
            return u"No space left on device"_s;
        return std::nullopt;
    };
    QVERIFY_THROWS_EXCEPTION(ErroArquivo, aguardar(t->enviar(u"Segundo"_s, u"auto"_s, u"auto"_s)));
    // The reply stays in memory, the file as it was, and one notice says why.
    QCOMPARE(papeis(projeto->mensagens, u"ia"_s),
             (QStringList{u"Resposta um."_s, u"Resposta dois."_s}));
    QCOMPARE(lerArquivo(arquivo), antes);
    QVERIFY(Projetos::eu().conversaPendente(projeto->id));
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
    QCOMPARE(aviso.chave, u"aviso_conversa_nao_gravada"_s);
    QCOMPARE(aviso.valores, (QMap<QString, QString>{{u"motivo"_s, u"No space left on device"_s},
                                                    {u"nome"_s, projeto->nome}}));
    QVERIFY(aviso.erro);

    recusar = false;
    const QStringList pedidos{u"Primeiro"_s, u"Segundo"_s};
    const QStringList respostas{u"Resposta um."_s, u"Resposta dois."_s};
    if (depois == u"pedido"_s) {
        auto terceiro = t->enviar(u"Terceiro"_s, u"auto"_s, u"auto"_s);
        // The new request's own write takes the unsaved turn with it.
        const QList<Mensagem> g = guardada(projeto);
        QCOMPARE(papeis(g, u"usuario"_s), pedidos + QStringList{u"Terceiro"_s});
        QCOMPARE(papeis(g, u"ia"_s), respostas + QStringList{QString()});
        aguardar(t->cancelar());
        aguardar(std::move(terceiro));
    } else if (depois == u"mudanca"_s) {
        t->alterarPlano();
        TV_ESPERAR(!Projetos::eu().conversaPendente(projeto->id), 20000,
                   descrever(guardada(projeto)));
        QCOMPARE(papeis(guardada(projeto), u"usuario"_s), pedidos);
        QCOMPARE(papeis(guardada(projeto), u"ia"_s), respostas);
    } else {
        aguardar(Trabalhos::eu().fecharTudo());
        QCOMPARE(papeis(guardada(projeto), u"usuario"_s), pedidos);
        QCOMPARE(papeis(guardada(projeto), u"ia"_s), respostas);
    }
    QVERIFY(!Projetos::eu().conversaPendente(projeto->id));
    // Told once for the whole streak.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
}

void TestTrabalhosGravacao::mortoNoMeioDoTurnoNadaSePerde() {
    Bancada b;
    const QString pasta = b.amb.raiz() + u"/filho"_s;
    QDir().mkpath(pasta);
    // The stand-in leads a process group of its own: killing it cannot reach this test.
    QString id;
    {
        FilhoSozinho app(QStringLiteral(TOLVENDO_TRABALHO_QUE_CAI), {pasta});
        QVERIFY2(app.pid() > 0, qPrintable(app.processo().errorString()));
        QString visto;
        TV_ESPERAR(
            (visto += QString::fromUtf8(app.processo().readAllStandardOutput() +
                                        app.processo().readAllStandardError()),
             visto.contains(u"pronto\n"_s) || app.processo().state() == QProcess::NotRunning),
            120000, visto);
        QVERIFY2(visto.contains(u"pronto\n"_s), qPrintable(visto));
        id = visto.section(u"projeto "_s, 1).section(u'\n', 0, 0);
        QVERIFY2(Projetos::idValido(id), qPrintable(visto));
        const QString arquivo = Projetos::pastaDosDados(id) + u"/conversa.json"_s;
        TV_ESPERAR(lerArquivo(arquivo).contains("Metade do texto"), 20000,
                   QString::fromUtf8(lerArquivo(arquivo)));
        // Mid-turn, the whole group at once: no exit duty runs.
        ::kill(static_cast<pid_t>(-app.pid()), SIGKILL);
        QVERIFY(app.processo().waitForFinished(20000));
    }

    // The next start finds the request and the partial reply, marked interrupted.
    aguardar(Projetos::eu().carregar());
    const ProjetoLocalPtr projeto = Projetos::eu().porId(id);
    QVERIFY(projeto);
    aguardar(Projetos::eu().carregarConversa(projeto));
    QList<Mensagem> g = projeto->mensagens;
    QVERIFY2(g.size() == 2, qPrintable(descrever(g)));
    QCOMPARE(g[0].papel, u"usuario"_s);
    QCOMPARE(g[0].texto, u"Faça o app de receitas"_s);
    QCOMPARE(g[1].papel, u"ia"_s);
    QCOMPARE(g[1].texto, u"Metade do texto"_s);
    QCOMPARE(g[1].erro, std::optional(u"interrompido"_s));
    QVERIFY(!g[1].passos.isEmpty());

    // And goes on from there: nothing repeated, in memory and on disk.
    Guardar::fechar();
    b.agente(mais(ateAbrir(), turno({pedaco(u"Agora vai."_s)})));
    aguardar(Trabalhos::eu().de(projeto)->enviar(u"De novo"_s, u"auto"_s, u"auto"_s));
    g = guardada(projeto);
    QCOMPARE(descrever(g), descrever(projeto->mensagens));
    QCOMPARE(papeis(g, u"usuario"_s), (QStringList{u"Faça o app de receitas"_s, u"De novo"_s}));
    QCOMPARE(papeis(g, u"ia"_s), (QStringList{u"Metade do texto"_s, u"Agora vai."_s}));
    QCOMPARE(g[1].erro, std::optional(u"interrompido"_s));
    QCOMPARE(g[3].erro, std::nullopt);
}

QTEST_MAIN(TestTrabalhosGravacao)
#include "test_trabalhos_gravacao.moc"
