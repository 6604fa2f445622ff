// ctest-labels: motor integracao
// ctest-timeout: 300
// Whole turns with the real agent program (pinned in tools/), offline, opened by the engine's
// own start as the application opens it: node and the bundled copy in front of the agent. The
// fake service answers the application and its model endpoint is the agent's only model. A build
// turn with a file and a command, a plan turn, and a cancelled streamed reply followed by another
// turn in the same session.
#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "base/costuras.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"
#include "support/processos_teste.h"
#include "support/trilha_teste.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Live processes whose working folder lies inside `pasta`: what a test's agent and its
// children leave running.
QStringList processosEm(const QString& pasta) {
    QStringList r;
    const QDir proc(u"/proc"_s);
    for (const QString& nome : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The `numero` flag is true when the whole name is a number, so folders such as /proc/sys
        // are passed over and `pid` is used below only for real process entries.
        bool numero = false;
        const qint64 pid = nome.toLongLong(&numero);
        if (!numero || pid == QCoreApplication::applicationPid() || !processoVivo(pid))
            continue;
        // For a process that ends during the scan, or whose link may not be read, the target is
        // empty. An empty string matches neither test below, so that process is left out without
        // an error.
        const QString cwd = QFile::symLinkTarget(u"/proc/"_s + nome + u"/cwd"_s);
        // The slash is added before the prefix test so that /tmp/ab does not count as lying inside
        // /tmp/a.
        if (cwd == pasta || cwd.startsWith(pasta + u'/'))
            r << nome + u" "_s +
                     QString::fromUtf8(lerArquivo(u"/proc/"_s + nome + u"/cmdline"_s))
                         .replace(QChar(0), u' ');
    }
    return r;
}

// The variables of a running process.
QMap<QString, QString> ambienteDe(qint64 pid) {
    QMap<QString, QString> r;
    // The kernel separates the NAME=value pairs with NUL bytes. The empty piece after the last one
    // has no equals sign and is dropped by the test below.
    for (const QByteArray& par : lerArquivo(u"/proc/%1/environ"_s.arg(pid)).split('\0')) {
        const qsizetype igual = par.indexOf('=');
        // The cut is at the first equals sign, so A=b=c gives the name A and the value b=c. Pieces
        // with no sign or an empty name are skipped.
        if (igual > 0)
            r.insert(QString::fromUtf8(par.left(igual)), QString::fromUtf8(par.mid(igual + 1)));
    }
    return r;
}

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A world for the real agent: temporary folders, the fake service with its model endpoint,
// no way out but loopback, and the engine's start finding node, the copy and the pinned agent.
struct Real {
    // Must stay declared before `amb`: members are initialised in this order, and the real home
    // has to be read before the test environment puts a temporary one in its place.
    QString casaDeVerdade = QDir::homePath();
    // One second of slack, so that a folder changed right at the start of the test is not taken
    // for one that was older than it.
    QDateTime comeco = QDateTime::currentDateTime().addSecs(-1);
    AmbienteTeste amb;
    ServicoFalso servico;
    // Keeps to the order servico, then modelo: it is built from the service and must be destroyed
    // before it.
    ModeloFalso modelo{servico};
    QString projeto = amb.raiz() + u"/projeto"_s;
    QStringList depoisDoPrompt;
    // Holds two entries per question: its address as text, used to recognise it again, then its
    // command, or its title when there is no command.
    QStringList perguntas;

    Real() {
        OpencodeOffline::semSaidaParaFora(amb);
        servico.imitarServico();
        servico.usarComoServico();
        prepararPartidaNaCopia(amb, OpencodeOffline::programa());
        QDir().mkpath(projeto);
        // canonicalFilePath() gives an empty string for a path that does not exist, so the folder
        // is created first. From here on `projeto` has its symbolic links resolved.
        projeto = QFileInfo(projeto).canonicalFilePath();
        // Titles and anything unscripted.
        modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
        // The hook captures `this`, so it is valid only while this object lives. The tests declare
        // the Motor after the Real, which makes the engine go first.
        costuras().aoTrabalharDepoisDoPrompt = [this](const QString& pedido, const QString&,
                                                      const QString&) { depoisDoPrompt << pedido; };
    }

    // The person answers every question "once", from the event loop as a screen would.
    void responderPerguntas(Motor& motor) {
        // The engine is also the connection's context, so the connection ends with it.
        QObject::connect(&motor, &Motor::mudou, &motor, [this, &motor] {
            const PedidoPermissaoPtr p = motor.pedidoPermissao();
            if (!p || p->respondido())
                return;
            // `mudou` can fire again for the same question before the timer below has answered it,
            // while respondido() is still false. The address recorded in `perguntas` keeps a
            // second answer from being scheduled.
            const QString id = QString::number(quintptr(p.get()));
            if (perguntas.contains(id))
                return;
            perguntas << id << p->comando().value_or(p->titulo());
            // The zero timer lets the `mudou` emission finish first, so the answer does not
            // re-enter the engine from inside its own signal.
            QTimer::singleShot(0, p.get(), [p] { p->responder(u"once"_s); });
        });
    }

    // Gathers state, steps, reply, number of model requests and trail in one text, used as the
    // message of failing checks.
    QString estado(const Motor& motor) const {
        QStringList r{u"state: "_s + textoDoEstado(motor.estado()) + u" "_s +
                      motor.erro().value_or(u"-"_s)};
        r << u"steps:"_s;
        for (const Passo& p : motor.passos())
            r << compacto(p.paraJson());
        r << u"reply: "_s + motor.transcricao().resposta()
          << u"model requests: %1"_s.arg(modelo.pedidos().size()) << u"trail:"_s << motor.trilha();
        return r.join(u'\n');
    }
};

} // namespace

class TestMotorTurnoOpencode : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Qt Test runs this after a failed check too, when the rest of the test function has been
    // skipped.
    void cleanup() { Guardar::fechar(); }

    void obraComArquivoEComando();
    void planoNoModoPlanejar();
    void cancelarNoMeioESeguirNaSessao();
};

void TestMotorTurnoOpencode::init() {
    TV_EXIGIR(Componentes::faltaOAgente());
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    Guardar::fechar();
}

// The model's side is a queue of three replies, used up in order: the write call, the bash call,
// then the closing text. The result of one tool makes the agent ask the model again, which takes
// the next reply.
void TestMotorTurnoOpencode::obraComArquivoEComando() {
    Real r;
    // These are 12 bytes: 11 characters and the line break. The note checked further down gives
    // the same number, "index.html (12 B)".
    escreverArquivo(r.projeto + u"/index.html"_s, "<h1>oi</h1>\n");
    r.modelo.enfileirar(RespostaModelo::comFerramenta(u"write"_s,
                                                      {{u"filePath"_s, r.projeto + u"/hello.txt"_s},
                                                       {u"content"_s, u"olá, mundo\n"_s}},
                                                      u"Vou criar o arquivo."_s),
                        u"equilibrado"_s);
    // Depends on the reply queued before it: cat can only succeed once the write call has created
    // hello.txt.
    r.modelo.enfileirar(
        RespostaModelo::comFerramenta(u"bash"_s, {{u"command"_s, u"cat hello.txt"_s},
                                                  {u"description"_s, u"Mostra o arquivo"_s}}),
        u"equilibrado"_s);
    r.modelo.enfileirar(RespostaModelo::deTexto(u"Pronto: hello.txt criado."_s), u"equilibrado"_s);

    Motor motor(r.projeto, u"p1"_s, u"pt"_s, false);
    // Connected before the prompt is sent. Otherwise the question about the bash command would
    // have nobody to answer it and the turn would wait until the time limit.
    r.responderPerguntas(motor);
    const Desfecho d = aguardar(
        motor.enviar(u"Crie hello.txt e mostre"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s),
        240000);
    const QString estado = r.estado(motor);

    QVERIFY2(d == Desfecho::obra, qPrintable(estado));
    QVERIFY2(motor.estado() == EstadoMotor::pronto && !motor.erro(), qPrintable(estado));
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"end_turn"_s);
    QCOMPARE(lerArquivo(r.projeto + u"/hello.txt"_s), QByteArray("olá, mundo\n"));
    // QStringList::contains compares whole entries, so this proves that the person was asked about
    // exactly this command before it ran.
    QVERIFY2(r.perguntas.contains(u"cat hello.txt"_s), qPrintable(r.perguntas.join(u'\n')));
    // One and the same step has to match in kind, text and success. The loop collects with |=, so
    // later steps do not undo a match.
    bool comandoOk = false;
    for (const Passo& p : motor.passos())
        comandoOk |= p.tipo == TipoPasso::comando && p.texto == u"cat hello.txt"_s && p.ok == true;
    QVERIFY2(comandoOk, qPrintable(estado));
    QVERIFY2(motor.respostaAtual().contains(u"Pronto: hello.txt criado."_s), qPrintable(estado));
    // One entry for the whole turn, although the agent went to the model several times during it.
    QCOMPARE(r.depoisDoPrompt.size(), 1);

    // The model saw the request with the note listing the project's files.
    const QList<QJsonObject> pedidos = r.modelo.pedidosDe(u"equilibrado"_s);
    // Checked first because first() must not be called on an empty list.
    QVERIFY2(!pedidos.isEmpty(), qPrintable(estado));
    // The first request was made before the write call, so the note lists index.html and not yet
    // hello.txt.
    const QString doUsuario = ModeloFalso::textoDoUsuario(pedidos.first());
    QVERIFY2(doUsuario.contains(u"Crie hello.txt e mostre\n\n[Platform note] Files in the project "
                                u"now:\nindex.html (12 B)\n"_s),
             qPrintable(doUsuario));

    // A fresh session builds: no word of the planning agent (see planoNoModoPlanejar).
    QVERIFY(!compacto(pedidos.first()).contains(u"plan mode"_s, Qt::CaseInsensitive));

    // The agent runs inside the test's folders only.
    const qint64 pid = motor.cliente()->pid();
    // Read while the agent still runs: its /proc entry disappears once the engine is closed.
    const QMap<QString, QString> env = ambienteDe(pid);
    // A variable that is not set comes back as an empty string and fails the prefix check as well.
    for (const QString& nome : {u"HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s,
                                u"XDG_CACHE_HOME"_s, u"XDG_STATE_HOME"_s, u"TMPDIR"_s})
        QVERIFY2(env.value(nome).startsWith(r.amb.raiz() + u'/'),
                 qPrintable(nome + u"="_s + env.value(nome)));

    // Closing comes before the search for leftovers. The wait gives the agent's children time to
    // end, and if some stay their command lines become the failure message.
    aguardar(motor.fechar());
    TV_ESPERAR(processosEm(r.amb.raiz()).isEmpty(), 15000, processosEm(r.amb.raiz()).join(u'\n'));
    QVERIFY(!processoVivo(pid));
    // Nothing of the agent's own landed in the real home folder.
    for (const QString& pasta : {u"/.local/share/opencode"_s, u"/.config/opencode"_s,
                                 u"/.cache/opencode"_s, u"/.local/state/opencode"_s}) {
        const QFileInfo info(r.casaDeVerdade + pasta);
        // Whoever runs the test may have the agent installed, so an existing folder is accepted as
        // long as it was last changed before the test began.
        QVERIFY2(!info.exists() || info.lastModified() < r.comeco, qPrintable(info.filePath()));
    }
}

void TestMotorTurnoOpencode::planoNoModoPlanejar() {
    Real r;
    // The mode is stored, and the write awaited, before the engine is built and the prompt sent.
    aguardar(gravarModoDoAgente(ModoDoAgente::planejar));
    const QString plano = u"Plano:\n1. Tela de pedidos\n2. Carrinho\n\n[[plano-pronto]]"_s;
    r.modelo.enfileirar(RespostaModelo::deTexto(plano), u"equilibrado"_s);

    Motor motor(r.projeto, u"p1"_s, u"pt"_s, false);
    // No answering of questions is connected here: the scripted reply is plain text with no tool
    // call.
    const Desfecho d = aguardar(
        motor.enviar(u"Planeje uma loja"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s), 240000);
    const QString estado = r.estado(motor);
    QVERIFY2(d == Desfecho::plano, qPrintable(estado));
    // Comparing with a filled optional also fails when no mode was applied at all.
    QCOMPARE(motor.base().modoAplicado(), std::optional(u"plan"_s));
    QVERIFY2(motor.trilha().contains(u"modo: plan"_s), qPrintable(estado));
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"end_turn"_s);
    QVERIFY2(motor.transcricao().resposta().contains(u"[[plano-pronto]]"_s), qPrintable(estado));
    // The agent took the mode: it prompted the model as its planning agent.
    const QList<QJsonObject> pedidos = r.modelo.pedidosDe(u"equilibrado"_s);
    QVERIFY2(!pedidos.isEmpty(), qPrintable(estado));
    const QString corpo = compacto(pedidos.first());
    // The counterpart of the check in obraComArquivoEComando, where the same words must be absent.
    // The message is cut to 4000 characters because the whole request body is printed.
    QVERIFY2(corpo.contains(u"plan mode"_s, Qt::CaseInsensitive), qPrintable(corpo.left(4000)));
    aguardar(motor.fechar());
    TV_ESPERAR(processosEm(r.amb.raiz()).isEmpty(), 15000, processosEm(r.amb.raiz()).join(u'\n'));
}

void TestMotorTurnoOpencode::cancelarNoMeioESeguirNaSessao() {
    Real r;
    RespostaModelo lenta;
    lenta.texto << u"Começando a tela. "_s;
    for (int i = 1; i <= 40; ++i)
        lenta.texto << u"parte %1 "_s.arg(i);
    // With 41 pieces 400 ms apart the reply streams for about 16 seconds, which leaves time to
    // cancel while it is still arriving.
    lenta.intervaloMs = 400;
    r.modelo.enfileirar(lenta, u"equilibrado"_s);
    // Queued in advance: the first turn takes the slow reply, so this one is left for the second.
    r.modelo.enfileirar(RespostaModelo::deTexto(u"Segundo turno pronto."_s), u"equilibrado"_s);

    Motor motor(r.projeto, u"p1"_s, u"pt"_s, false);
    auto turno = motor.enviar(u"Faça a tela inteira"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s);
    // Waits for the first words so that the cancel lands in the middle of a reply and not before
    // the agent has reached the model.
    TV_ESPERAR(motor.transcricao().resposta().contains(u"Começando"_s), 180000, r.estado(motor));
    // Kept to be compared at the end: the second turn must run in this same session.
    const std::optional<QString> sessao = motor.sessao();
    aguardar(motor.cancelar());
    const Desfecho d = aguardar(std::move(turno), 120000);
    QString estado = r.estado(motor);
    QVERIFY2(d == Desfecho::conversa, qPrintable(estado));
    // The words seen above are gone: a cancelled turn leaves neither steps nor a reply behind.
    QVERIFY2(motor.passos().isEmpty() && motor.transcricao().resposta().isEmpty(),
             qPrintable(estado));
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"cancelled"_s);
    // The work after the prompt is skipped for the cancelled turn. The count of 1 at the end
    // therefore belongs to the second turn alone.
    QVERIFY(r.depoisDoPrompt.isEmpty());
    QVERIFY2(motor.estado() == EstadoMotor::pronto, qPrintable(estado));

    const Desfecho segundo =
        aguardar(motor.enviar(u"Continue"_s, {}, {}, u"auto"_s, std::nullopt, u"auto"_s), 180000);
    estado = r.estado(motor);
    QVERIFY2(segundo == Desfecho::obra, qPrintable(estado));
    QCOMPARE(motor.turno().ultimoTurno().motivo, u"end_turn"_s);
    QVERIFY2(motor.respostaAtual().contains(u"Segundo turno pronto."_s), qPrintable(estado));
    QCOMPARE(motor.sessao(), sessao);
    QCOMPARE(r.depoisDoPrompt.size(), 1);
    aguardar(motor.fechar());
    TV_ESPERAR(processosEm(r.amb.raiz()).isEmpty(), 15000, processosEm(r.amb.raiz()).join(u'\n'));
}

QTEST_GUILESS_MAIN(TestMotorTurnoOpencode)
#include "test_motor_turno_opencode.moc"
